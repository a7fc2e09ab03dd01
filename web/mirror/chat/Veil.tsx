// The listening veil of send and listen: it covers the Mirror while the reply is read aloud.
// Holding it 900 ms returns to the conversation; the hint saying so goes after 4 s.
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { haptic } from '../../core/sensory';
import { useEscape } from '../../core/ui/escape';
import { useHold, VEIL_HOLD_MS } from './gestures';

const HINT_MS = 4000;

export function Veil({ onReturn }: { onReturn: () => void }) {
  const t = useT();
  const [hint, setHint] = useState(true);
  useEffect(() => {
    const timer = setTimeout(() => setHint(false), HINT_MS);
    return () => clearTimeout(timer);
  }, []);
  const hold = useHold(VEIL_HOLD_MS, () => {
    haptic('medium');
    onReturn();
  });
  useEscape(onReturn);
  return (
    <div
      class="ec-veil"
      role="dialog"
      aria-label={t('espejo.velo.aria')}
      data-testid="espejo-velo"
      {...hold.handlers}
    >
      <div class="ec-orb ec-veil__orb" aria-hidden="true" />
      <p class={`ec-veil__hint${hint ? '' : ' is-gone'}`}>{t('espejo.velo.hint')}</p>
    </div>
  );
}
