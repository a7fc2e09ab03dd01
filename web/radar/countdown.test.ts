import { describe, expect, it } from 'vitest';
import { formatInsight, formatPill, twoDigitParts } from './countdown';

const u = { d: 'd', h: 'h', m: 'm' };
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('countdown formats', () => {
  it.each([
    [45 * MIN, '45m', '45m'],
    [7 * HOUR + 12 * MIN, '7h', '7h 12m'],
    [2 * DAY + 5 * HOUR, '2d 5h', '2d 5h'],
    [2 * DAY + 5 * HOUR + 30 * MIN, '2d 5h', '2d 5h'],
    [59 * MIN + 30_000, '1h', '1h 0m'],
    [20_000, '1m', '1m'],
    [0, '0m', '0m'],
  ])('%i ms → pill %s, insight %s', (ms, pill, insight) => {
    expect(formatPill(ms, u)).toBe(pill);
    expect(formatInsight(ms, u)).toBe(insight);
  });

  it('gives the cooldown view two digits each, one hour short of a week reading 00 d 01 h', () => {
    // A cycle sealed 6 d 23 h ago, a few seconds into that minute.
    expect(twoDigitParts(HOUR - 5_000)).toEqual(['00', '01', '00']);
    expect(twoDigitParts(6 * DAY + 3 * HOUR + 7 * MIN)).toEqual(['06', '03', '07']);
  });
});
