import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../../core/auth/client/errors';
import type { SignInService } from '../../core/auth/client/types';
import { AuthFlow, type FlowDeps } from './flow';

const svcErr = (code: string, message = code) =>
  new ServiceError(422, [{ code, message, longMessage: message }]);

function fakeService() {
  const signIn = {
    status: null as string | null,
    createdSessionId: null as string | null,
    create: vi.fn(async (): Promise<{ status: string; createdSessionId: string | null }> => ({
      status: 'complete',
      createdSessionId: 'sess_1',
    })),
    attemptFirstFactor: vi.fn(async () => ({ status: 'needs_new_password', createdSessionId: null })),
    resetPassword: vi.fn(async () => ({ status: 'complete', createdSessionId: 'sess_r' })),
  };
  const signUp = {
    status: null as string | null,
    createdSessionId: null as string | null,
    create: vi.fn(async () => ({ ...signUp, status: 'missing_requirements', createdSessionId: null })),
    prepareEmailAddressVerification: vi.fn(async () => signUp),
    attemptEmailAddressVerification: vi.fn(async () => ({ status: 'complete', createdSessionId: 'sess_v' })),
  };
  const service = {
    loaded: true,
    usesBotCheck: false,
    client: { id: 'client_1', signIn, signUp, sessions: [] },
    setActive: vi.fn(async () => {}),
  };
  return { service, signIn, signUp };
}

function setup(view: 'login' | 'register' = 'login', withService = true) {
  const fake = fakeService();
  const deps: FlowDeps = {
    service: () => (withService ? (fake.service as unknown as SignInService) : null),
    social: vi.fn(async () => ({ ok: true as const })),
    close: vi.fn(),
    sleep: vi.fn(async () => {}),
    botCheckReady: () => false,
  };
  const flow = new AuthFlow(deps, view);
  return { flow, deps, ...fake };
}

async function toPassword(flow: AuthFlow, email = 'ana@example.com') {
  flow.setEmail(email);
  await flow.submit();
  expect(flow.state.value.step).toBe('password');
}

const errorKey = (flow: AuthFlow) => {
  const e = flow.state.value.error;
  return e && 'key' in e ? e.key : e?.text;
};

describe('email step', () => {
  it.each([
    ['ana@example', 'auth.modal.errEmailInvalido'],
    ['ana example@x.co', 'auth.modal.errEmailInvalido'],
  ])('%s is refused', async (email, key) => {
    const { flow } = setup();
    flow.setEmail(email);
    await flow.submit();
    expect(flow.state.value.step).toBe('email');
    expect(errorKey(flow)).toBe(key);
  });

  it('trims the address and moves on', async () => {
    const { flow } = setup();
    flow.setEmail('  ana@example.com ');
    await flow.submit();
    expect(flow.state.value).toMatchObject({ step: 'password', email: 'ana@example.com', error: null });
  });

  it('needs the service client', async () => {
    const { flow } = setup('login', false);
    flow.setEmail('ana@example.com');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.errClerkNoInit');
  });
});

describe('login', () => {
  it('signs in, activates the session and closes', async () => {
    const { flow, signIn, service, deps } = setup();
    await toPassword(flow);
    flow.setPassword('secreto123');
    await flow.submit();
    expect(signIn.create).toHaveBeenCalledWith({ identifier: 'ana@example.com', password: 'secreto123' });
    expect(service.setActive).toHaveBeenCalledWith({ session: 'sess_1' });
    expect(deps.close).toHaveBeenCalled();
    expect(flow.state.value.busy.form).toBe(false);
  });

  it.each([
    ['an empty password', '', null, 'auth.modal.errPasswordVacia'],
    ['a wrong password', 'x', svcErr('form_password_incorrect'), 'auth.modal.errPasswordIncorrecta'],
    ['an unknown address', 'x', svcErr('form_identifier_not_found'), 'auth.modal.errEmailNoExiste'],
    ['a locked account', 'luz-del-amanecer-7', svcErr('user_locked'), 'auth.modal.errCuentaBloqueada'],
    ['a busy service', 'x', svcErr('service_busy'), 'auth.modal.errServicioOcupado'],
  ])('shows its text for %s', async (_l, password, failure, key) => {
    const { flow, signIn, deps } = setup();
    if (failure) signIn.create.mockRejectedValueOnce(failure);
    await toPassword(flow);
    flow.setPassword(password);
    await flow.submit();
    expect(errorKey(flow)).toBe(key);
    expect(deps.close).not.toHaveBeenCalled();
  });

  it('says how long a lock lasts', async () => {
    const { flow, signIn } = setup();
    signIn.create.mockRejectedValueOnce(
      new ServiceError(403, [
        { code: 'user_locked', message: '', meta: { lockout_expires_in_seconds: 540 } },
      ]),
    );
    await toPassword(flow);
    flow.setPassword('luz-del-amanecer-7');
    await flow.submit();
    expect(flow.state.value.error).toEqual({ key: 'auth.modal.errCuentaBloqueada', params: { minutos: 9 } });
  });

  it('asks to continue when the attempt is not complete', async () => {
    const { flow, signIn } = setup();
    signIn.create.mockResolvedValueOnce({ status: 'needs_first_factor', createdSessionId: null });
    await toPassword(flow);
    flow.setPassword('secreto123');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.errContinuaId');
  });

  it('ignores submits while an attempt runs', async () => {
    const { flow, signIn } = setup();
    let release!: () => void;
    signIn.create.mockImplementationOnce(
      () => new Promise((r) => (release = () => r({ status: 'complete', createdSessionId: 's' }))),
    );
    await toPassword(flow);
    flow.setPassword('secreto123');
    const first = flow.submit();
    await flow.submit();
    await flow.social('oauth_google');
    expect(signIn.create).toHaveBeenCalledTimes(1);
    release();
    await first;
  });
});

