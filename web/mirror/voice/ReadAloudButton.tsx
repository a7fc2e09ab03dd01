// The read-aloud button under a reply: listen, tuning in, stop, or listen again when heard on
// this device. Holding it 450 ms lists the voices that already saved this reply (replaying in
// one of them costs nothing). A refusal shows its line for 6 s, or the voice-limit card.
import './voice.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth';
import { getLang, useT } from '../../core/i18n';
import { soundOn, unlock } from '../../core/sensory';
import * as engine from './engine';
import type { LimitKind } from './failures';
import { markHeard, wasHeard } from './heard';
import { useLoading, useVoiceState } from './MiniPlayer';
import { followReading } from './readingHighlight';
import { cleanForSpeech } from './text';
import { VoiceLimitCard } from './VoiceLimitCard';
import { chooseVoice, chosenVoice, VOICES } from './voices';

const HOLD_MS = 450;
const HOLD_SLOP_PX = 28;

/** `shown`: the reply on screen, where the phrase being read is lit. */
export function ReadAloudButton({ reply, shown }: { reply: string; shown?: () => HTMLElement | null }) {
  const t = useT();
  const spoken = cleanForSpeech(reply);
  const { activa } = useVoiceState();
  const loading = useLoading();
  const mine = activa && engine.currentText() === spoken;
  const [heard, setHeard] = useState(() => wasHeard(currentUserId(), spoken));
  const [line, setLine] = useState('');
  const [limit, setLimit] = useState<LimitKind | null>(null);
  const [saved, setSaved] = useState<string[] | null>(null);
  const hold = useRef<{ timer: ReturnType<typeof setTimeout>; x: number; y: number; fired: boolean } | null>(
    null,
  );
  const lineTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => void (lineTimer.current && clearTimeout(lineTimer.current)), []);
  useEffect(() => {
    const el = mine ? shown?.() : null;
    return el ? followReading(el, spoken) : undefined;
  }, [mine, spoken]);

  const play = async (voiceId: string) => {
    engine.stop();
    if (!soundOn()) return;
    unlock();
    setLine('');
    setLimit(null);
    const r = await engine.speak(spoken, { voiceId });
    if (r.estado === 'ok') {
      markHeard(currentUserId(), spoken);
      setHeard(true);
    } else if (r.estado === 'error') {
      if (r.limite) return setLimit(r.limite);
      setLine(r.motivo ?? '');
      if (lineTimer.current) clearTimeout(lineTimer.current);
      lineTimer.current = setTimeout(() => setLine(''), 6000);
    }
  };

  const press = () => {
    if (mine) return engine.stop();
    void play(chosenVoice());
  };

  const down = (e: PointerEvent) => {
    const timer = setTimeout(async () => {
      if (!hold.current) return;
      hold.current.fired = true;
      setSaved(
        await engine.cachedVoices(
          spoken,
          getLang(),
          VOICES.map((v) => v.id),
        ),
      );
    }, HOLD_MS);
    hold.current = { timer, x: e.clientX, y: e.clientY, fired: false };
  };
  const move = (e: PointerEvent) => {
    const h = hold.current;
    if (h && !h.fired && Math.hypot(e.clientX - h.x, e.clientY - h.y) > HOLD_SLOP_PX) {
      clearTimeout(h.timer);
      hold.current = null;
    }
  };
  const up = () => {
    const h = hold.current;
    hold.current = null;
    if (!h) return;
    clearTimeout(h.timer);
    if (!h.fired) press();
  };

  const pick = (id: string) => {
    setSaved(null);
    chooseVoice(id);
    setTimeout(() => void play(id), 260);
  };

  const label = mine
    ? loading > 0
      ? `${t('espejo.voz.sintonizando')} ${loading}%`
      : t('espejo.voz.detener')
    : heard
      ? t('espejo.voz.reEscuchar')
      : t('espejo.voz.escuchar');
  const playingVoice = mine ? chosenVoice() : null;

  return (
    <div class="hcy-voz-leer">
      <button
        type="button"
        class={`hcy-btn hcy-voz-leer__btn${mine ? ' is-on' : ''}`}
        aria-label={!mine && heard ? t('espejo.voz.reEscucharAria') : undefined}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={() => (hold.current = null)}
        onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), press())}
      >
        {label}
      </button>
      {saved && (
        <div class="hcy-voz-guardadas hcy-panel" role="dialog" aria-label={t('espejo.voz.guardadasTitulo')}>
          <p class="hcy-voz-guardadas__title">{t('espejo.voz.guardadasTitulo')}</p>
          <p class="hcy-voz-guardadas__sub">
            {t(saved.length ? 'espejo.voz.guardadasSub' : 'espejo.voz.guardadasVacio')}
          </p>
          {VOICES.filter((v) => saved.includes(v.id)).map((v) => (
            <button key={v.id} type="button" class="hcy-btn hcy-btn--ghost" onClick={() => pick(v.id)}>
              {v.name}
              {playingVoice === v.id && (
                <span class="hcy-voz-guardadas__now"> · {t('espejo.voz.guardadasActual')}</span>
              )}
            </button>
          ))}
        </div>
      )}
      {line && (
        <p class="hcy-voz-leer__line" role="alert">
          {line}
        </p>
      )}
      {limit && <VoiceLimitCard kind={limit} />}
    </div>
  );
}
