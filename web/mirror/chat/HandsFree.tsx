// Hands-free presence (only where the page has speech recognition): the microphone button turns
// listening on or off and remembers it; remembered on, listening starts by itself once per
// reveal. What was heard shows for a moment; a continue word turns the page.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { lsGet, lsSet } from '../../core/storage';
import { startPhraseListener, type PhraseListener } from '../voice/phraseListener';
import { ContinueGate, heardTail } from './handsFree';

const KEY = 'hcy-espejo-pres-escucha';
const HEARD_MS = 3600;
/** Recogniser errors that mean it is down; the rest (no-speech, aborted…) pass. */
const DOWN = new Set(['network', 'audio-capture', 'start']);

type Mic = { state: 'idle' | 'asking' | 'on' | 'down' } | { state: 'blocked'; reason: string };

export function HandsFree({ onContinue }: { onContinue: () => void }) {
  const t = useT();
  const [mic, setMic] = useState<Mic>({ state: 'idle' });
  const [heard, setHeard] = useState('');
  const listener = useRef<PhraseListener | null>(null);
  const live = useRef(true);
  const heardTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const advance = useRef(onContinue);
  advance.current = onContinue;

  const stop = () => {
    listener.current?.stop();
    listener.current = null;
  };
  const start = async () => {
    setMic({ state: 'asking' });
    const gate = new ContinueGate();
    const down = () => {
      stop();
      if (live.current) setMic({ state: 'down' });
    };
    const l = await startPhraseListener({
      onHeard: (text) => {
        setHeard(text);
        if (heardTimer.current) clearTimeout(heardTimer.current);
        heardTimer.current = setTimeout(() => setHeard(''), HEARD_MS);
      },
      onMerged: (text) => {
        if (gate.heard(text)) advance.current();
      },
      onBlocked: (reason) => {
        stop();
        if (live.current) setMic({ state: 'blocked', reason });
      },
      onReason: (code) => DOWN.has(code) && down(),
    });
    if (!live.current) return l?.stop();
    if (!l) {
      // Refused already reported itself as blocked.
      setMic((m) => (m.state === 'asking' ? { state: 'down' } : m));
      return;
    }
    if (!l.alive()) return;
    listener.current = l;
    setMic({ state: 'on' });
  };

  useEffect(() => {
    live.current = true;
    if (lsGet(KEY) === '1') void start();
    return () => {
      live.current = false;
      stop();
      if (heardTimer.current) clearTimeout(heardTimer.current);
    };
  }, []);

  const toggle = () => {
    const on = mic.state === 'idle' || mic.state === 'down' || mic.state === 'blocked';
    lsSet(KEY, on ? '1' : '0');
    if (on) void start();
    else {
      stop();
      setMic({ state: 'idle' });
    }
  };

  const line =
    mic.state === 'asking'
      ? t('espejo.pres.pidiendoMic')
      : mic.state === 'on'
        ? t('espejo.pres.escuchando')
        : mic.state === 'blocked'
          ? t('espejo.pres.micBloqueado', { motivo: mic.reason })
          : mic.state === 'down'
            ? t('espejo.pres.vozCaida')
            : t('espejo.pres.manosLibres');
  return (
    <div class="ec-handsfree" onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
      <button
        type="button"
        class={`ec-round ec-handsfree__mic${mic.state === 'on' ? ' is-on' : ''}`}
        aria-pressed={mic.state === 'on' || mic.state === 'asking'}
        aria-label={t('espejo.pres.manosLibres')}
        data-mic={mic.state}
        onClick={toggle}
      >
        <svg viewBox="0 0 24 24" aria-hidden="true">
          <rect x="9" y="3" width="6" height="11" rx="3" />
          <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
        </svg>
      </button>
      <p class="ec-handsfree__state" role="status">
        {line}
      </p>
      {heard && (
        <p class="ec-handsfree__heard">
          {t('espejo.pres.oyendo')}: {heardTail(heard)}
        </p>
      )}
    </div>
  );
}
