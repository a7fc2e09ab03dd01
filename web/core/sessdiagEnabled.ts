// Whether the session diagnostics are switched on: a check small enough for the first screen,
// so that web/core/sessdiag.ts itself loads only when they are.
import { lsGet } from './storage';

export function diagnosticsEnabled(): boolean {
  if (lsGet('hcy_diag') === '1') return true;
  try {
    return new URLSearchParams(location.search).get('diag') === '1';
  } catch {
    return false;
  }
}
