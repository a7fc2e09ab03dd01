// The seal button: hold it for two seconds. Letting go early winds it back; holding again
// resumes from where the wind-back has got to.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import type { CueHandle } from '../../core/sensory';
import { holdGesture } from '../../core/ui/holdGesture';
import { longCue, vibrate } from '../feedback';
import { HOLD_MARKS, HoldMachine } from './holdMachine';

export const SEAL_AFTER_MS = 540;

export function HoldSeal({ narrow, onSealed }: { narrow: boolean; onSealed: () => void }) {
  const t = useT();
  const machine = useRef(new HoldMachine());
  const [progress, setProgress] = useState(0);
  const [holding, setHolding] = useState(false);
  const [locked, setLocked] = useState(false);
  const frame = useRef(0);
  const sound = useRef<CueHandle | null>(null);
  const lastProgress = useRef(0);
  const sealTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      sound.current?.cancel();
      if (sealTimer.current) clearTimeout(sealTimer.current);
    },
    [],
  );

  function loop(): void {
    const now = performance.now();
    const m = machine.current;
    const completed = m.tick(now);
    const p = m.progress(now);
    if (m.holding) for (const mark of HOLD_MARKS) if (lastProgress.current < mark && p >= mark) vibrate(8);
    lastProgress.current = p;
    setProgress(p);
    if (completed) {
      finish();
      return;
    }
    if (m.holding || p > 0) frame.current = requestAnimationFrame(loop);
  }

  function finish(): void {
    setHolding(false);
    setLocked(true);
    setProgress(1);
    sound.current?.cancel(260);
    sound.current = null;
    vibrate(30);
    setTimeout(() => vibrate([18, 40, 28]), 60);
    sealTimer.current = setTimeout(onSealed, SEAL_AFTER_MS);
  }

  function press(): void {
    const m = machine.current;
    if (m.done || m.holding) return;
    m.press(performance.now());
    lastProgress.current = m.progress(performance.now());
    setHolding(true);
    vibrate(12);
    sound.current?.cancel(60);
    sound.current = longCue('carga');
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(loop);
  }

  function release(): void {
    const m = machine.current;
    if (!m.holding) return;
    m.release(performance.now());
    if (m.done) {
      finish();
      return;
    }
    setHolding(false);
    sound.current?.cancel();
    sound.current = null;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(loop);
  }

  const label = locked ? t('radar.sellar.codigoSellado') : holding ? t('radar.sellar.transmitiendo') : null;
  const circumference = 2 * Math.PI * 54;

  return (
    <button
      type="button"
      class={`rd-seal${holding ? ' is-holding' : ''}${locked ? ' is-locked' : ''}`}
      aria-label={t('radar.sellar.aria')}
      data-testid="rd-seal"
      data-progress={progress.toFixed(2)}
      disabled={locked}
      {...holdGesture(press, release)}
    >
      <svg class="rd-seal__ring" viewBox="0 0 120 120" aria-hidden="true">
        <circle class="rd-seal__track" cx="60" cy="60" r="54" />
        <circle
          class="rd-seal__fill"
          cx="60"
          cy="60"
          r="54"
          style={{ strokeDasharray: circumference, strokeDashoffset: circumference * (1 - progress) }}
        />
      </svg>
      <span class="rd-seal__core" aria-hidden="true" />
      <span class="rd-seal__label">
        {label ??
          (narrow ? (
            <>
              {t('radar.sellar.mantenL1')}
              <br />
              {t('radar.sellar.mantenL2')}
            </>
          ) : (
            t('radar.sellar.manten')
          ))}
      </span>
    </button>
  );
}
