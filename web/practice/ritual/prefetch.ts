// The start-up prefetch: the day's ritual and own routines go into the view cache, so the Path
// of Light opens with them. Nothing is asked when the cache already holds the day.
import { currentUserId } from '../../core/auth/service';
import { gateway } from '../../core/gateway';
import { createRitualStore, type Caller } from './store';

// Answers that arrive for another member's session are not kept under this member's key.
const asMember =
  (memberId: string): Caller =>
  (action, params) =>
    currentUserId() === memberId ? gateway.action(action, params) : Promise.reject(new Error('member changed'));

export async function prefetchDay(memberId: string, call: Caller = asMember(memberId)): Promise<void> {
  const store = createRitualStore({ memberId, call });
  if (!store.loaded.value) await store.load();
}
