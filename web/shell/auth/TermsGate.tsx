// The terms gate: over everything until the terms are accepted once on this device.
import '@fontsource/inter/100.css';
import '@fontsource/inter/200.css';
import '@fontsource/inter/300.css';
import '@fontsource/inter/400.css';
import './auth.css';
import { useCallback, useState } from 'preact/hooks';
import { settings } from '../../core/config';
import { emit } from '../../core/events';
import { getLang, setLang, useT, type Lang } from '../../core/i18n';
import { lazy, LazyLayer } from '../../core/loader';
import { feedback, haptic } from '../../core/sensory';
import { lsGet, lsSet } from '../../core/storage';
import { Sigil } from '../icons';

export const TERMS_KEY = 'hcy_terms_accepted';
export const TERMS_GATE_LEVEL = 2147483600;
const LEAVE_MS = 450;
// The medical notice and its texts load when it is first opened, not with the first screen.
const MEDICAL_NOTICE = lazy(
  'aviso-medico',
  () => import('./medical/MedicalNotice').then((m) => m.MedicalNotice),
  () => import('./medical/texts'),
);

export function termsAccepted(): boolean {
  return lsGet(TERMS_KEY) === '1';
}

function cue(run: () => void): void {
  try {
    run();
  } catch {
    /* feedback is optional */
  }
}

export function TermsGate() {
  const t = useT();
  const [state, setState] = useState<'shown' | 'leaving' | 'gone'>(() =>
    termsAccepted() ? 'gone' : 'shown',
  );
  const [notice, setNotice] = useState(false);
  const closeNotice = useCallback(() => setNotice(false), []);
  const lang = getLang();

  if (state === 'gone') return null;

  const choose = (next: Lang) => {
    cue(() => feedback('toque'));
    setLang(next);
  };

  const accept = () => {
    if (state !== 'shown') return;
    cue(() => feedback('avance', { haptic: false }));
    cue(() => haptic('medium'));
    lsSet(TERMS_KEY, '1');
    emit('hcy-terms-accepted');
    setState('leaving');
    setTimeout(() => setState('gone'), LEAVE_MS);
  };

  return (
    <div
      class={`hcy-terms${state === 'leaving' ? ' is-leaving' : ''}`}
      style={{ zIndex: TERMS_GATE_LEVEL }}
      data-hcy-terms-gate=""
      role="dialog"
      aria-modal="true"
      aria-labelledby="hcy-terms-name"
    >
      <div class="hcy-terms-stars" aria-hidden="true" />
      <div class="hcy-terms-lang" role="group">
        <button type="button" lang="es" aria-pressed={lang === 'es'} onClick={() => choose('es')}>
          {t('auth.terminos.espanol')}
        </button>
        <button type="button" lang="en" aria-pressed={lang === 'en'} onClick={() => choose('en')}>
          {t('auth.terminos.english')}
        </button>
      </div>

      <div class="hcy-terms-main">
        <div class="hcy-terms-mark" role="img" aria-label={t('auth.terminos.marcaAria')}>
          <Sigil size={132} ring />
        </div>
        <h1 id="hcy-terms-name" class="hcy-terms-name">
          {t('shell.onboarding.appNombre')}
        </h1>
        <p class="hcy-terms-sub">{t('shell.onboarding.subtitulo')}</p>
        <button type="button" class="hcy-terms-accept" onClick={accept}>
          {t('shell.onboarding.aceptar')}
        </button>
      </div>

      <p class="hcy-terms-legal" lang="es">
        {t('auth.terminos.legalInicio')}{' '}
        <a href={settings.TERMS_URL} target="_blank" rel="noopener noreferrer">
          {t('auth.terminos.servicio')}
        </a>
        {t('auth.terminos.la')}{' '}
        <a href={settings.PRIVACY_URL} target="_blank" rel="noopener noreferrer">
          {t('auth.terminos.privacidad')}
        </a>
        {t('auth.terminos.el')}{' '}
        <button type="button" onClick={() => setNotice(true)}>
          {t('auth.terminos.aviso')}
        </button>
        {t('auth.terminos.legalFin')}
      </p>

      {notice && <LazyLayer of={MEDICAL_NOTICE} onClose={closeNotice} />}
    </div>
  );
}
