import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, act } from '@testing-library/preact';
import { fetchHomeState, useHomeState } from './homeState';
import type { SignInService } from '../auth/client/types';

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  window.Clerk = {
    loaded: true,
    user: { id: 'u1' },
    session: { getToken: async () => 'tok' },
  } as unknown as SignInService;
  fetchMock = vi.fn(
    async () => new Response(JSON.stringify({ unread: 4, ritual: { total_fotones: 120 } }), { status: 200 }),
  );
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.Clerk;
});

function Badge() {
  const state = useHomeState('u1');
  return <span data-testid="unread">{state?.unread ?? '-'}</span>;
}

describe('home state', () => {
  it('two readers at the same moment cause a single request', async () => {
    const [a, b] = await Promise.all([fetchHomeState('u1'), fetchHomeState('u1')]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(a).toEqual(b);
    expect(JSON.parse(localStorage.getItem('hcy-home-state-u1')!)).toEqual({
      unread: 4,
      ritual: { total_fotones: 120 },
    });
  });

  it('shows the stored copy first, then the fetched value, and refetches on hcy-home-refresh', async () => {
    localStorage.setItem('hcy-home-state-u1', JSON.stringify({ unread: 1 }));
    let release!: () => void;
    fetchMock.mockImplementationOnce(
      () => new Promise<Response>((r) => (release = () => r(new Response('{"unread":2}', { status: 200 })))),
    );
    render(<Badge />);
    expect(screen.getByTestId('unread').textContent).toBe('1');
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    await act(async () => release());
    await waitFor(() => expect(screen.getByTestId('unread').textContent).toBe('2'));
    await act(async () => {
      window.dispatchEvent(new CustomEvent('hcy-home-refresh'));
    });
    await waitFor(() => expect(screen.getByTestId('unread').textContent).toBe('4'));
  });

  it('keeps the previous value when the answer is not an object', async () => {
    localStorage.setItem('hcy-home-state-u1', JSON.stringify({ unread: 9 }));
    fetchMock.mockResolvedValueOnce(new Response('[1]', { status: 200 }));
    await expect(fetchHomeState('u1')).resolves.toBeNull();
    expect(JSON.parse(localStorage.getItem('hcy-home-state-u1')!)).toEqual({ unread: 9 });
  });
});
