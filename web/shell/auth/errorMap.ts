// Turns a sign-in service failure into the text the window shows (as a catalogue key).
import type { TextKey } from '../../core/i18n';

interface Entry {
  code: string;
  message: string;
  longMessage: string;
  meta: Record<string, unknown>;
}

/** A text of the window: a catalogue key and the values it names. */
export interface KeyedText {
  key: TextKey;
  params?: Record<string, number>;
}

function entriesOf(err: unknown): Entry[] {
  const out: Entry[] = [];
  const push = (e: unknown) => {
    if (!e || typeof e !== 'object') return;
    const o = e as {
      code?: unknown;
      message?: unknown;
      longMessage?: unknown;
      long_message?: unknown;
      meta?: unknown;
    };
    out.push({
      code: typeof o.code === 'string' ? o.code : '',
      message: typeof o.message === 'string' ? o.message : '',
      longMessage:
        typeof o.longMessage === 'string'
          ? o.longMessage
          : typeof o.long_message === 'string'
            ? o.long_message
            : '',
      meta: o.meta && typeof o.meta === 'object' ? (o.meta as Record<string, unknown>) : {},
    });
  };
  const list = (err as { errors?: unknown } | null)?.errors;
  if (Array.isArray(list)) list.forEach(push);
  if (out.length === 0) {
    if (typeof err === 'string') out.push({ code: '', message: err, longMessage: '', meta: {} });
    else push(err);
  }
  return out;
}

const text = (e: Entry) => `${e.message} ${e.longMessage}`;

const ALREADY_EXISTS = /already.?exist/i;
const YA_REGISTRADO = /ya est[aá] registrado/i;
const BOT_CHECK_TEXT = /security validation|captcha|unsupported browser|browser extension/i;

export function isBotCheckError(err: unknown): boolean {
  return entriesOf(err).some((e) => e.code.startsWith('captcha_') || BOT_CHECK_TEXT.test(text(e)));
}

/** The address was verified already ("already" followed later by "verified"). */
export function isAlreadyVerified(err: unknown): boolean {
  return entriesOf(err).some((e) => /already[\s\S]*verified/i.test(text(e)));
}

/** The service answered as if nobody were signed in. */
export function isSignedOutError(err: unknown): boolean {
  return entriesOf(err).some((e) => /signed out/i.test(text(e)));
}

/** The first matching rule wins; otherwise the step's own default. */
export function authErrorKey(err: unknown, fallback: TextKey): TextKey {
  const entries = entriesOf(err);
  const any = (test: (e: Entry) => boolean) => entries.some(test);
  if (
    any(
      (e) =>
        e.code === 'form_identifier_exists' || ALREADY_EXISTS.test(text(e)) || YA_REGISTRADO.test(text(e)),
    )
  ) {
    return 'auth.modal.errEmailExiste';
  }
  if (any((e) => e.code === 'form_password_pwned' || e.code === 'not_allowed_password')) {
    return 'auth.modal.errPasswordFiltrada';
  }
  if (any((e) => e.code === 'form_password_incorrect')) return 'auth.modal.errPasswordIncorrecta';
  if (any((e) => e.code === 'form_identifier_not_found' || e.code === 'identifier_not_found')) {
    return 'auth.modal.errEmailNoExiste';
  }
  if (any((e) => e.code === 'verification_failed')) return 'auth.modal.errDemasiadosIntentos';
  if (any((e) => e.code === 'service_busy')) return 'auth.modal.errServicioOcupado';
  if (isBotCheckError(err)) return 'auth.modal.errCaptcha';
  return fallback;
}

/** Whole minutes (at least one) in a count of seconds the service sent, a minute when absent. */
function minutesIn(seconds: unknown): number {
  return typeof seconds === 'number' && seconds > 0 ? Math.ceil(seconds / 60) : 1;
}

/**
 * The text for a failure: a lock or a spent allowance says how long it lasts, whatever the
 * step; anything else goes through the step's `rules` (authErrorKey unless told).
 */
export function authError(
  err: unknown,
  fallback: TextKey,
  rules: (err: unknown, fallback: TextKey) => TextKey = authErrorKey,
): KeyedText {
  const entries = entriesOf(err);
  const locked = entries.find((e) => e.code === 'user_locked');
  if (locked) {
    return {
      key: 'auth.modal.errCuentaBloqueada',
      params: { minutos: minutesIn(locked.meta.lockout_expires_in_seconds) },
    };
  }
  const spent = entries.find((e) => e.code === 'too_many_requests');
  if (spent) {
    return {
      key: 'auth.modal.errDemasiadosCodigos',
      params: { minutos: minutesIn(spent.meta.retry_after_seconds) },
    };
  }
  return { key: rules(err, fallback) };
}

/** Sign-up failures: slowness and bot checks first, then the common rules. */
export function signUpErrorKey(err: unknown): TextKey {
  const entries = entriesOf(err);
  if (entries.some((e) => e.code === 'timeout_alta')) return 'auth.modal.errAltaLenta';
  if (isBotCheckError(err)) return 'auth.modal.errCaptcha';
  if (entries.some((e) => e.code === 'form_password_incorrect')) return 'auth.modal.errAltaFallida';
  return authErrorKey(err, 'auth.modal.errAltaFallida');
}
