import { describe, expect, it, vi } from 'vitest';
import { readClientJwt, startSessionDiagnostics, verdict, type JwtInfo } from './sessdiag';
import { diagnosticsEnabled } from './sessdiagEnabled';

const beacon = (hadUser: boolean) => ({ t: 'x', bootId: 'abc123', hadUser, cjwtFp: null, cjwtExp: null });
const cookie = { b: 'abc123', t: 'x', u: true, f: null };
const noJwt: JwtInfo = { present: false };

function token(payload: object): string {
  const b64 = (o: object) => btoa(JSON.stringify(o)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${b64({ alg: 'none' })}.${b64(payload)}.firma123456`;
}

describe('session diagnostics', () => {
  it.each([
    ['a user is present', { hasUser: true, prevBeacon: null, cookieBeacon: null, jwt: noJwt }, 'OK_RESTORED'],
    ['nothing before', { hasUser: false, prevBeacon: null, cookieBeacon: null, jwt: noJwt }, 'NO_PRIOR'],
    ['only the cookie survived', { hasUser: false, prevBeacon: null, cookieBeacon: cookie, jwt: noJwt }, 'A_LS_WIPED_COOKIE_OK'],
    [
      'an expired client token',
      { hasUser: false, prevBeacon: beacon(true), cookieBeacon: cookie, jwt: { present: true, expired: true, expInMin: -42 } },
      'B_CLIENT_JWT_EXPIRED(-42m)',
    ],
    [
      'a live token but signed out',
      { hasUser: false, prevBeacon: beacon(true), cookieBeacon: cookie, jwt: { present: true, expired: false, expInMin: 30 } },
      'B_TOKEN_PRESENT_BUT_SIGNEDOUT',
    ],
    ['the token was cleared', { hasUser: false, prevBeacon: beacon(true), cookieBeacon: null, jwt: noJwt }, 'B_CLERK_CLEARED_TOKEN'],
  ])('verdict when %s', (_n, input, expected) => {
    expect(verdict(input)).toBe(expected);
  });

  it('reads the stored client token without keeping it', () => {
    const now = Date.UTC(2025, 0, 1);
    const jwt = token({ iat: now / 1000 - 600, exp: now / 1000 + 1800 });
    const info = readClientJwt(jwt, now);
    expect(info).toMatchObject({ present: true, len: jwt.length, fp: '123456', expInMin: 30, expired: false });
    expect(JSON.stringify(info)).not.toContain(jwt.slice(0, 20));
    expect(readClientJwt('garbage', now)).toMatchObject({ present: true, fp: 'arbage', exp: null });
    expect(readClientJwt(null, now)).toEqual({ present: false });
  });

  it('does nothing unless enabled', () => {
    localStorage.removeItem('hcy_diag');
    expect(diagnosticsEnabled()).toBe(false);
    const originalFetch = window.fetch;
    expect(startSessionDiagnostics()).toBe(false);
    expect(window.__sessDiag).toBeUndefined();
    expect(window.fetch).toBe(originalFetch);
    expect(localStorage.getItem('hcy_sessdiag')).toBeNull();
  });

  it('records the boot and offers the dump when enabled', () => {
    vi.useFakeTimers();
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    localStorage.setItem('hcy_diag', '1');
    try {
      expect(startSessionDiagnostics()).toBe(true);
      const list = JSON.parse(localStorage.getItem('hcy_sessdiag') ?? '[]') as Array<{ kind: string; bootId: string }>;
      expect(list.map((e) => e.kind)).toEqual(['boot']);
      expect(list[0]!.bootId).toMatch(/^[0-9a-z]{6}$/);
      vi.advanceTimersByTime(15_000); // no sign-in service on the page
      const kinds = (JSON.parse(localStorage.getItem('hcy_sessdiag')!) as Array<{ kind: string; verdict?: string }>);
      expect(kinds.at(-1)).toMatchObject({ kind: 'settled', verdict: 'NO_PRIOR' });
      expect(window.__sessDiagStatus).toMatch(/^SESS NO_PRIOR · usr:0 cjwt:n ls:\d+ ck:\d+$/);
      expect(window.__sessDiag!()).toBe('2 entradas (copiadas si copy() existe)');
    } finally {
      localStorage.removeItem('hcy_diag');
      log.mockRestore();
      vi.useRealTimers();
    }
  });
});