describe('register', () => {
  it.each([
    ['', '', 'auth.modal.errPasswordVacia'],
    ['1234567', '1234567', 'auth.modal.errMin8'],
    ['12345678', '87654321', 'auth.modal.passNoMatch'],
  ])('"%s" / "%s" shows %s without contacting the service', async (p1, p2, key) => {
    const { flow, signUp } = setup('register');
    await toPassword(flow);
    flow.setPassword(p1);
    flow.setPassword2(p2);
    await flow.submit();
    expect(errorKey(flow)).toBe(key);
    expect(signUp.create).not.toHaveBeenCalled();
  });

  it('creates the sign-up, sends the code and goes to verify', async () => {
    const { flow, signUp } = setup('register');
    await toPassword(flow);
    flow.setPassword('larga-clave-9');
    flow.setPassword2('larga-clave-9');
    await flow.submit();
    expect(signUp.create).toHaveBeenCalledWith({
      emailAddress: 'ana@example.com',
      password: 'larga-clave-9',
    });
    expect(signUp.prepareEmailAddressVerification).toHaveBeenCalledWith({ strategy: 'email_code' });
    expect(flow.state.value.step).toBe('verify');
  });

  it('tries once more after a bot-check failure, 900 ms later', async () => {
    const { flow, signUp, deps } = setup('register');
    signUp.create.mockRejectedValueOnce(svcErr('captcha_invalid'));
    await toPassword(flow);
    flow.setPassword('larga-clave-9');
    flow.setPassword2('larga-clave-9');
    await flow.submit();
    expect(deps.sleep).toHaveBeenCalledWith(900);
    expect(signUp.create).toHaveBeenCalledTimes(2);
    expect(flow.state.value.step).toBe('verify');
  });

  it('resends the code once, 60 ms later, when the service answers "signed out"', async () => {
    const { flow, signUp, deps } = setup('register');
    signUp.prepareEmailAddressVerification.mockRejectedValueOnce(svcErr('x', 'You are signed out'));
    await toPassword(flow);
    flow.setPassword('larga-clave-9');
    flow.setPassword2('larga-clave-9');
    await flow.submit();
    expect(deps.sleep).toHaveBeenCalledWith(60);
    expect(signUp.prepareEmailAddressVerification).toHaveBeenCalledTimes(2);
    expect(flow.state.value.step).toBe('verify');
  });

  it('maps an existing address', async () => {
    const { flow, signUp } = setup('register');
    signUp.create.mockRejectedValueOnce(svcErr('form_identifier_exists', 'That email address is taken.'));
    await toPassword(flow);
    flow.setPassword('larga-clave-9');
    flow.setPassword2('larga-clave-9');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.errEmailExiste');
    expect(flow.state.value.step).toBe('password');
  });

  async function toVerify() {
    const ctx = setup('register');
    await toPassword(ctx.flow);
    ctx.flow.setPassword('larga-clave-9');
    ctx.flow.setPassword2('larga-clave-9');
    await ctx.flow.submit();
    return ctx;
  }

  it('keeps digits only in the code and needs four', async () => {
    const { flow, signUp } = await toVerify();
    flow.setCode('1a2-3');
    expect(flow.state.value.code).toBe('123');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.errCodigoVacio');
    expect(signUp.attemptEmailAddressVerification).not.toHaveBeenCalled();
  });

  it('activates the created session after verification', async () => {
    const { flow, service, deps } = await toVerify();
    flow.setCode('123456');
    await flow.submit();
    expect(service.setActive).toHaveBeenCalledWith({ session: 'sess_v' });
    expect(deps.close).toHaveBeenCalled();
  });

  it('signs in with the password when the address was already verified', async () => {
    const { flow, signUp, signIn, service } = await toVerify();
    signUp.attemptEmailAddressVerification.mockRejectedValueOnce(
      svcErr('verification_already_verified', 'This verification has already been verified.'),
    );
    flow.setCode('123456');
    await flow.submit();
    expect(signIn.create).toHaveBeenCalledWith({ identifier: 'ana@example.com', password: 'larga-clave-9' });
    expect(service.setActive).toHaveBeenCalledWith({ session: 'sess_1' });
  });

  it('shows the invalid code text for a wrong code', async () => {
    const { flow, signUp } = await toVerify();
    signUp.attemptEmailAddressVerification.mockRejectedValueOnce(
      svcErr('form_code_incorrect', 'Incorrect code'),
    );
    flow.setCode('000000');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.errCodigoInvalido');
  });

  it('asks for a new code when the right code comes after too many wrong ones', async () => {
    const { flow, signUp } = await toVerify();
    signUp.attemptEmailAddressVerification.mockRejectedValueOnce(svcErr('verification_failed'));
    flow.setCode('123456');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.errDemasiadosIntentos');
  });

  it('resends the verification code with a notice', async () => {
    const { flow, signUp } = await toVerify();
    await flow.resendCode();
    expect(signUp.prepareEmailAddressVerification).toHaveBeenCalledTimes(2);
    expect(flow.state.value.notice).toEqual({ key: 'auth.modal.codigoReenviado' });
  });
});

