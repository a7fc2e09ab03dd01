// The field-ready notice: once per member and last cycle, 900 ms after the seven-day rest
// ends, with two facts revealed in turn above a hexagon scan. It is drawn over the whole app,
// whatever tab is showing, and counts as shown only once the window is in sight.
import './fieldReady.css';
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { lsGet, lsSet } from '../../core/storage';
import { BodyPortal } from '../../core/ui';
import { useEscape } from '../../core/ui/escape';

export const SHOW_DELAY_MS = 900;
export const FACT_TIMES_MS = [560, 1120] as const;

export const fieldReadyKey = (memberId: string, lastCycleTs: number): string =>
  `hcy-campo-listo-${memberId}-${lastCycleTs}`;

export interface FieldReadyNoticeProps {
  memberId: string | null;
  ready: boolean;
  lastCycleTs: number | null;
  /** Close and show the Radar tab. */
  onScan: () => void;
}

const inSight = (): boolean => document.visibilityState !== 'hidden';

export function FieldReadyNotice({ memberId, ready, lastCycleTs, onScan }: FieldReadyNoticeProps) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!ready || !memberId || lastCycleTs === null) return;
    const key = fieldReadyKey(memberId, lastCycleTs);
    if (lsGet(key) === '1') return;
    const show = () => {
      if (!inSight() || lsGet(key) === '1') return;
      document.removeEventListener('visibilitychange', show);
      lsSet(key, '1');
      setOpen(true);
    };
    const id = window.setTimeout(() => {
      if (inSight()) show();
      else document.addEventListener('visibilitychange', show);
    }, SHOW_DELAY_MS);
    return () => {
      clearTimeout(id);
      document.removeEventListener('visibilitychange', show);
    };
  }, [ready, memberId, lastCycleTs]);
  // The notice is the member's: it goes with them when they sign out.
  useEffect(() => setOpen(false), [memberId]);

  if (!open) return null;
  return (
    <BodyPortal>
      <FieldReadyCard
        onClose={() => setOpen(false)}
        onScan={() => {
          setOpen(false);
          onScan();
        }}
      />
    </BodyPortal>
  );
}

export function FieldReadyCard({ onClose, onScan }: { onClose: () => void; onScan: () => void }) {
  const t = useT();
  const [facts, setFacts] = useState(0);
  useEscape(onClose);
  useEffect(() => {
    const ids = FACT_TIMES_MS.map((at, i) => window.setTimeout(() => setFacts(i + 1), at));
    return () => ids.forEach((id) => clearTimeout(id));
  }, []);
  return (
    <div class="fr" role="presentation" onClick={onClose} data-testid="field-ready">
      <div
        class="fr-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="fr-title"
        onClick={(e) => e.stopPropagation()}
      >
        <svg class="fr-scan" viewBox="0 0 120 120" aria-hidden="true">
          <path class="fr-scan__hex" d="M60 8l45 26v52l-45 26-45-26V34z" />
          <path class="fr-scan__hex fr-scan__hex--inner" d="M60 30l26 15v30l-26 15-26-15V45z" />
          <line class="fr-scan__beam" x1="15" y1="60" x2="105" y2="60" />
        </svg>
        <p class="fr-eyebrow">{t('radar.listo.eyebrow')}</p>
        <h2 id="fr-title" class="fr-title">
          {t('radar.listo.titulo')}
        </h2>
        <p class="fr-sub">{t('radar.listo.sub')}</p>
        <ul class="fr-facts">
          <li class={facts >= 1 ? 'is-in' : ''}>
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <path d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z" />
            </svg>
            <div>
              <strong>{t('radar.listo.dato1.titulo')}</strong>
              <span>{t('radar.listo.dato1.cuerpo')}</span>
            </div>
          </li>
          <li class={facts >= 2 ? 'is-in' : ''}>
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <circle cx="12" cy="12" r="8.5" />
              <path d="M12 7.5V12l3 2" />
            </svg>
            <div>
              <strong>{t('radar.listo.dato2.titulo')}</strong>
              <span>{t('radar.listo.dato2.cuerpo')}</span>
            </div>
          </li>
        </ul>
        <div class="fr-actions">
          <button type="button" class="fr-btn fr-btn--primary" onClick={onScan} autoFocus>
            {t('radar.listo.cta')}
          </button>
          <button type="button" class="fr-btn" onClick={onClose}>
            {t('radar.listo.despues')}
          </button>
        </div>
      </div>
    </div>
  );
}
