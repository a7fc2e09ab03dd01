// The sign-in window's steps, checks and service calls, apart from its drawing so that the
// rules can be exercised without a page. Errors and notices are catalogue keys unless they
// come as ready texts (social sign-in failures).
import type { TextKey } from '../../core/i18n';
import { signal, type Signal } from '@preact/signals';
import type { SignInAttempt, SignInService, SignUpAttempt } from '../../core/auth/client/types';
import type { SocialProvider, SocialResult } from '../../core/auth/social';
import { MIN_CODE, codeDigits, isValidEmail, newPasswordError } from './checks';
import {
  authError,
  isAlreadyVerified,
  isBotCheckError,
  isSignedOutError,
  signUpErrorKey,
  type KeyedText,
} from './errorMap';

export type AuthView = 'login' | 'register';
export type AuthStep = 'email' | 'password' | 'verify' | 'resetCode' | 'resetNew';

/** A shown message: a catalogue key (with the values it names), or a text that is already final. */
export type Message = KeyedText | { text: string };

export interface AuthState {
  view: AuthView;
  step: AuthStep;
  email: string;
  password: string;
  password2: string;
  showPassword: boolean;
  code: string;
  error: Message | null;
  notice: Message | null;
  busy: { form: boolean; google: boolean; apple: boolean };
}

export function initialState(view: AuthView = 'login'): AuthState {
  return {
    view,
    step: 'email',
    email: '',
    password: '',
    password2: '',
    showPassword: false,
    code: '',
    error: null,
    notice: null,
    busy: { form: false, google: false, apple: false },
  };
}

export const BOT_CHECK_WAIT_MS = 2_200;
export const BOT_CHECK_POLL_MS = 120;
export const BOT_CHECK_RETRY_MS = 900;
export const SIGNED_OUT_RETRY_MS = 60;
/** A sign-up that has not answered by then is reported as too slow. */
export const SIGN_UP_LIMIT_MS = 20_000;

export interface FlowDeps {
  service(): SignInService | null;
  social(provider: SocialProvider, view: AuthView): Promise<SocialResult>;
  /** The window closes (after a session became active). */
  close(): void;
  sleep(ms: number): Promise<void>;
  /** Whether the service's bot-check element has content. */
  botCheckReady(): boolean;
}

const key = (k: TextKey): Message => ({ key: k });

function withTimeout<T>(work: Promise<T>, ms: number, code: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject({ errors: [{ code, message: code }] }), ms);
    work.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (err: unknown) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}

export class AuthFlow {
  readonly state: Signal<AuthState>;

  constructor(
    private readonly deps: FlowDeps,
    view: AuthView = 'login',
  ) {
    this.state = signal(initialState(view));
  }

  private get s(): AuthState {
    return this.state.value;
  }

  private patch(changes: Partial<AuthState>): void {
    this.state.value = { ...this.state.value, ...changes };
  }

  private setBusy(which: keyof AuthState['busy'], on: boolean): void {
    this.patch({ busy: { ...this.s.busy, [which]: on } });
  }

  private fail(message: Message): void {
    this.patch({ error: message, notice: null });
  }

  get anyBusy(): boolean {
    const b = this.s.busy;
    return b.form || b.google || b.apple;
  }

  /** Every opening and every tab switch starts again from the initial state. */
  reset(view: AuthView = 'login'): void {
    this.state.value = initialState(view);
  }

  switchView(view: AuthView): void {
    if (this.anyBusy) return;
    this.reset(view);
  }

  setEmail(email: string): void {
    this.patch({ email });
  }
  setPassword(password: string): void {
    this.patch({ password });
  }
  setPassword2(password2: string): void {
    this.patch({ password2 });
  }
  setCode(input: string): void {
    this.patch({ code: codeDigits(input) });
  }
  toggleShowPassword(): void {
    this.patch({ showPassword: !this.s.showPassword });
  }

  changeEmail(): void {
    if (this.anyBusy) return;
    this.patch({ step: 'email', password: '', password2: '', code: '', error: null, notice: null });
  }

  /** Submits the current step. */
  async submit(): Promise<void> {
    if (this.anyBusy) return;
    switch (this.s.step) {
      case 'email':
        return this.submitEmail();
      case 'password':
        return this.s.view === 'register' ? this.submitRegister() : this.submitLogin();
      case 'verify':
        return this.submitVerify();
      case 'resetCode':
        return this.submitResetCode();
      case 'resetNew':
        return this.submitResetNew();
    }
  }

