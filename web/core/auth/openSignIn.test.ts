import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SignInService } from './client/types';
import { openSignInWindow } from './openSignIn';

let openSignIn: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  openSignIn = vi.fn();
  window.Clerk = { openSignIn } as unknown as SignInService;
  delete window.__hcyAuthModalStamp;
});
afterEach(() => {
  vi.useRealTimers();
  delete window.Clerk;
});

describe('openSignInWindow', () => {
  it('leaves it to the sign-in window when it answered the request', () => {
    const off = (() => {
      const h = () => (window.__hcyAuthModalStamp = Date.now());
      window.addEventListener('hcy-open-auth-modal', h);
      return () => window.removeEventListener('hcy-open-auth-modal', h);
    })();
    openSignInWindow('register');
    vi.advanceTimersByTime(250);
    expect(openSignIn).not.toHaveBeenCalled();
    off();
  });

  it("opens the service's own window when nobody answered within 200 ms", () => {
    window.__hcyAuthModalStamp = Date.now() - 60_000;
    openSignInWindow('register');
    vi.advanceTimersByTime(199);
    expect(openSignIn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(openSignIn).toHaveBeenCalledWith({ view: 'register' });
  });
});
