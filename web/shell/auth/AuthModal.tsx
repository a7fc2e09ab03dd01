// The sign-in window: e-mail and password with e-mail codes, password reset, and Apple or
// Google through the system browser. Opens on `hcy-open-auth-modal` (and, in this wide
// layout, on `hcy-request-auth-gate` while nobody is signed in); closes on its close button,
// the backdrop, Escape, or as soon as a member is signed in.
import { CloseCross } from './CloseCross';
import { sleep } from '../../core/sleep';
import '@fontsource/inter/200.css';
import '@fontsource/inter/300.css';
import '@fontsource/inter/400.css';
import '@fontsource/inter/500.css';
import './auth.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { markSignInAnswered } from '../../core/auth/openSignIn';
import { authState } from '../../core/auth/provider';
import { getService } from '../../core/auth/service';
import { socialSignIn } from '../../core/auth/social';
import { on, type HcyEventMap } from '../../core/events';
import { useT } from '../../core/i18n';
import type { WokenProps } from '../../core/loader';
import { useEscape } from '../../core/ui/escape';
import { Sigil } from '../icons';
import { AuthFlow, type AuthView, type Message } from './flow';

/** Above the Mirror and its button, below the terms gate and the arrival seal. */
export const AUTH_WINDOW_LEVEL = 2147483300;
const FOCUS_DELAY_MS = 200;

function botCheckReady(): boolean {
  try {
    const el = document.getElementById('clerk-captcha');
    return !!el && el.childNodes.length > 0;
  } catch {
    return false;
  }
}

function AppleIcon() {
  return (
    <svg viewBox="0 0 24 24" width="17" height="17" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        d="M16.37 12.64c-.02-2.3 1.88-3.41 1.97-3.46-1.07-1.57-2.74-1.78-3.33-1.8-1.42-.14-2.77.84-3.49.84-.72 0-1.83-.82-3.01-.8-1.55.02-2.98.9-3.78 2.29-1.61 2.8-.41 6.93 1.16 9.2.77 1.11 1.68 2.35 2.88 2.31 1.16-.05 1.59-.75 2.99-.75 1.39 0 1.79.75 3.01.72 1.24-.02 2.03-1.13 2.79-2.24.88-1.29 1.24-2.53 1.26-2.6-.03-.01-2.42-.93-2.45-3.71zM14.08 5.88c.64-.77 1.07-1.85.95-2.92-.92.04-2.03.61-2.69 1.38-.59.68-1.11 1.78-.97 2.83 1.02.08 2.07-.52 2.71-1.29z"
      />
    </svg>
  );
}

function GoogleIcon() {
  return (
    <svg viewBox="0 0 24 24" width="17" height="17" aria-hidden="true" focusable="false">
      <path
        fill="#4285F4"
        d="M22.56 12.25c0-.78-.07-1.53-.2-2.25H12v4.26h5.92a5.06 5.06 0 0 1-2.2 3.32v2.77h3.57c2.08-1.92 3.27-4.74 3.27-8.1z"
      />
      <path
        fill="#34A853"
        d="M12 23c2.97 0 5.46-.98 7.28-2.66l-3.57-2.77c-.98.66-2.23 1.06-3.71 1.06-2.86 0-5.29-1.93-6.16-4.53H2.18v2.84A11 11 0 0 0 12 23z"
      />
      <path
        fill="#FBBC05"
        d="M5.84 14.1A6.6 6.6 0 0 1 5.5 12c0-.73.13-1.44.34-2.1V7.06H2.18A11 11 0 0 0 1 12c0 1.78.43 3.46 1.18 4.94l3.66-2.84z"
      />
      <path
        fill="#EA4335"
        d="M12 5.38c1.62 0 3.06.56 4.21 1.64l3.15-3.15C17.45 2.09 14.97 1 12 1A11 11 0 0 0 2.18 7.06l3.66 2.84C6.71 7.31 9.14 5.38 12 5.38z"
      />
    </svg>
  );
}

function EyeIcon({ open }: { open: boolean }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width="18"
      height="18"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      aria-hidden="true"
      focusable="false"
    >
      <path d="M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z" />
      <circle cx="12" cy="12" r="2.8" />
      {!open && <path d="M4 20L20 4" stroke-linecap="round" />}
    </svg>
  );
}

function Spinner() {
  return <span class="hcy-auth-spinner" aria-hidden="true" />;
}

export interface AuthModalProps extends WokenProps {
  /** Opened directly (the service's own sign-in window) instead of by page events. */
  standalone?: { view?: AuthView; onClose(): void };
}

