import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from './messages';
import { findReply, lookFor } from './veil';

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('the listening veil finds its reply', () => {
  const reply = `  ${'Tu índice de luz está en 62/100. '.repeat(3)}`;
  it('by its first 64 trimmed characters, the newest reply first, never a message of the member', () => {
    const older: ChatMessage = { role: 'assistant', content: reply.trim() };
    const newer: ChatMessage = { role: 'assistant', content: `${reply.trim().slice(0, 64)} y otro final` };
    const mine: ChatMessage = { role: 'user', content: reply.trim() };
    expect(findReply([older, newer, mine], reply)).toBe(newer);
    expect(findReply([mine], reply)).toBeNull();
    expect(findReply([{ role: 'assistant', content: reply.slice(10) }], reply)).toBeNull();
  });

  it('looks 380 ms after the answer, then every 600 ms, ten more times at most', () => {
    let looks = 0;
    const found = vi.fn();
    lookFor(() => (++looks, null), found);
    vi.advanceTimersByTime(379);
    expect(looks).toBe(0);
    vi.advanceTimersByTime(1);
    expect(looks).toBe(1);
    vi.advanceTimersByTime(600 * 10);
    expect(looks).toBe(11);
    vi.advanceTimersByTime(60_000);
    expect(looks).toBe(11);
    expect(found).not.toHaveBeenCalled();
  });

  it('stops looking once found, or when cancelled', () => {
    let looks = 0;
    const found = vi.fn();
    lookFor(() => (++looks === 3 ? 'aquí' : null), found);
    vi.advanceTimersByTime(380 + 1200);
    expect(found).toHaveBeenCalledWith('aquí');
    vi.advanceTimersByTime(6000);
    expect(looks).toBe(3);

    const cancel = lookFor(() => (++looks, null), found);
    cancel();
    vi.advanceTimersByTime(10_000);
    expect(looks).toBe(3);
  });
});
