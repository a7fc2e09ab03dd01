// The 3.5-second processing sequence between sealing a probe and revealing its score.
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { cue, prefersReducedMotion, vibrate } from '../feedback';
import { useSchedule, useTween } from './anim';

export const PROCESSING_MS = 3500;
const MESSAGES = 6;

export function Processing({ onDone }: { onDone: () => void }) {
  const t = useT();
  const reduced = prefersReducedMotion();
  const [step, setStep] = useState(0);

  useEffect(() => {
    cue('medicion');
    const every = PROCESSING_MS / MESSAGES;
    const timer = setInterval(() => setStep((s) => Math.min(MESSAGES - 1, s + 1)), every);
    return () => clearInterval(timer);
  }, []);

  useSchedule([
    [250, () => vibrate(10)],
    [2000, () => vibrate([6, 40, 14])],
    [3200, () => vibrate(10)],
    [PROCESSING_MS, onDone],
  ]);

  const hz = useTween(reduced ? 396 : 0, reduced ? 440 : 428, reduced ? 1200 : 2050);
  const coherence = useTween(0, 4.4, 2050);
  const flow = useTween(0, 74, 2050);

  return (
    <div class="rd-proc" role="status" aria-live="polite" data-testid="rd-processing">
      <div class="rd-proc__ring">
        <svg viewBox="0 0 200 200" aria-hidden="true">
          <circle class="rd-proc__track" cx="100" cy="100" r="88" />
          <circle
            class="rd-proc__fill"
            cx="100"
            cy="100"
            r="88"
            pathLength={1}
            style={{ animationDuration: `${PROCESSING_MS}ms` }}
          />
          <circle class="rd-proc__orbit" cx="100" cy="100" r="70" />
        </svg>
        <span class="rd-proc__hz">
          {Math.round(hz)}
          <small>Hz</small>
        </span>
      </div>
      <p class="rd-proc__msg" key={step}>
        {t(`shared.proc.${step as 0 | 1 | 2 | 3 | 4 | 5}`)}
      </p>
      {!reduced && (
        <div class="rd-proc__readouts" aria-hidden="true">
          <span>
            <b>{coherence.toFixed(1)}</b>
            <small>Φ</small>
          </span>
          <span>
            <b>{Math.round(flow)}%</b>
            <small>Σ</small>
          </span>
        </div>
      )}
    </div>
  );
}
