// Session diagnostics, off unless `hcy_diag` is "1" or the address has diag=1. They record
// the sign-in state across boots, backgrounding and returns, so a session that vanished
// between launches can be explained. Nothing leaves the device: read with __sessDiag().
import { getService } from './auth/service';
import { settings } from './config';
import { emit } from './events';
import { diagnosticsEnabled } from './sessdiagEnabled';
import { lsGet, lsGetJSON, lsKeys, lsSetJSON } from './storage';

const STORE_KEY = 'hcy_sessdiag';
const BEACON_KEY = 'hcy_sessdiag_beacon';
const COOKIE = 'hcy_sb';
const COOKIE_MAX_AGE_S = 2_592_000;
const MAX_ENTRIES = 60;
const SETTLE_POLL_MS = 250;
const ABSENT_AFTER_MS = 15_000;
const TIMEOUT_AFTER_MS = 22_000;
const RESUME_SETTLE_MS = 1500;
const RECENT_FOREGROUND_MS = 20_000;
const FAPI_PATH = /\/v1\/(client|sessions|environment|tokens|me|dev_browser)/;

declare global {
  interface Window {
    __sessDiag?: () => string;
    __sessDiagStatus?: string;
  }
}

export interface JwtInfo {
  present: boolean;
  len?: number;
  fp?: string;
  iat?: number | null;
  exp?: number | null;
  expInMin?: number | null;
  expired?: boolean;
}

interface Beacon {
  t: string;
  bootId: string;
  hadUser: boolean;
  cjwtFp: string | null;
  cjwtExp: number | null;
}

interface CookieBeacon {
  b: string;
  t: string;
  u: boolean;
  f: string | null;
}

export function readClientJwt(token: string | null, nowMs: number): JwtInfo {
  if (!token) return { present: false };
  const info: JwtInfo = { present: true, len: token.length, fp: token.slice(-6), iat: null, exp: null, expInMin: null };
  try {
    const part = token.split('.')[1] ?? '';
    const json = atob(part.replace(/-/g, '+').replace(/_/g, '/').padEnd(Math.ceil(part.length / 4) * 4, '='));
    const payload = JSON.parse(json) as { iat?: unknown; exp?: unknown };
    info.iat = typeof payload.iat === 'number' ? payload.iat : null;
    info.exp = typeof payload.exp === 'number' ? payload.exp : null;
    if (info.exp !== null) {
      info.expInMin = Math.round((info.exp * 1000 - nowMs) / 60_000);
      info.expired = info.exp * 1000 <= nowMs;
    }
  } catch {
    /* not a readable token: keep what we know */
  }
  return info;
}

export interface VerdictInput {
  hasUser: boolean;
  prevBeacon: Beacon | null;
  cookieBeacon: CookieBeacon | null;
  jwt: JwtInfo;
}

export function verdict({ hasUser, prevBeacon, cookieBeacon, jwt }: VerdictInput): string {
  if (hasUser) return 'OK_RESTORED';
  const hadUser = prevBeacon?.hadUser === true;
  if (!hadUser && !cookieBeacon) return 'NO_PRIOR';
  if (!hadUser && cookieBeacon) return 'A_LS_WIPED_COOKIE_OK';
  if (jwt.present && jwt.expired) return `B_CLIENT_JWT_EXPIRED(${jwt.expInMin ?? '?'}m)`;
  if (jwt.present) return 'B_TOKEN_PRESENT_BUT_SIGNEDOUT';
  if (prevBeacon) return 'B_CLERK_CLEARED_TOKEN';
  return 'A_STORAGE_WIPED';
}

const SIGNIN_NAMES = /clerk|__session|__client/i;

function cookieNames(): string[] {
  try {
    return document.cookie
      .split(';')
      .map((c) => c.split('=')[0]?.trim() ?? '')
      .filter((n) => n !== '');
  } catch {
    return [];
  }
}

function readCookieBeacon(): { raw: string | null; beacon: CookieBeacon | null } {
  try {
    const hit = document.cookie.split(';').find((c) => c.trim().startsWith(`${COOKIE}=`));
    if (!hit) return { raw: null, beacon: null };
    const raw = hit.trim().slice(COOKIE.length + 1);
    return { raw, beacon: JSON.parse(decodeURIComponent(raw)) as CookieBeacon };
  } catch {
    return { raw: null, beacon: null };
  }
}

