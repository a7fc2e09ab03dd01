// The light-index ceremony queue: a sealed cycle leaves its ceremony here, and the
// ceremony plays once the member is back on the Radar's main view with no probe open.
import { signal } from '@preact/signals';
import { record } from '../core/blackbox';
import type { Scores } from './scores';

export interface CeremonyDetail {
  scores: Scores;
  index: number;
  /** The cycle's timestamp (ms). */
  at: number;
}

export type CeremonyPresenter = (detail: CeremonyDetail) => void;

export const pendingCeremony = signal<CeremonyDetail | null>(null);
let presenter: CeremonyPresenter | null = null;

export function queueCeremony(detail: CeremonyDetail): void {
  pendingCeremony.value = detail;
  record('radar:ceremonia-en-cola', String(detail.index));
}

/** The ceremony screen registers itself here; returns the unregister function. */
export function registerCeremonyPresenter(fn: CeremonyPresenter): () => void {
  presenter = fn;
  return () => {
    if (presenter === fn) presenter = null;
  };
}

/** Plays the queued ceremony if a presenter is there; the queue is cleared as it opens. */
export function presentPendingCeremony(): boolean {
  const detail = pendingCeremony.value;
  if (!detail || !presenter) return false;
  pendingCeremony.value = null;
  record('radar:ceremonia', String(detail.index));
  try {
    presenter(detail);
  } catch (err) {
    console.warn('[HCY] ceremonia', err);
  }
  return true;
}
