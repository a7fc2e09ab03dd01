import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LIGHT_INDEX_KEY, getLightIndex, reloadLightIndexForTests, setLightIndex, subscribeLightIndex } from './lightIndex';

describe('light index store', () => {
  beforeEach(() => {
    localStorage.clear();
    reloadLightIndexForTests();
  });

  it('rounds, clamps and persists; null and NaN remove the key', () => {
    setLightIndex(100.6);
    expect(getLightIndex()).toBe(100);
    expect(localStorage.getItem(LIGHT_INDEX_KEY)).toBe('100');
    setLightIndex(-3);
    expect(getLightIndex()).toBe(0);
    expect(localStorage.getItem(LIGHT_INDEX_KEY)).toBe('0');
    setLightIndex(Number.NaN);
    expect(getLightIndex()).toBeNull();
    expect(localStorage.getItem(LIGHT_INDEX_KEY)).toBeNull();
  });

  it('notifies synchronously and only on a change', () => {
    const seen = vi.fn();
    const off = subscribeLightIndex(seen);
    setLightIndex(64);
    setLightIndex(64.2);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(seen).toHaveBeenCalledWith(64);
    off();
    setLightIndex(10);
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['57', 57],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['240', 100],
  ])('reads the stored text %j as %s at start', (stored, expected) => {
    localStorage.setItem(LIGHT_INDEX_KEY, stored);
    reloadLightIndexForTests();
    expect(getLightIndex()).toBe(expected);
  });
});