describe('password reset', () => {
  it('goes from the password step through the code to a new password', async () => {
    const { flow, signIn, service, deps } = setup();
    await toPassword(flow);
    flow.setPassword('olvidada');
    await flow.forgotPassword();
    expect(signIn.create).toHaveBeenCalledWith({
      strategy: 'reset_password_email_code',
      identifier: 'ana@example.com',
    });
    expect(flow.state.value).toMatchObject({ step: 'resetCode', password: '', code: '' });
    flow.setCode('654321');
    await flow.submit();
    expect(signIn.attemptFirstFactor).toHaveBeenCalledWith({
      strategy: 'reset_password_email_code',
      code: '654321',
    });
    expect(flow.state.value.step).toBe('resetNew');
    flow.setPassword('nueva-clave-1');
    flow.setPassword2('nueva-clave-2');
    await flow.submit();
    expect(errorKey(flow)).toBe('auth.modal.passNoMatch');
    flow.setPassword2('nueva-clave-1');
    await flow.submit();
    expect(signIn.resetPassword).toHaveBeenCalledWith({ password: 'nueva-clave-1' });
    expect(service.setActive).toHaveBeenCalledWith({ session: 'sess_r' });
    expect(deps.close).toHaveBeenCalled();
  });

  it('"change email" returns to the first step from any later one', async () => {
    const { flow } = setup();
    await toPassword(flow);
    await flow.forgotPassword();
    flow.changeEmail();
    expect(flow.state.value.step).toBe('email');
  });
});

describe('social buttons', () => {
  let ctx: ReturnType<typeof setup>;
  beforeEach(() => {
    ctx = setup('register');
  });

  it('ends silently on an empty error', async () => {
    vi.mocked(ctx.deps.social).mockResolvedValueOnce({ ok: false, error: '' });
    await ctx.flow.social('oauth_apple');
    expect(ctx.flow.state.value.error).toBeNull();
    expect(ctx.flow.state.value.busy.apple).toBe(false);
  });

  it('shows a failure text as it came', async () => {
    vi.mocked(ctx.deps.social).mockResolvedValueOnce({
      ok: false,
      error: 'No se pudo abrir el navegador (x)',
    });
    await ctx.flow.social('oauth_google');
    expect(ctx.flow.state.value.error).toEqual({ text: 'No se pudo abrir el navegador (x)' });
  });

  it('falls back to the provider text when the attempt throws', async () => {
    vi.mocked(ctx.deps.social).mockRejectedValueOnce(new Error('boom'));
    await ctx.flow.social('oauth_apple');
    expect(errorKey(ctx.flow)).toBe('auth.modal.errOAuthApple');
  });

  it('passes the current view and closes on success', async () => {
    await ctx.flow.social('oauth_google');
    expect(ctx.deps.social).toHaveBeenCalledWith('oauth_google', 'register');
    expect(ctx.deps.close).toHaveBeenCalled();
  });

  it('switching tabs resets the state', async () => {
    await toPassword(ctx.flow);
    ctx.flow.switchView('login');
    expect(ctx.flow.state.value).toMatchObject({ view: 'login', step: 'email', email: '' });
  });
});
