import { describe, expect, it } from 'vitest';
import { ServiceError } from '../../core/auth/client/errors';
import { authError, authErrorKey, isAlreadyVerified, signUpErrorKey } from './errorMap';

const svc = (code: string, message = '', longMessage = '') =>
  new ServiceError(422, [{ code, message, longMessage }]);
const DEFAULT = 'auth.modal.errPasswordIncorrecta';

describe('authErrorKey', () => {
  it.each([
    [
      'identifier exists code',
      svc('form_identifier_exists', 'That email address is taken.'),
      'auth.modal.errEmailExiste',
    ],
    ['"already exists" message', new Error('User already exists'), 'auth.modal.errEmailExiste'],
    ['"alreadyexist" with no gap', svc('x', 'alreadyexist'), 'auth.modal.errEmailExiste'],
    ['"already" far from "exist"', svc('x', 'already there, it does exist'), DEFAULT],
    ['Spanish phrase with accent', svc('x', 'Este correo ya está registrado'), 'auth.modal.errEmailExiste'],
    ['Spanish phrase without accent', svc('x', 'ya esta registrado'), 'auth.modal.errEmailExiste'],
    ['breached password', svc('form_password_pwned'), 'auth.modal.errPasswordFiltrada'],
    ['not allowed password', svc('not_allowed_password'), 'auth.modal.errPasswordFiltrada'],
    [
      'wrong password',
      svc('form_password_incorrect', 'Password is incorrect.'),
      'auth.modal.errPasswordIncorrecta',
    ],
    ['unknown identifier', svc('form_identifier_not_found'), 'auth.modal.errEmailNoExiste'],
    ['unknown identifier (short code)', svc('identifier_not_found'), 'auth.modal.errEmailNoExiste'],
    ['captcha code', svc('captcha_invalid'), 'auth.modal.errCaptcha'],
    [
      'security validations message',
      svc('x', 'Sign up failed security validations'),
      'auth.modal.errCaptcha',
    ],
    [
      'browser extension message',
      svc('x', '', 'Maybe a browser extension interferes'),
      'auth.modal.errCaptcha',
    ],
    ['unsupported browser', new Error('Unsupported browser'), 'auth.modal.errCaptcha'],
    ['anything else', svc('form_code_incorrect', 'Incorrect code'), DEFAULT],
    ['network failure', new TypeError('Failed to fetch'), DEFAULT],
    ['nothing at all', undefined, DEFAULT],
  ])('%s', (_label, err, expected) => {
    expect(authErrorKey(err, DEFAULT)).toBe(expected);
  });

  it('applies the rules in order: an existing e-mail wins over a captcha mention', () => {
    const both = new ServiceError(422, [
      { code: 'captcha_missing', message: 'captcha' },
      { code: 'form_identifier_exists', message: 'taken' },
    ]);
    expect(authErrorKey(both, DEFAULT)).toBe('auth.modal.errEmailExiste');
  });
});

describe('authError', () => {
  const withMeta = (code: string, meta: Record<string, unknown>) =>
    new ServiceError(403, [{ code, message: '', meta }]);
  it.each([
    [
      'a lock, in whole minutes',
      withMeta('user_locked', { lockout_expires_in_seconds: 841 }),
      { key: 'auth.modal.errCuentaBloqueada', params: { minutos: 15 } },
    ],
    [
      'a lock without its length',
      svc('user_locked'),
      { key: 'auth.modal.errCuentaBloqueada', params: { minutos: 1 } },
    ],
    [
      'too many codes sent',
      withMeta('too_many_requests', { retry_after_seconds: 61 }),
      { key: 'auth.modal.errDemasiadosCodigos', params: { minutos: 2 } },
    ],
    ['a used-up code', svc('verification_failed'), { key: 'auth.modal.errDemasiadosIntentos' }],
    ['a busy service', svc('service_busy'), { key: 'auth.modal.errServicioOcupado' }],
    ['a wrong password', svc('form_password_incorrect'), { key: 'auth.modal.errPasswordIncorrecta' }],
    ['anything else', svc('internal_error'), { key: DEFAULT }],
  ])('%s', (_label, err, expected) => {
    expect(authError(err, DEFAULT)).toEqual(expected);
  });

  it("leaves the rest to the step's own rules", () => {
    expect(authError(svc('form_password_incorrect'), 'auth.modal.errAltaFallida', signUpErrorKey)).toEqual({
      key: 'auth.modal.errAltaFallida',
    });
  });
});

describe('signUpErrorKey', () => {
  it.each([
    [
      'slow sign-up',
      { errors: [{ code: 'timeout_alta', message: 'timeout_alta' }] },
      'auth.modal.errAltaLenta',
    ],
    ['bot check', svc('captcha_invalid'), 'auth.modal.errCaptcha'],
    ['wrong password during sign-up', svc('form_password_incorrect'), 'auth.modal.errAltaFallida'],
    ['existing e-mail', svc('form_identifier_exists'), 'auth.modal.errEmailExiste'],
    ['breached password', svc('form_password_pwned'), 'auth.modal.errPasswordFiltrada'],
    ['anything else', svc('internal_error'), 'auth.modal.errAltaFallida'],
  ])('%s', (_label, err, expected) => {
    expect(signUpErrorKey(err)).toBe(expected);
  });
});

describe('isAlreadyVerified', () => {
  it.each([
    ['This verification has already been verified.', true],
    ['already verified', true],
    ['verified already', false],
    ['Incorrect code', false],
  ])('%s', (message, expected) => {
    expect(isAlreadyVerified(svc('verification_already_verified', message))).toBe(expected);
  });
});
