// The shell's navigation state: the current tab (remembered for the session) and the
// carrying-out of the steps planned by the tab rules.
import { signal } from '@preact/signals';
import { emit } from '../core/events';
import { ssGet, ssSet } from '../core/storage';
import { feedback } from '../core/sensory';
import { TAB_KEY, parseStoredTab, planGoto, planSelect, type ShellStep, type ShellTab } from './tabs';

export const currentTab = signal<ShellTab>(parseStoredTab(ssGet(TAB_KEY)));

/** Re-reads the stored tab (a fresh shell in the same page starts where the session was). */
export function restoreTab(): void {
  currentTab.value = parseStoredTab(ssGet(TAB_KEY));
}

function scrollToTop(): void {
  try {
    window.scrollTo(0, 0);
  } catch {
    /* no scrolling surface */
  }
}

export function runSteps(steps: ShellStep[]): void {
  for (const step of steps) {
    switch (step.kind) {
      case 'store':
        ssSet(step.key, step.value); // an unusable store only loses the memory, not the change
        break;
      case 'switch':
        currentTab.value = step.tab;
        ssSet(TAB_KEY, step.tab);
        scrollToTop();
        break;
      case 'emit':
        if (step.name === 'hcy-request-auth-gate') emit(step.name);
        else if (step.name === 'hcy-tab-tapped') emit(step.name, step.detail);
        else emit(step.name, step.detail);
        break;
    }
  }
}

function toque(): void {
  try {
    feedback('toque');
  } catch {
    /* silent feedback is fine */
  }
}

/** A tab press or a submenu pick from the tab bar. */
export function selectTab(tab: ShellTab, sub: string | undefined, signedIn: boolean): void {
  toque();
  runSteps(planSelect(currentTab.value, tab, sub, signedIn));
}

/** The page-wide `hcy-goto-tab` event. */
export function gotoTab(detail: unknown): void {
  runSteps(planGoto(detail));
}