export function AuthModal({ standalone, woken }: AuthModalProps = {}) {
  const t = useT();
  const [open, setOpen] = useState(!!standalone);
  const formRef = useRef<HTMLFormElement>(null);
  const closeRef = useRef<() => void>(() => {});
  closeRef.current = () => {
    setOpen(false);
    standalone?.onClose();
  };

  const flow = useMemo(
    () =>
      new AuthFlow(
        {
          service: getService,
          social: socialSignIn,
          close: () => closeRef.current(),
          sleep,
          botCheckReady,
        },
        standalone?.view ?? 'login',
      ),
    [],
  );

  // Opening requests.
  useEffect(() => {
    if (standalone) return undefined;
    const openWith = (view: AuthView = 'login') => {
      flow.reset(view);
      setOpen(true);
    };
    const onOpen = (detail: HcyEventMap['hcy-open-auth-modal']) => {
      markSignInAnswered();
      openWith(detail?.view === 'register' ? 'register' : 'login');
    };
    const onGate = () => {
      if (getService()?.user) return;
      markSignInAnswered();
      openWith('login');
    };
    // The request that loaded this window came before it listened.
    if (woken?.name === 'hcy-open-auth-modal') onOpen(woken.detail as HcyEventMap['hcy-open-auth-modal']);
    else if (woken?.name === 'hcy-request-auth-gate') onGate();
    const offs = [on('hcy-open-auth-modal', onOpen), on('hcy-request-auth-gate', onGate)];
    return () => offs.forEach((off) => off());
  }, []);

  // A member signed in while the window is open: it closes.
  const userId = authState.value.userId;
  useEffect(() => {
    if (open && userId) closeRef.current();
  }, [open, userId]);

  const s = flow.state.value;

  // The first input of every step after "email" takes focus shortly after it shows.
  useEffect(() => {
    if (!open || s.step === 'email') return undefined;
    const timer = setTimeout(() => {
      const form = formRef.current;
      // Someone already typing in a field of this step keeps their place.
      if (
        !form ||
        (document.activeElement instanceof HTMLInputElement && form.contains(document.activeElement))
      )
        return;
      form.querySelector<HTMLInputElement>('input')?.focus();
    }, FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, s.step]);

  useEscape(() => closeRef.current(), open);

  if (!open) return null;

  const register = s.view === 'register';
  const busy = s.busy.form || s.busy.google || s.busy.apple;
  const show = (m: Message) => ('key' in m ? t(m.key, m.params) : m.text);
  const submitLabel =
    s.step === 'email'
      ? t('auth.modal.continuar')
      : s.step === 'password'
        ? t(register ? 'auth.modal.continuar' : 'auth.modal.acceder')
        : s.step === 'resetNew'
          ? t('auth.modal.resetGuardar')
          : t('auth.modal.verificar');
  const passType = s.showPassword ? 'text' : 'password';

  const onSubmit = (e: Event) => {
    e.preventDefault();
    void flow.submit();
  };

  const passwordField = (label: string, autocomplete: string) => (
    <div class="hcy-auth-field">
      <label class="hcy-auth-label" for="hcy-auth-password">
        {label}
      </label>
      <div class="hcy-auth-pass">
        <input
          id="hcy-auth-password"
          class="hcy-auth-input"
          name="password"
          type={passType}
          autocomplete={autocomplete}
          value={s.password}
          onInput={(e) => flow.setPassword((e.currentTarget as HTMLInputElement).value)}
        />
        <button
          type="button"
          class="hcy-auth-eye"
          aria-label={t(s.showPassword ? 'auth.modal.ocultarAria' : 'auth.modal.verAria')}
          aria-pressed={s.showPassword}
          onClick={() => flow.toggleShowPassword()}
        >
          <EyeIcon open={!s.showPassword} />
        </button>
      </div>
    </div>
  );

  const repeatField = (
    <div class="hcy-auth-field">
      <input
        class="hcy-auth-input"
        name="password2"
        type={passType}
        autocomplete="new-password"
        placeholder={t('auth.modal.passConfirmPlaceholder')}
        aria-label={t('auth.modal.passConfirmPlaceholder')}
        value={s.password2}
        onInput={(e) => flow.setPassword2((e.currentTarget as HTMLInputElement).value)}
      />
    </div>
  );

  const codeField = (label: string) => (
    <div class="hcy-auth-field">
      <label class="hcy-auth-label" for="hcy-auth-code">
        {label}
      </label>
      <input
        id="hcy-auth-code"
        class="hcy-auth-input hcy-auth-code"
        name="code"
        type="text"
        inputMode="numeric"
        autocomplete="one-time-code"
        maxLength={8}
        value={s.code}
        onInput={(e) => {
          const input = e.currentTarget as HTMLInputElement;
          flow.setCode(input.value);
          input.value = flow.state.value.code;
        }}
      />
      <p class="hcy-auth-hint">{t('auth.modal.codeHint')}</p>
    </div>
  );

  return (
    <div
      class="hcy-auth-backdrop"
      style={{ zIndex: AUTH_WINDOW_LEVEL }}
      data-hcy-auth-window=""
      onClick={(e) => {
        if (e.target === e.currentTarget) closeRef.current();
      }}
    >
      <div
        class="hcy-auth-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="hcy-auth-title"
        data-hcy-auth-step={s.step}
      >
        <button
          type="button"
          class="hcy-auth-close"
          aria-label={t('auth.modal.cerrarAria')}
          onClick={() => closeRef.current()}
        >
          <CloseCross />
        </button>

        <header class="hcy-auth-head">
          <Sigil size={56} ring class="hcy-auth-sigil" />
          <h2 id="hcy-auth-title" class="hcy-auth-title">
            {t(register ? 'auth.modal.tituloRegister' : 'auth.modal.tituloLogin')}
          </h2>
          <p class="hcy-auth-tagline">{t('auth.modal.tagline')}</p>
        </header>

        <div class="hcy-auth-tabs" role="tablist">
          {(['login', 'register'] as const).map((view) => (
            <button
              key={view}
              type="button"
              role="tab"
              class="hcy-auth-tab"
              aria-selected={s.view === view}
              onClick={() => s.view !== view && flow.switchView(view)}
            >
              {t(view === 'login' ? 'auth.modal.tabLogin' : 'auth.modal.tabRegister')}
            </button>
          ))}
          <span class={`hcy-auth-tab-glow${register ? ' is-right' : ''}`} aria-hidden="true" />
        </div>

        <div class="hcy-auth-social">
          <button
            type="button"
            class="hcy-auth-social-btn"
            data-provider="apple"
            aria-busy={s.busy.apple}
            aria-disabled={busy && !s.busy.apple}
            onClick={() => void flow.social('oauth_apple')}
          >
            {s.busy.apple ? <Spinner /> : <AppleIcon />}
            <span>{t(register ? 'auth.modal.appleRegister' : 'auth.modal.appleLogin')}</span>
          </button>
          <button
            type="button"
            class="hcy-auth-social-btn"
            data-provider="google"
            aria-busy={s.busy.google}
            aria-disabled={busy && !s.busy.google}
            onClick={() => void flow.social('oauth_google')}
          >
            {s.busy.google ? <Spinner /> : <GoogleIcon />}
            <span>{t(register ? 'auth.modal.googleRegister' : 'auth.modal.googleLogin')}</span>
          </button>
        </div>

        <div class="hcy-auth-divider" aria-hidden="true">
          <span>{t('auth.modal.divisor')}</span>
        </div>

        <form ref={formRef} class="hcy-auth-form" onSubmit={onSubmit} noValidate>
          {s.step === 'email' && (
            <div class="hcy-auth-field">
              <label class="hcy-auth-label" for="hcy-auth-email">
                {t('auth.modal.emailLabel')}
              </label>
              <input
                id="hcy-auth-email"
                class="hcy-auth-input"
                name="email"
                type="email"
                autocomplete="email"
                placeholder={t('auth.modal.emailPlaceholder')}
                value={s.email}
                onInput={(e) => flow.setEmail((e.currentTarget as HTMLInputElement).value)}
              />
            </div>
          )}

          {s.step === 'password' && !register && (
            <>
              {passwordField(t('auth.modal.passwordLabel', { email: s.email }), 'current-password')}
              <button
                type="button"
                class="hcy-auth-link hcy-auth-forgot"
                onClick={() => void flow.forgotPassword()}
              >
                {t('auth.modal.olvide')}
              </button>
            </>
          )}

          {s.step === 'password' && register && (
            <>
              {passwordField(t('auth.modal.passCrear', { email: s.email }), 'new-password')}
              {repeatField}
              <div id="clerk-captcha" class="hcy-auth-captcha" />
            </>
          )}

          {s.step === 'verify' && codeField(t('auth.modal.codeLabel', { email: s.email }))}
          {s.step === 'resetCode' && codeField(t('auth.modal.resetCodigo', { email: s.email }))}

          {s.step === 'resetNew' && (
            <>
              {passwordField(t('auth.modal.resetNueva'), 'new-password')}
              {repeatField}
            </>
          )}

          <div class="hcy-auth-messages" aria-live="polite">
            {s.error && (
              <p class="hcy-auth-error" role="alert" data-hcy-auth-error="">
                {show(s.error)}
              </p>
            )}
            {s.notice && !s.error && (
              <p class="hcy-auth-notice" role="status">
                {show(s.notice)}
              </p>
            )}
          </div>

          <button type="submit" class="hcy-auth-submit" aria-busy={s.busy.form} aria-disabled={busy}>
            {s.busy.form ? <Spinner /> : submitLabel}
          </button>

          {s.step !== 'email' && (
            <div class="hcy-auth-foot">
              <button type="button" class="hcy-auth-link" onClick={() => flow.changeEmail()}>
                {t('auth.modal.cambiarEmail')}
              </button>
              {(s.step === 'verify' || s.step === 'resetCode') && (
                <button type="button" class="hcy-auth-link" onClick={() => void flow.resendCode()}>
                  {t('auth.modal.reenviarCodigo')}
                </button>
              )}
            </div>
          )}
        </form>
      </div>
    </div>
  );
}
