// Input checks of the sign-in window.
import type { TextKey } from '../../core/i18n';

/** Characters that are neither spaces nor at-signs, an at-sign, more, a dot and more. */
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidEmail(email: string): boolean {
  return EMAIL_RE.test(email.trim());
}

/** A code field keeps digits only, at most eight. */
export function codeDigits(input: string): string {
  return input.replace(/\D+/g, '').slice(0, 8);
}

export const MIN_PASSWORD = 8;
export const MIN_CODE = 4;

/** The key of the first problem of a new password and its repetition, or null. */
export function newPasswordError(password: string, repeated: string): TextKey | null {
  if (password.length < MIN_PASSWORD) return 'auth.modal.errMin8';
  if (password !== repeated) return 'auth.modal.passNoMatch';
  return null;
}