  private submitEmail(): void {
    try {
      const email = this.s.email.trim();
      if (!isValidEmail(email)) return this.fail(key('auth.modal.errEmailInvalido'));
      if (!this.deps.service()?.client) return this.fail(key('auth.modal.errClerkNoInit'));
      this.patch({ email, step: 'password', error: null, notice: null });
    } catch {
      this.fail(key('auth.modal.errEmailProc'));
    }
  }

  /** Runs one service attempt with the form busy; failures go through `onError`. */
  private async attempt(work: () => Promise<void>, onError: (err: unknown) => Message): Promise<void> {
    this.setBusy('form', true);
    this.patch({ error: null, notice: null });
    try {
      await work();
    } catch (err) {
      this.fail(this.isNoClient(err) ? key('auth.modal.errClerkNoInit') : onError(err));
    } finally {
      this.setBusy('form', false);
    }
  }

  private client() {
    const service = this.deps.service();
    const client = service?.client;
    if (!service || !client) throw { errors: [{ code: 'clerk_no_init', message: 'Clerk not initialized' }] };
    return { service, client };
  }

  private async activate(sessionId: string | null): Promise<void> {
    const { service } = this.client();
    await service.setActive({ session: sessionId });
    this.deps.close();
  }

  private submitLogin(): Promise<void> {
    if (!this.s.password) {
      this.fail(key('auth.modal.errPasswordVacia'));
      return Promise.resolve();
    }
    return this.attempt(
      async () => {
        const { client } = this.client();
        const attempt = await client.signIn.create({ identifier: this.s.email, password: this.s.password });
        if (attempt.status === 'complete') await this.activate(attempt.createdSessionId);
        else this.fail(key('auth.modal.errContinuaId'));
      },
      (err) => authError(err, 'auth.modal.errPasswordIncorrecta'),
    );
  }

  private isNoClient(err: unknown): boolean {
    return (err as { errors?: Array<{ code?: string }> } | null)?.errors?.[0]?.code === 'clerk_no_init';
  }

  private async waitForBotCheck(): Promise<void> {
    const service = this.deps.service() as (SignInService & { usesBotCheck?: boolean }) | null;
    if (service?.usesBotCheck === false) return;
    for (
      let waited = 0;
      waited < BOT_CHECK_WAIT_MS && !this.deps.botCheckReady();
      waited += BOT_CHECK_POLL_MS
    ) {
      await this.deps.sleep(BOT_CHECK_POLL_MS);
    }
  }

  private async createSignUp(): Promise<SignUpAttempt> {
    const { client } = this.client();
    const create = () =>
      withTimeout(
        client.signUp.create({ emailAddress: this.s.email, password: this.s.password }),
        SIGN_UP_LIMIT_MS,
        'timeout_alta',
      );
    try {
      return await create();
    } catch (err) {
      if (!isBotCheckError(err)) throw err;
      await this.deps.sleep(BOT_CHECK_RETRY_MS);
      return create();
    }
  }

  private async sendVerificationCode(signUp: SignUpAttempt): Promise<void> {
    try {
      await signUp.prepareEmailAddressVerification({ strategy: 'email_code' });
    } catch (err) {
      if (!isSignedOutError(err)) throw err;
      await this.deps.sleep(SIGNED_OUT_RETRY_MS);
      await signUp.prepareEmailAddressVerification({ strategy: 'email_code' });
    }
  }

  private submitRegister(): Promise<void> {
    const { password, password2 } = this.s;
    if (!password) {
      this.fail(key('auth.modal.errPasswordVacia'));
      return Promise.resolve();
    }
    const problem = newPasswordError(password, password2);
    if (problem) {
      this.fail(key(problem));
      return Promise.resolve();
    }
    return this.attempt(
      async () => {
        await this.waitForBotCheck();
        const signUp = await this.createSignUp();
        if (signUp.status === 'complete' && signUp.createdSessionId) {
          await this.activate(signUp.createdSessionId);
          return;
        }
        try {
          await this.sendVerificationCode(signUp);
        } catch {
          this.patch({ step: 'verify', code: '' });
          this.fail(key('auth.modal.errEnviarCodigo'));
          return;
        }
        this.patch({ step: 'verify', code: '' });
      },
      (err) => authError(err, 'auth.modal.errAltaFallida', signUpErrorKey),
    );
  }

