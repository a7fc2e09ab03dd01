// The sealed-cycle notice: sent once per member and cycle, through the server function,
// falling back to the notification webhook when the function is missing or unreachable.
import { getService, getSessionToken } from '../core/auth/service';
import { lsGet, lsSet } from '../core/storage';
import { sealedCycleKey } from './cycle';
import type { Scores } from './scores';

const TAG = '[CicloSellado]';

/** Where the notice goes when the server function is missing (a deployment setting). */
export const CICLO_SELLADO_WEBHOOK_URL: string =
  (import.meta.env as Record<string, string | undefined>).HCY_PUBLIC_CICLO_SELLADO_WEBHOOK_URL?.trim() ?? '';

export interface SealedCycleInput {
  memberId: string;
  cycleTs: number;
  scores: Scores;
  indice: number;
  fallbackEmail?: string | null;
  fallbackName?: string | null;
  /** Address of the `dispatch-ciclo-sellado` function; empty sends only the webhook. */
  functionUrl: string;
}

export interface SealedCycleDeps {
  fetch: typeof fetch;
  now: () => number;
  token: () => Promise<string | null>;
  /** The signed-in member's e-mail and name, as the sign-in service knows them. */
  identity: () => { email: string | null; name: string | null };
  webhookUrl: string;
}

export type SealedCycleOutcome = 'skip' | 'bail' | 'function' | 'webhook' | 'failed';

function log(...parts: unknown[]): void {
  try {
    console.info(TAG, ...parts);
  } catch {
    /* logging never matters more than the notice */
  }
}

interface UserShape {
  primaryEmailAddress?: { emailAddress?: string } | null;
  emailAddresses?: { emailAddress?: string }[];
  fullName?: string | null;
  firstName?: string | null;
  lastName?: string | null;
}

/** What the sign-in service knows about the member: primary (or first) e-mail and name. */
export function serviceIdentity(): { email: string | null; name: string | null } {
  try {
    const user = getService()?.user as UserShape | null | undefined;
    if (!user) return { email: null, name: null };
    const email = user.primaryEmailAddress?.emailAddress || user.emailAddresses?.[0]?.emailAddress || null;
    const joined = [user.firstName, user.lastName]
      .filter((s) => typeof s === 'string' && s.trim() !== '')
      .join(' ');
    const name = (user.fullName && user.fullName.trim()) || joined || null;
    return { email: email ? email.trim() : null, name };
  } catch {
    return { email: null, name: null };
  }
}

export const defaultDeps = (): SealedCycleDeps => ({
  fetch: (...args) => fetch(...args),
  now: () => Date.now(),
  token: () => getSessionToken(),
  identity: serviceIdentity,
  webhookUrl: CICLO_SELLADO_WEBHOOK_URL,
});

function ok(status: number): boolean {
  return status >= 200 && status < 300;
}

export async function dispatchSealedCycle(
  input: SealedCycleInput,
  deps: SealedCycleDeps = defaultDeps(),
): Promise<SealedCycleOutcome> {
  const guard = sealedCycleKey(input.memberId, input.cycleTs);
  if (lsGet(guard) !== null) {
    log('SKIP — ya disparado (localStorage guard)');
    return 'skip';
  }
  const who = deps.identity();
  const email = who.email || input.fallbackEmail || null;
  const name = who.name || input.fallbackName || '';
  if (!email) {
    log('BAIL — sin email (Clerk vacío y fallback ausente). clerkUserId:', input.memberId);
    return 'bail';
  }

  if (input.functionUrl) {
    const token = await deps.token();
    if (!token) {
      log('BAIL — sin token de sesión');
      return 'bail';
    }
    let useWebhook = false;
    try {
      const res = await deps.fetch(input.functionUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ token, cycle_ts: input.cycleTs, indice: input.indice, scores: input.scores }),
      });
      if (ok(res.status)) {
        lsSet(guard, String(deps.now()));
        log('OK — función', res.status);
        return 'function';
      }
      if (res.status === 404) useWebhook = true;
      else log('FAIL — función', res.status);
    } catch (err) {
      log('FAIL — red', err);
      useWebhook = true;
    }
    if (!useWebhook) return 'failed';
  }
  return sendWebhook(input, email, name, deps, !input.functionUrl);
}

async function sendWebhook(
  input: SealedCycleInput,
  email: string,
  name: string,
  deps: SealedCycleDeps,
  guardAlways: boolean,
): Promise<SealedCycleOutcome> {
  const guard = sealedCycleKey(input.memberId, input.cycleTs);
  if (!deps.webhookUrl) {
    log('BAIL — sin webhook configurado');
    if (guardAlways) lsSet(guard, String(deps.now()));
    return 'failed';
  }
  try {
    const res = await deps.fetch(deps.webhookUrl, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        clerk_user_id: input.memberId,
        email,
        full_name: name,
        indice: input.indice,
        scores: input.scores,
        fecha: new Date(input.cycleTs).toISOString(),
      }),
    });
    if (ok(res.status) || guardAlways) lsSet(guard, String(deps.now()));
    log(ok(res.status) ? 'OK — webhook' : 'FAIL — webhook', res.status);
    return ok(res.status) ? 'webhook' : 'failed';
  } catch (err) {
    if (guardAlways) lsSet(guard, String(deps.now()));
    log('FAIL — webhook red', err);
    return 'failed';
  }
}
