// Shared, cached read of the member's home summary (`get_home_state`).
import { useEffect, useState } from 'preact/hooks';
import { on } from '../events';
import { lsGetJSON, lsSetJSON } from '../storage';
import { gateway } from './client';

export interface HomeState {
  unread?: number;
  ritual?: { total_fotones?: number } & Record<string, unknown>;
  [field: string]: unknown;
}

const pending = new Map<string, Promise<HomeState | null>>();

export function homeStateKey(userId: string): string {
  return `hcy-home-state-${userId}`;
}

export function storedHomeState(userId: string | null | undefined): HomeState | null {
  if (!userId) return null;
  const value = lsGetJSON<unknown>(homeStateKey(userId), null);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as HomeState) : null;
}

/** One request per member at a time; an object answer is stored and returned. */
export function fetchHomeState(userId: string): Promise<HomeState | null> {
  const running = pending.get(userId);
  if (running) return running;
  const call = gateway
    .action<unknown>('get_home_state', {})
    .then((answer) => {
      if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
      lsSetJSON(homeStateKey(userId), answer);
      return answer as HomeState;
    })
    .catch(() => null)
    .finally(() => {
      pending.delete(userId);
    });
  pending.set(userId, call);
  return call;
}

export function useHomeState(userId: string | null | undefined): HomeState | null {
  const [value, setValue] = useState<HomeState | null>(() => storedHomeState(userId));

  useEffect(() => {
    setValue(storedHomeState(userId));
    if (!userId) return undefined;
    let alive = true;
    const load = () => {
      void fetchHomeState(userId).then((answer) => {
        if (alive && answer) setValue(answer);
      });
    };
    load();
    const off = on('hcy-home-refresh', load);
    return () => {
      alive = false;
      off();
    };
  }, [userId]);

  return value;
}
