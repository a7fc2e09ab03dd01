// Access to the sign-in service's global object. Everything else in the program reaches the
// service through these guarded helpers, so a missing or half-loaded service never throws.
import type { SignInService } from './client/types';

declare global {
  interface Window {
    Clerk?: SignInService;
    /** When the sign-in window last received an opening request (ms). */
    __hcyAuthModalStamp?: number;
  }
}

export function getService(): SignInService | null {
  try {
    return (typeof window !== 'undefined' && window.Clerk) || null;
  } catch {
    return null;
  }
}

export function isServiceLoaded(): boolean {
  try {
    return getService()?.loaded === true;
  } catch {
    return false;
  }
}

export function currentUserId(): string | null {
  try {
    return getService()?.user?.id ?? null;
  } catch {
    return null;
  }
}

/** The current session token, or null; `skipCache` asks the service for a fresh one. */
export async function getSessionToken(options?: { skipCache?: boolean }): Promise<string | null> {
  try {
    const session = getService()?.session;
    if (!session) return null;
    const token = await session.getToken(options);
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}
