import { afterEach, describe, expect, it, vi } from 'vitest';
import { lsGet, lsGetJSON, lsRemove, lsSet, lsSetJSON, ssGet, ssSet } from './storage';

describe('guarded storage', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
    sessionStorage.clear();
  });

  it('reads back what it wrote in both areas', () => {
    expect(lsSet('hcy-x', 'a')).toBe(true);
    expect(ssSet('hcy-x', 'b')).toBe(true);
    expect(lsGet('hcy-x')).toBe('a');
    expect(ssGet('hcy-x')).toBe('b');
    lsRemove('hcy-x');
    expect(lsGet('hcy-x')).toBeNull();
  });

  it('answers defaults instead of throwing when the store fails', () => {
    const quota = (): never => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    vi.stubGlobal('localStorage', { getItem: quota, setItem: quota, removeItem: quota, key: quota, length: 1 });
    expect(lsSet('hcy-x', '1')).toBe(false);
    expect(lsSetJSON('hcy-x', { a: 1 })).toBe(false);
    expect(lsGet('hcy-x')).toBeNull();
    expect(lsGetJSON('hcy-x', [7])).toEqual([7]);
    expect(() => lsRemove('hcy-x')).not.toThrow();
  });

  it('answers defaults when the storage property itself throws', () => {
    const original = Object.getOwnPropertyDescriptor(globalThis, 'sessionStorage');
    Object.defineProperty(globalThis, 'sessionStorage', {
      configurable: true,
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    try {
      expect(ssSet('hcy-x', '1')).toBe(false);
      expect(ssGet('hcy-x')).toBeNull();
    } finally {
      if (original) Object.defineProperty(globalThis, 'sessionStorage', original);
    }
  });

  it.each([
    ['corrupt JSON', '{nope', 'fallback'],
    ['absent', null, 'fallback'],
    ['valid', '{"a":2}', { a: 2 }],
  ])('JSON read of %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem('hcy-j', stored);
    expect(lsGetJSON('hcy-j', 'fallback')).toEqual(expected);
  });

  it('refuses values that cannot be serialised', () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(lsSetJSON('hcy-j', loop)).toBe(false);
    expect(lsGet('hcy-j')).toBeNull();
  });
});
