// Sign-out routine. Every step has 1.2 s; a slow or failing step is logged and the routine
// goes on, and if the session is still alive locally afterwards (service unreachable) the
// local session is purged and the page reloads, so nobody stays signed in on this device.
import { emit } from '../events';
import { gateway } from '../gateway/client';
import { lsGet, lsKeys, lsRemove } from '../storage';
import { CLIENT_TOKEN_KEY } from './client/fapi';
import type { SignInService } from './client/types';
import { getService, getSessionToken } from './service';

export const SIGNOUT_STEP_MS = 1_200;
export const PUSH_TOKEN_KEY = 'hcy-push-token';

export interface SignOutDeps {
  service(): SignInService | null;
  unregisterPushToken(pushToken: string): Promise<unknown>;
  clearVoiceAudio(): Promise<unknown>;
  reload(): void;
}

/** Runs `work` with a time limit; a late step fails with "<step> timeout 1.2s". */
export function withStepLimit<T>(step: string, work: () => Promise<T>, ms = SIGNOUT_STEP_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${step} timeout ${ms / 1000}s`)), ms);
    Promise.resolve()
      .then(work)
      .then(
        (value) => {
          clearTimeout(timer);
          resolve(value);
        },
        (err: unknown) => {
          clearTimeout(timer);
          reject(err);
        },
      );
  });
}

async function unregisterPushToken(pushToken: string): Promise<unknown> {
  const token = await getSessionToken();
  if (!token) throw new Error('sin token de sesión');
  const answer = await gateway.fn(
    'user-action',
    { token, action: 'unregister_push_token', params: { p_token: pushToken } },
    { contentTypeOnly: true },
  );
  if (answer === null) throw new Error('unregister_push_token sin respuesta');
  return answer;
}

/** Empties the Mirror's stored voice audio (database `hcy-voz`, store `audio`). */
export function clearVoiceAudio(): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    if (typeof indexedDB === 'undefined') return resolve();
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open('hcy-voz', 1);
    } catch (err) {
      return reject(err instanceof Error ? err : new Error(String(err)));
    }
    request.onupgradeneeded = () => {
      // A database that did not exist gets the cache's own shape, empty.
      const db = request.result;
      if (!db.objectStoreNames.contains('audio')) {
        db.createObjectStore('audio', { keyPath: 'key' }).createIndex('at', 'at');
      }
    };
    request.onerror = () => reject(request.error ?? new Error('hcy-voz no abrió'));
    request.onblocked = () => reject(new Error('hcy-voz bloqueada'));
    request.onsuccess = () => {
      const db = request.result;
      try {
        if (!db.objectStoreNames.contains('audio')) {
          db.close();
          return resolve();
        }
        const tx = db.transaction('audio', 'readwrite');
        tx.objectStore('audio').clear();
        tx.oncomplete = () => {
          db.close();
          resolve();
        };
        tx.onerror = () => {
          db.close();
          reject(tx.error ?? new Error('hcy-voz no se vació'));
        };
      } catch (err) {
        db.close();
        reject(err instanceof Error ? err : new Error(String(err)));
      }
    };
  });
}

const defaultDeps: SignOutDeps = {
  service: getService,
  unregisterPushToken,
  clearVoiceAudio,
  reload: () => window.location.reload(),
};

/** Removes the client token and every sign-in key the service may have left behind. */
export function purgeLocalSession(): void {
  lsRemove(CLIENT_TOKEN_KEY);
  for (const key of lsKeys()) {
    if (/^(__clerk|__session|__client)/i.test(key)) lsRemove(key);
  }
}

/**
 * Answers true when the local session had to be purged and the page is reloading; false
 * when the service ended the session (the caller then announces the sign-out).
 */
export async function signOutRoutine(deps: SignOutDeps = defaultDeps): Promise<boolean> {
  const pushToken = lsGet(PUSH_TOKEN_KEY);
  if (pushToken) {
    try {
      await withStepLimit('unregister_push_token', () => deps.unregisterPushToken(pushToken));
    } catch (err) {
      console.warn('[signout] baja del token de avisos:', err);
    }
    lsRemove(PUSH_TOKEN_KEY);
  }

  try {
    await withStepLimit('voz.clear', () => deps.clearVoiceAudio());
  } catch (err) {
    console.warn('[signout] limpieza de la voz guardada:', err);
  }

  const service = deps.service();
  try {
    const session = service?.session;
    if (session && typeof session.end === 'function') {
      await withStepLimit('session.end', () => session.end());
    } else if (service) {
      await withStepLimit('signOut', () => service.signOut());
    }
  } catch (err) {
    console.warn('[signout] servidor inalcanzable:', err);
  }

  let stillSignedIn = false;
  try {
    stillSignedIn = !!deps.service()?.user;
  } catch {
    stillSignedIn = true;
  }
  if (stillSignedIn) {
    console.warn('[signout] sesión local viva tras el intento → purga local');
    purgeLocalSession();
    deps.reload();
    return true;
  }
  return false;
}

/** The routine plus the page-wide announcements when no reload follows. */
export async function signOutAndAnnounce(deps: SignOutDeps = defaultDeps): Promise<boolean> {
  const reloaded = await signOutRoutine(deps);
  if (!reloaded) {
    emit('hcy-auth-changed');
    emit('hcy-signout-complete');
    emit('hcy-goto-tab', { tab: 'radar' });
  }
  return reloaded;
}
