import { afterEach, describe, expect, it } from 'vitest';
import { setLang } from '../../core/i18n';
import { bigDisplay, liveClock, shortDisplay, shortMonth } from './display';
import { elapsedSeconds, showsRecord } from './model';

const DAY = 86400;

describe('big display', () => {
  afterEach(() => setLang('es'));

  it.each([
    ['400 days: one year, 1 month and 5 days', 400 * DAY, 1, 'año', '1 mes · 5 días'],
    ['exactly a year: no detail line', 365 * DAY, 1, 'año', null],
    ['two years and 30 days: months only', (730 + 30) * DAY, 2, 'años', '1 mes'],
    ['a year and a day', 366 * DAY + 5, 1, 'año', '1 día'],
    ['one day, singular', DAY, 1, 'día', null],
    ['three days', 3 * DAY + 3599, 3, 'días', null],
    ['under a day: whole hours', 2 * 3600 + 59 * 60, 2, 'h', null],
    ['59 seconds: zero minutes', 59, 0, 'min', null],
    ['negative counts as zero', -40, 0, 'min', null],
  ])('%s', (_name, secs, value, unit, detail) => {
    setLang('es');
    expect(bigDisplay(secs)).toEqual({ value, unit, detail });
  });

  it('speaks English when the interface does', () => {
    setLang('en');
    expect(bigDisplay(400 * DAY)).toEqual({ value: 1, unit: 'year', detail: '1 month · 5 days' });
    expect(bigDisplay(3 * DAY).unit).toBe('days');
  });
});

describe('short display', () => {
  it.each([
    [59, '1 min'],
    [0, '1 min'],
    [125, '2 min'],
    [3600, '1 h'],
    [DAY, '1 día'],
    [12 * DAY + 7, '12 días'],
  ])('%i s reads "%s"', (secs, text) => {
    setLang('es');
    expect(shortDisplay(secs)).toBe(text);
  });
});

describe('elapsed time', () => {
  const started = '2024-03-01T10:00:00.000Z';

  it('counts from the start to now in whole seconds', () => {
    expect(elapsedSeconds({ started_at: started, paused_at: null }, Date.parse(started) + 59_999)).toBe(59);
    expect(elapsedSeconds({ started_at: started, paused_at: null }, Date.parse(started) - 5000)).toBe(0);
  });

  it('a paused counter shows start to pause and does not grow', () => {
    const r = { started_at: started, paused_at: '2024-03-04T10:00:00.000Z' };
    const later = Date.parse('2025-01-01T00:00:00.000Z');
    expect(elapsedSeconds(r, later)).toBe(3 * DAY);
    expect(elapsedSeconds(r, later + 10 * DAY * 1000)).toBe(3 * DAY);
    expect(bigDisplay(elapsedSeconds(r, later))).toMatchObject({ value: 3, unit: 'días' });
  });

  it('shows the record only while it beats the current run and is at least a minute', () => {
    expect(showsRecord({ best_seconds: 59 }, 0)).toBe(false);
    expect(showsRecord({ best_seconds: 60 }, 0)).toBe(true);
    expect(showsRecord({ best_seconds: 600 }, 600)).toBe(false);
    expect(showsRecord({ best_seconds: 600 }, 601)).toBe(false);
  });
});

describe('labels', () => {
  it('capitalises short month names and drops their periods', () => {
    for (const m of [0, 8, 11]) {
      const es = shortMonth(m, 'es-MX');
      expect(es).not.toContain('.');
      expect(es[0]).toBe(es[0]?.toUpperCase());
    }
    expect(shortMonth(0, 'en-US')).toBe('Jan');
  });

  it('the live clock shows days then hh:mm:ss', () => {
    setLang('es');
    expect(liveClock(59)).toBe('00:00:59');
    expect(liveClock(DAY + 3661)).toBe('1 día · 01:01:01');
  });
});
