// The streak ceremony, a layer of the application (not of the streaks layer), loaded by the
// first `hcy-racha-celebrar`: the voice node sends it after creating or restarting a counter,
// and leaves the same detail in `__hcyPendingRachaCelebrar` in case this is not mounted yet.
import './celebration.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { emit, on, type HcyEventMap } from '../../core/events';
import { takePending } from '../../core/handover';
import { localeTag, useT } from '../../core/i18n';
import type { WokenProps } from '../../core/loader';
import { feedback } from '../../core/sensory';
import { liveClock, shortDisplay, bigDisplay, startStamp } from './display';
import { isoMs } from './model';

export type CelebrationDetail = HcyEventMap['hcy-racha-celebrar'];

export const CLOSE_AFTER_MS = { creada: 7000, reiniciada: 8600 } as const;
export const PREV_SHOWN_MS = 1600;
export const CELEBRATION_Z = 1270;

/** A detail from the wire, or null when it cannot be shown. */
export function readCelebration(raw: unknown): CelebrationDetail | null {
  if (!raw || typeof raw !== 'object') return null;
  const o = raw as Record<string, unknown>;
  if (o.kind !== 'creada' && o.kind !== 'reiniciada') return null;
  const prev = Number(o.prevSecs);
  return {
    kind: o.kind,
    title: typeof o.title === 'string' ? o.title : '',
    startedIso: typeof o.startedIso === 'string' ? o.startedIso : new Date().toISOString(),
    prevSecs: Number.isFinite(prev) && prev > 0 ? Math.floor(prev) : 0,
  };
}

function Star() {
  return (
    <svg class="rcb-star" viewBox="0 0 120 120" aria-hidden="true">
      <defs>
        <radialGradient id="rcb-star-core">
          <stop offset="0%" stop-color="#FFFFFF" />
          <stop offset="40%" stop-color="#BDF8FF" />
          <stop offset="100%" stop-color="#00E5FF" stop-opacity="0" />
        </radialGradient>
      </defs>
      <circle cx="60" cy="60" r="44" fill="url(#rcb-star-core)" opacity="0.35" />
      <path
        d="M60 6 C63 44 76 57 114 60 C76 63 63 76 60 114 C57 76 44 63 6 60 C44 57 57 44 60 6 Z"
        fill="#E9FDFF"
      />
      <path
        d="M60 30 C61.5 52 68 58.5 90 60 C68 61.5 61.5 68 60 90 C58.5 68 52 61.5 30 60 C52 58.5 58.5 52 60 30 Z"
        fill="#FFFFFF"
      />
    </svg>
  );
}

function Created({ detail, t }: { detail: CelebrationDetail; t: ReturnType<typeof useT> }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const start = isoMs(detail.startedIso);
  const secs = Number.isFinite(start) ? Math.max(0, Math.floor((now - start) / 1000)) : 0;
  return (
    <div class="rcb-facts">
      <div class="rcb-fact">
        <span class="rcb-fact__label">{t('rachas.voz.comenzo')}</span>
        <span class="rcb-fact__value hcy-num">{startStamp(start, localeTag())}</span>
      </div>
      <div class="rcb-fact">
        <span class="rcb-fact__label">{t('rachas.voz.llevas')}</span>
        <span class="rcb-fact__value rcb-fact__value--live hcy-num" data-testid="rcb-llevas">
          {liveClock(secs, t)}
        </span>
      </div>
    </div>
  );
}

function Restarted({ detail, t }: { detail: CelebrationDetail; t: ReturnType<typeof useT> }) {
  const [zero, setZero] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => {
      setZero(true);
      feedback('avance');
      feedback('pulso', { sound: false });
    }, PREV_SHOWN_MS);
    return () => clearTimeout(timer);
  }, []);
  const prev = bigDisplay(detail.prevSecs, t);
  return (
    <div class={`rcb-reset${zero ? ' is-zero' : ''}`}>
      <div class="rcb-reset__count" aria-live="polite">
        {zero ? (
          <span class="rcb-reset__value hcy-num" key="zero">
            0
          </span>
        ) : (
          <span class="rcb-reset__value hcy-num" key="prev">
            {prev.value}
            <span class="rcb-reset__unit">{prev.unit}</span>
          </span>
        )}
      </div>
      {zero && (
        <div class="rcb-reset__after">
          <p class="rcb-reset__zero">{t('rachas.voz.aCero')}</p>
          {detail.prevSecs > 0 && (
            <p class="rcb-reset__record">
              {t('rachas.voz.recordConservado')} · {shortDisplay(detail.prevSecs, t)}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

/** Always mounted by the application; shows nothing until a ceremony is asked for. */
export function StreakCelebration({ woken }: WokenProps) {
  const t = useT();
  const [detail, setDetail] = useState<(CelebrationDetail & { key: number }) | null>(null);
  const seq = useRef(0);

  useEffect(() => {
    const show = (raw: unknown): void => {
      const d = readCelebration(raw);
      if (!d) return;
      seq.current += 1;
      setDetail({ ...d, key: seq.current });
    };
    // A request left before this mounted, or the event that loaded it.
    const pending = takePending('__hcyPendingRachaCelebrar') ?? woken?.detail;
    if (pending) show(pending);
    const close = () => setDetail(null);
    const offs = [
      on('hcy-racha-celebrar', (d) => {
        // The slot holds the same request: clear it so it is honoured once.
        const slot = takePending('__hcyPendingRachaCelebrar');
        show(d ?? slot);
      }),
      on('hcy-goto-tab', close),
      on('hcy-abrir-acceso', close),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  const open = detail !== null;
  useEffect(() => {
    if (!detail) return;
    feedback(detail.kind === 'creada' ? 'revelacion' : 'pulso');
    const timer = setTimeout(() => setDetail(null), CLOSE_AFTER_MS[detail.kind]);
    return () => clearTimeout(timer);
  }, [detail?.key]);

  useEffect(() => {
    if (!open) return;
    emit('hcy-overlay-open');
    return () => emit('hcy-overlay-close');
  }, [open]);

  if (!detail) return null;
  const created = detail.kind === 'creada';
  return (
    <div
      class={`rcb${created ? ' rcb--creada' : ' rcb--reiniciada'}`}
      style={{ zIndex: CELEBRATION_Z }}
      role="dialog"
      aria-modal="true"
      aria-label={t(created ? 'rachas.voz.selladaEyebrow' : 'rachas.voz.reiniciadaEyebrow')}
      data-testid="racha-celebracion"
      key={detail.key}
      onClick={() => setDetail(null)}
    >
      <div class="rcb-rays" aria-hidden="true" />
      <div class="rcb-body">
        <Star />
        <p class="rcb-eyebrow">{t(created ? 'rachas.voz.selladaEyebrow' : 'rachas.voz.reiniciadaEyebrow')}</p>
        <h2 class="rcb-title">{detail.title}</h2>
        {created ? <Created detail={detail} t={t} /> : <Restarted detail={detail} t={t} />}
        <button
          type="button"
          class="hcy-btn rcb-continue"
          onClick={(e) => {
            e.stopPropagation();
            setDetail(null);
          }}
        >
          {t('rachas.voz.continuar')}
        </button>
      </div>
    </div>
  );
}

export default StreakCelebration;
