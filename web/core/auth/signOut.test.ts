import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SignInService } from './client/types';
import { SIGNOUT_STEP_MS, signOutAndAnnounce, signOutRoutine, type SignOutDeps } from './signOut';

const never = () => new Promise<never>(() => {});

function fakeService(opts: { end?: () => Promise<unknown>; hasSession?: boolean }) {
  const service = {
    user: { id: 'user_1' } as { id: string } | null,
    session: null as null | { end(): Promise<unknown> },
    signOut: vi.fn(async () => {
      service.user = null;
    }),
  };
  if (opts.hasSession !== false) {
    service.session = {
      end: vi.fn(async () => {
        await (opts.end ?? (async () => {}))();
        service.user = null;
      }),
    };
  }
  return service;
}

function deps(service: ReturnType<typeof fakeService>, over: Partial<SignOutDeps> = {}): SignOutDeps {
  return {
    service: () => service as unknown as SignInService,
    unregisterPushToken: vi.fn(async () => ({ ok: true })),
    clearVoiceAudio: vi.fn(async () => {}),
    reload: vi.fn(),
    ...over,
  };
}

let warn: { mock: { calls: unknown[][] }; mockRestore(): void };

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  warn.mockRestore();
});

describe('sign-out routine', () => {
  it('ends the session and answers false without reloading', async () => {
    const service = fakeService({});
    const d = deps(service);
    const p = signOutRoutine(d);
    await vi.runAllTimersAsync();
    await expect(p).resolves.toBe(false);
    expect(d.clearVoiceAudio).toHaveBeenCalled();
    expect(d.unregisterPushToken).not.toHaveBeenCalled();
    expect(d.reload).not.toHaveBeenCalled();
  });

  it('uses the service sign-out when there is no session object', async () => {
    const service = fakeService({ hasSession: false });
    const p = signOutRoutine(deps(service));
    await vi.runAllTimersAsync();
    await expect(p).resolves.toBe(false);
    expect(service.signOut).toHaveBeenCalled();
  });

  it('gives every step 1.2 s, goes on after a stuck one, and purges when the service cannot be reached', async () => {
    localStorage.setItem('hcy-push-token', 'push-1');
    localStorage.setItem('__clerk_client_jwt', 'client-token');
    localStorage.setItem('__clerk_environment', '{}');
    localStorage.setItem('__Session_x', '1');
    localStorage.setItem('__CLIENT_uat', '1');
    localStorage.setItem('hcy-lang', 'en');
    const service = fakeService({ end: never });
    const d = deps(service, { unregisterPushToken: vi.fn(never), clearVoiceAudio: vi.fn(never) });
    const p = signOutRoutine(d);

    await vi.advanceTimersByTimeAsync(SIGNOUT_STEP_MS - 1);
    expect(d.clearVoiceAudio).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(d.clearVoiceAudio).toHaveBeenCalled();
    expect(service.session!.end).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SIGNOUT_STEP_MS);
    expect(service.session!.end).toHaveBeenCalled();
    expect(d.reload).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SIGNOUT_STEP_MS);

    await expect(p).resolves.toBe(true);
    expect(d.reload).toHaveBeenCalledTimes(1);
    expect(Object.keys(localStorage)).toEqual(['hcy-lang']);
    const logged = warn.mock.calls.map(
      (c) => `${String(c[0])} ${String((c[1] as Error | undefined)?.message ?? '')}`,
    );
    expect(logged).toEqual([
      '[signout] baja del token de avisos: unregister_push_token timeout 1.2s',
      '[signout] limpieza de la voz guardada: voz.clear timeout 1.2s',
      '[signout] servidor inalcanzable: session.end timeout 1.2s',
      '[signout] sesión local viva tras el intento → purga local ',
    ]);
  });

  it('removes the push token after unregistering it', async () => {
    localStorage.setItem('hcy-push-token', 'push-1');
    const service = fakeService({});
    const d = deps(service);
    const p = signOutRoutine(d);
    await vi.runAllTimersAsync();
    await p;
    expect(d.unregisterPushToken).toHaveBeenCalledWith('push-1');
    expect(localStorage.getItem('hcy-push-token')).toBeNull();
  });

  it('purges after a network failure of the session end', async () => {
    const service = fakeService({ end: () => Promise.reject(new TypeError('Failed to fetch')) });
    const d = deps(service);
    const p = signOutRoutine(d);
    await vi.runAllTimersAsync();
    await expect(p).resolves.toBe(true);
    expect(d.reload).toHaveBeenCalled();
  });

  it('announces the sign-out when no reload follows', async () => {
    const seen: string[] = [];
    const names = ['hcy-auth-changed', 'hcy-signout-complete', 'hcy-goto-tab'] as const;
    const handlers = names.map((n) => {
      const h = (e: Event) =>
        seen.push(`${n}${(e as CustomEvent).detail ? ` ${JSON.stringify((e as CustomEvent).detail)}` : ''}`);
      window.addEventListener(n, h);
      return () => window.removeEventListener(n, h);
    });
    const p = signOutAndAnnounce(deps(fakeService({})));
    await vi.runAllTimersAsync();
    await p;
    handlers.forEach((off) => off());
    expect(seen).toEqual(['hcy-auth-changed', 'hcy-signout-complete', 'hcy-goto-tab {"tab":"radar"}']);
  });
});