  /** After a verified address: sign in with the e-mail and password just chosen. */
  private async passwordSignIn(): Promise<void> {
    const { client } = this.client();
    const attempt: SignInAttempt = await client.signIn.create({
      identifier: this.s.email,
      password: this.s.password,
    });
    if (attempt.status === 'complete') await this.activate(attempt.createdSessionId);
    else this.fail(key('auth.modal.errVerificacionIncompleta'));
  }

  private submitVerify(): Promise<void> {
    if (this.s.code.length < MIN_CODE) {
      this.fail(key('auth.modal.errCodigoVacio'));
      return Promise.resolve();
    }
    return this.attempt(
      async () => {
        const { client } = this.client();
        let signUp: SignUpAttempt;
        try {
          signUp = await client.signUp.attemptEmailAddressVerification({ code: this.s.code });
        } catch (err) {
          if (isAlreadyVerified(err)) return this.passwordSignIn();
          throw err;
        }
        if (signUp.createdSessionId) await this.activate(signUp.createdSessionId);
        else if (signUp.status === 'complete') await this.passwordSignIn();
        else this.fail(key('auth.modal.errVerificacionIncompleta'));
      },
      (err) => authError(err, 'auth.modal.errCodigoInvalido'),
    );
  }

  private submitResetCode(): Promise<void> {
    if (this.s.code.length < MIN_CODE) {
      this.fail(key('auth.modal.errCodigoVacio'));
      return Promise.resolve();
    }
    return this.attempt(
      async () => {
        const { client } = this.client();
        const attempt = await client.signIn.attemptFirstFactor({
          strategy: 'reset_password_email_code',
          code: this.s.code,
        });
        if (attempt.status === 'needs_new_password') {
          this.patch({ step: 'resetNew', password: '', password2: '' });
        } else if (attempt.status === 'complete') {
          await this.activate(attempt.createdSessionId);
        } else {
          this.fail(key('auth.modal.errCodigoInvalido'));
        }
      },
      (err) => authError(err, 'auth.modal.errCodigoInvalido'),
    );
  }

  private submitResetNew(): Promise<void> {
    const problem = newPasswordError(this.s.password, this.s.password2);
    if (problem) {
      this.fail(key(problem));
      return Promise.resolve();
    }
    return this.attempt(
      async () => {
        const { client } = this.client();
        const attempt = await client.signIn.resetPassword({ password: this.s.password });
        if (attempt.status === 'complete') await this.activate(attempt.createdSessionId);
        else this.fail(key('auth.modal.errGuardarPassword'));
      },
      (err) => authError(err, 'auth.modal.errGuardarPassword'),
    );
  }

  /** "Forgot your password?": a reset code goes to the address. */
  forgotPassword(): Promise<void> {
    if (this.anyBusy) return Promise.resolve();
    return this.attempt(
      async () => {
        const { client } = this.client();
        await client.signIn.create({ strategy: 'reset_password_email_code', identifier: this.s.email });
        this.patch({ step: 'resetCode', code: '', password: '', password2: '' });
      },
      (err) => authError(err, 'auth.modal.errEnviarCodigo'),
    );
  }

  /** Sends the step's code again: the reset code, or the e-mail verification code. */
  resendCode(): Promise<void> {
    if (this.anyBusy) return Promise.resolve();
    return this.attempt(
      async () => {
        const { client } = this.client();
        if (this.s.step === 'resetCode') {
          await client.signIn.create({ strategy: 'reset_password_email_code', identifier: this.s.email });
        } else {
          await this.sendVerificationCode(client.signUp);
        }
        this.patch({ notice: key('auth.modal.codigoReenviado'), error: null });
      },
      (err) => authError(err, 'auth.modal.errEnviarCodigo', (_e, fallback) => fallback),
    );
  }

  /** Apple or Google through the system browser. */
  async social(provider: SocialProvider): Promise<void> {
    if (this.anyBusy) return;
    const which = provider === 'oauth_google' ? 'google' : 'apple';
    const fallback = provider === 'oauth_google' ? 'auth.modal.errOAuthGoogle' : 'auth.modal.errOAuthApple';
    this.setBusy(which, true);
    this.patch({ error: null, notice: null });
    let result: SocialResult;
    try {
      result = await this.deps.social(provider, this.s.view);
    } catch {
      result = { ok: false, error: undefined as unknown as string };
    }
    this.setBusy(which, false);
    if (result.ok) {
      this.deps.close();
      return;
    }
    if (result.error === '') return;
    this.fail(result.error ? { text: result.error } : key(fallback));
  }
}