export function shortenAddress(url: string): string {
  try {
    const u = new URL(url, location.href);
    return u.host.replace(/\.clerk\..*$/, '.clerk.…') + u.pathname;
  } catch {
    return url.slice(0, 80);
  }
}

let started = false;

/** Starts the diagnostics when enabled; returns whether they run. */
export function startSessionDiagnostics(): boolean {
  if (started || !diagnosticsEnabled()) return false;
  started = true;
  try {
    run();
  } catch (err) {
    console.warn('[sessdiag] no pudo iniciar', err);
  }
  return true;
}

function run(): void {
  const bootId = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
  const bootAt = Date.now();
  const prevBeacon = lsGetJSON<Beacon | null>(BEACON_KEY, null);
  const cookie = readCookieBeacon();
  let lastForeground = bootAt;
  let hiddenAt: number | null = null;
  let settled = false;

  const jwt = (): JwtInfo => readClientJwt(lsGet('__clerk_client_jwt'), Date.now());

  const snapshot = () => {
    const svc = getService();
    let sessionId: string | null = null;
    let sessionStatus: string | null = null;
    let clientId: string | null = null;
    let clientSessions = 0;
    let hasUser = false;
    try {
      hasUser = !!svc?.user;
      sessionId = svc?.session?.id ?? null;
      sessionStatus = svc?.session?.status ?? null;
      clientId = svc?.client?.id ?? null;
      clientSessions = svc?.client?.sessions?.length ?? 0;
    } catch {
      /* half-loaded service */
    }
    return {
      clerkPresent: !!svc,
      loaded: svc?.loaded === true,
      hasUser,
      sessionId,
      sessionStatus,
      clientId,
      clientSessions,
      clientJwt: jwt(),
      lsKeys: lsKeys().filter((k) => SIGNIN_NAMES.test(k)),
      cookieNames: cookieNames().filter((n) => SIGNIN_NAMES.test(n)),
    };
  };

  const setStatus = (line: string): void => {
    try {
      window.__sessDiagStatus = line;
    } catch {
      /* ignored */
    }
    emit('hcy-sessdiag', line);
  };

  const writeBeacon = (hadUser: boolean, j: JwtInfo): void => {
    const t = new Date().toISOString();
    lsSetJSON(BEACON_KEY, { t, bootId, hadUser, cjwtFp: j.fp ?? null, cjwtExp: j.exp ?? null } satisfies Beacon);
    try {
      const value = encodeURIComponent(JSON.stringify({ b: bootId, t, u: hadUser, f: j.fp ?? null } satisfies CookieBeacon));
      document.cookie = `${COOKIE}=${value}; path=/; max-age=${COOKIE_MAX_AGE_S}; SameSite=Lax`;
    } catch {
      /* cookies refused */
    }
  };

  const rec = (kind: string, fields: Record<string, unknown> = {}) => {
    const snap = snapshot();
    const entry = {
      t: new Date().toISOString(),
      kind,
      bootId,
      sinceBootS: Math.round((Date.now() - bootAt) / 1000),
      ...snap,
      ...fields,
    };
    const list = lsGetJSON<unknown[]>(STORE_KEY, []);
    const next = [...(Array.isArray(list) ? list : []), entry].slice(-MAX_ENTRIES);
    lsSetJSON(STORE_KEY, next);
    try {
      console.log(`[sessdiag] ${kind}`, JSON.stringify(entry));
    } catch {
      /* ignored */
    }
    if (snap.hasUser || kind === 'background') writeBeacon(snap.hasUser, snap.clientJwt);
    return snap;
  };

  const settle = (reason: string): void => {
    settled = true;
    const snap = snapshot();
    const v = verdict({ hasUser: snap.hasUser, prevBeacon, cookieBeacon: cookie.beacon, jwt: snap.clientJwt });
    rec('settled', {
      reason,
      verdict: v,
      hadUserBefore: prevBeacon?.hadUser === true,
      lsBeaconSurvived: prevBeacon !== null,
      cookieBeaconSurvived: cookie.beacon !== null,
    });
    const j = snap.clientJwt;
    setStatus(
      `SESS ${v} · usr:${snap.hasUser ? 1 : 0} cjwt:${j.present ? `y/${j.expInMin ?? '?'}m` : 'n'} ls:${snap.lsKeys.length} ck:${snap.cookieNames.length}`,
    );
  };

  rec('boot', {
    prevBeacon,
    cookieBeaconRaw: cookie.raw,
    sameBoot: prevBeacon?.bootId === bootId,
  });

  // Time sign-in traffic; the wrapper never changes a request or its answer.
  const pageFetch = window.fetch.bind(window);
  const signinHost = settings.SIGNIN_HOST;
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const watched = (signinHost !== '' && url.includes(signinHost)) || FAPI_PATH.test(url);
    if (!watched) return pageFetch(input, init);
    const t0 = performance.now();
    try {
      const res = await pageFetch(input, init);
      const ms = Math.round(performance.now() - t0);
      const recent = Date.now() - lastForeground <= RECENT_FOREGROUND_MS;
      if (res.status >= 400 || recent) rec('fapi', { url: shortenAddress(url), status: res.status, ms });
      if (res.status >= 400) setStatus(`SESS fapi ${res.status} ${shortenAddress(url)}`);
      return res;
    } catch (err) {
      rec('fapi-err', { url: shortenAddress(url), error: err instanceof Error ? err.message : String(err) });
      setStatus(`SESS fapi-ERR ${shortenAddress(url)}`);
      throw err;
    }
  };

  let subscribed = false;
  const subscribe = (): void => {
    const svc = getService();
    if (subscribed || !svc) return;
    subscribed = true;
    try {
      svc.addListener(() => {
        const s = getService();
        const status = s?.session?.status ?? 'none';
        const usr = s?.user ? 1 : 0;
        rec('clerk-change', { status, hasUserNow: usr === 1 });
        setStatus(`SESS clerk:${status} usr:${usr}`);
      });
    } catch {
      /* ignored */
    }
  };

  const poll = setInterval(() => {
    subscribe();
    if (settled) {
      clearInterval(poll);
      return;
    }
    const age = Date.now() - bootAt;
    const svc = getService();
    if (svc?.loaded) settle('loaded');
    else if (!svc && age >= ABSENT_AFTER_MS) settle('clerk-absent');
    else if (age >= TIMEOUT_AFTER_MS) settle('load-timeout');
  }, SETTLE_POLL_MS);

  const toBackground = (reason: string): void => {
    if (hiddenAt !== null) return;
    hiddenAt = Date.now();
    const snap = rec('background', { reason });
    setStatus(`SESS →bg(${reason}) usr:${snap.hasUser ? 1 : 0}`);
  };
  const toForeground = (reason: string): void => {
    if (hiddenAt === null) return;
    const away = Date.now() - hiddenAt;
    hiddenAt = null;
    lastForeground = Date.now();
    rec('foreground', { reason, msInBackground: away });
    setTimeout(() => settle(`resume:${reason}`), RESUME_SETTLE_MS);
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') toBackground('visibilitychange');
    else toForeground('visibilitychange');
  });
  window.addEventListener('pagehide', () => toBackground('pagehide'));
  window.addEventListener('blur', () => toBackground('blur'));
  document.addEventListener('freeze', () => toBackground('freeze'));
  window.addEventListener('pageshow', () => toForeground('pageshow'));
  window.addEventListener('focus', () => toForeground('focus'));

  window.__sessDiag = () => {
    const list = lsGetJSON<Array<{ t?: string; kind?: string }>>(STORE_KEY, []);
    const lines = [
      `=== SESSDIAG (${list.length} entradas, boot ${bootId}) ===`,
      ...list.map((e) => `${e.t ?? '?'} ${e.kind ?? '?'} ${JSON.stringify(e)}`),
      '=== FIN ===',
    ];
    const text = lines.join('\n');
    console.log(text);
    try {
      const copy = (window as unknown as { copy?: (s: string) => void }).copy;
      if (typeof copy === 'function') copy(text);
    } catch {
      /* no console copy */
    }
    return `${list.length} entradas (copiadas si copy() existe)`;
  };
  console.log(`[sessdiag] activo · boot ${bootId} · usa window.__sessDiag() para volcar`);
}
