import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FieldReadyNotice, fieldReadyKey } from './FieldReadyNotice';

describe('field-ready notice', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const mount = (lastCycleTs: number) =>
    render(<FieldReadyNotice memberId="u1" ready lastCycleTs={lastCycleTs} onScan={() => {}} />);

  it('shows 900 ms after the field is ready, once per member and last cycle', () => {
    const first = mount(1000);
    act(() => {
      vi.advanceTimersByTime(899);
    });
    expect(first.queryByTestId('field-ready')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(first.getByTestId('field-ready')).toBeTruthy();
    expect(localStorage.getItem(fieldReadyKey('u1', 1000))).toBe('1');
    cleanup();

    const again = mount(1000);
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(again.queryByTestId('field-ready')).toBeNull();
    cleanup();

    const next = mount(2000);
    act(() => {
      vi.advanceTimersByTime(900);
    });
    expect(next.getByTestId('field-ready')).toBeTruthy();
  });

  it('waits for the window to be in sight before it shows and counts as seen', () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    const notice = mount(1000);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(notice.queryByTestId('field-ready')).toBeNull();
    expect(localStorage.getItem(fieldReadyKey('u1', 1000))).toBeNull();

    visibility.mockReturnValue('visible');
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(notice.getByTestId('field-ready')).toBeTruthy();
    expect(localStorage.getItem(fieldReadyKey('u1', 1000))).toBe('1');
    visibility.mockRestore();
  });

  it('goes with the member when they sign out', () => {
    const notice = mount(1000);
    act(() => {
      vi.advanceTimersByTime(900);
    });
    expect(notice.getByTestId('field-ready')).toBeTruthy();
    notice.rerender(<FieldReadyNotice memberId={null} ready={false} lastCycleTs={null} onScan={() => {}} />);
    expect(notice.queryByTestId('field-ready')).toBeNull();
  });
});
