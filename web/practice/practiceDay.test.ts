import { describe, expect, it } from 'vitest';
import { addDays, daysBetween, isDay, practiceDay } from './practiceDay';

const at = (iso: string) => Date.parse(iso);

describe('the practice day', () => {
  it.each([
    // 23:30 on March 3 in UTC−5 is already March 4 in UTC.
    ['2026-03-04T04:30:00Z', undefined, '2026-03-03'],
    ['2026-03-04T04:59:59.999Z', undefined, '2026-03-03'],
    ['2026-03-04T05:00:00Z', undefined, '2026-03-04'],
    ['2027-01-01T04:59:59Z', undefined, '2026-12-31'],
    ['2027-01-01T05:00:00Z', undefined, '2027-01-01'],
    // Cancún keeps UTC−5 through the northern summer too.
    ['2026-07-15T04:30:00Z', undefined, '2026-07-14'],
    // A zone the platform does not know: the UTC date.
    ['2026-03-04T04:30:00Z', 'Mars/Olympus_Mons', '2026-03-04'],
    ['2026-03-03T23:59:59Z', 'Mars/Olympus_Mons', '2026-03-03'],
  ])('at %s in %s is %s', (iso, zone, day) => {
    expect(practiceDay(at(iso), zone)).toBe(day);
  });

  it.each([
    ['2026-03-03', 1, '2026-03-04'],
    ['2026-03-01', -1, '2026-02-28'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-03-03', -14, '2026-02-17'],
    // The day after a clock change is still one day on.
    ['2026-03-08', 1, '2026-03-09'],
  ])('%s plus %i days is %s', (day, n, expected) => {
    expect(addDays(day, n)).toBe(expected);
    expect(daysBetween(day, expected)).toBe(n);
  });

  it.each([
    ['2026-03-03', true],
    ['2028-02-29', true],
    ['2026-02-29', false],
    ['2026-3-3', false],
    ['2026-03-03T00:00', false],
    ['', false],
    [20260303, false],
  ])('%s is a day: %s', (text, ok) => {
    expect(isDay(text)).toBe(ok);
  });
});
