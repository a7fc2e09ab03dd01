// Whether a member is signed in, as a signal the shell reads in its handlers.
import { computed, type ReadonlySignal } from '@preact/signals';
import { authState } from '../core/auth/provider';

const state = computed(() => authState.value.userId !== null);

export function signedIn(): ReadonlySignal<boolean> {
  return state;
}
