import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SignInService } from './client/types';
import { createKeepAlive, startSessionKeepAlive } from './keepAlive';

function fakeService(withSession = true) {
  const session = { touch: vi.fn(async () => {}), getToken: vi.fn(async () => 'tok') };
  const service = { loaded: true, load: vi.fn(async () => {}), session: withSession ? session : null };
  window.Clerk = service as unknown as SignInService;
  return { service, session };
}

let info: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  info = vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  info.mockRestore();
  delete window.Clerk;
});

describe('session keep-alive', () => {
  it('touches the session and asks for a fresh token', async () => {
    const { session } = fakeService();
    await createKeepAlive()('focus');
    expect(session.touch).toHaveBeenCalledTimes(1);
    expect(session.getToken).toHaveBeenCalledWith({ skipCache: true });
    expect(info).toHaveBeenCalledWith('[keepalive] sesión refrescada (focus)');
  });

  it('two focus events within 2 s cause one refresh', async () => {
    const { session } = fakeService();
    const stop = startSessionKeepAlive(); // runs at mount
    await vi.advanceTimersByTimeAsync(2_500);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(1_000);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(session.touch).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1_500);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(session.touch).toHaveBeenCalledTimes(3);
    stop();
  });

  it('beats every 10 minutes while visible', async () => {
    const { session } = fakeService();
    const stop = startSessionKeepAlive();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(info).toHaveBeenCalledWith('[keepalive] sesión refrescada (latido)');
    expect(session.touch).toHaveBeenCalledTimes(2);
    stop();
  });

  it('loads a present service that has not loaded, and logs when nobody is signed in', async () => {
    const { service } = fakeService(false);
    service.loaded = false;
    await createKeepAlive()('pageshow');
    expect(service.load).toHaveBeenCalled();
    expect(info).toHaveBeenCalledWith('[keepalive] sin sesión activa al pageshow');
  });

  it('logs and swallows a failure', async () => {
    const { session } = fakeService();
    session.touch.mockRejectedValueOnce(new Error('offline'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(createKeepAlive()('mount')).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
