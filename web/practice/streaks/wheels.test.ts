import { describe, expect, it } from 'vitest';
import { clampPick, pickFromDate, startFromPick, wheelOptions, type WheelPick } from './wheels';

// 14:37 on 20 May 2025, local time.
const NOW = new Date(2025, 4, 20, 14, 37, 42);
const last = (a: number[]) => a[a.length - 1];

const pick = (p: Partial<WheelPick>): WheelPick => ({ day: 10, month: 2, year: 2021, hour: 9, minute: 30, ...p });

describe('wheel limits', () => {
  it('offers the current year and the ten before it', () => {
    const years = wheelOptions(pick({}), NOW).years;
    expect(years).toHaveLength(11);
    expect(years[0]).toBe(2015);
    expect(last(years)).toBe(2025);
  });

  it.each([
    ['an earlier year has every month, day, hour and minute', pick({ year: 2024, month: 1 }), { months: 11, days: 29, hours: 23, minutes: 55 }],
    ['the current year stops at the current month', pick({ year: 2025, month: 2 }), { months: 4, days: 31, hours: 23, minutes: 55 }],
    ['the current month stops at today', pick({ year: 2025, month: 4, day: 3 }), { months: 4, days: 20, hours: 23, minutes: 55 }],
    ['today stops at the current hour', pick({ year: 2025, month: 4, day: 20, hour: 8 }), { months: 4, days: 20, hours: 14, minutes: 55 }],
    ['the current hour stops at the last full 5-minute step', pick({ year: 2025, month: 4, day: 20, hour: 14 }), { months: 4, days: 20, hours: 14, minutes: 35 }],
  ])('%s', (_name, p, expected) => {
    const o = wheelOptions(p, NOW);
    expect({ months: last(o.months), days: last(o.days), hours: last(o.hours), minutes: last(o.minutes) }).toEqual(expected);
    expect(o.minutes.every((m) => m % 5 === 0)).toBe(true);
  });

  it('moving a wheel up to now pulls the lower wheels inside the limits', () => {
    const p = clampPick(pick({ year: 2025, month: 11, day: 31, hour: 23, minute: 55 }), NOW);
    expect(p).toEqual({ year: 2025, month: 4, day: 20, hour: 14, minute: 35 });
  });

  it('the wheels open on a moment with its minutes down to their step', () => {
    expect(pickFromDate(new Date(2023, 6, 4, 22, 59), NOW)).toEqual({ year: 2023, month: 6, day: 4, hour: 22, minute: 55 });
    expect(pickFromDate(NOW, NOW)).toEqual({ year: 2025, month: 4, day: 20, hour: 14, minute: 35 });
  });
});

describe('the start the wheels describe', () => {
  it('is built in local time', () => {
    expect(startFromPick(pick({ year: 2024, month: 6, day: 4, hour: 7, minute: 5 }), NOW)).toEqual(new Date(2024, 6, 4, 7, 5));
  });

  it('clamps the day to the length of the month', () => {
    expect(startFromPick(pick({ year: 2023, month: 1, day: 31, hour: 0, minute: 0 }), NOW)).toEqual(new Date(2023, 1, 28));
    expect(startFromPick(pick({ year: 2024, month: 1, day: 31, hour: 0, minute: 0 }), NOW)).toEqual(new Date(2024, 1, 29));
  });

  it('is never after now: a later pick becomes now', () => {
    const justBefore = new Date(2025, 4, 20, 14, 35, 0, 0);
    expect(startFromPick(pickFromDate(NOW, NOW), NOW)).toEqual(justBefore);
    // A pick in the current minute taken a moment earlier, confirmed once the clock has moved back a little.
    const earlier = new Date(2025, 4, 20, 14, 34, 10);
    expect(startFromPick(pick({ year: 2025, month: 4, day: 20, hour: 14, minute: 35 }), earlier)).toEqual(earlier);
  });
});
