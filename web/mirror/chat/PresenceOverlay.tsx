// Presence mode's overlay: the orb breathing while the reply is awaited, then the reply page by
// page (a tap, a click or Space turns the page; a 550 ms hold shows it all), ending with its call
// to action or "tap to integrate". A reply read aloud turns its pages with the voice, and a tap
// pauses or resumes it. A replay of a reply on screen shows no call to action.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { emit } from '../../core/events';
import { useT } from '../../core/i18n';
import { feedback, haptic } from '../../core/sensory';
import { useEscape } from '../../core/ui/escape';
import * as voice from '../voice/engine';
import { recognitionAvailable } from '../../core/speech/recognition';
import { cleanForSpeech } from '../voice/text';
import { READER_HOLD_MS, useHold } from './gestures';
import { HandsFree } from './HandsFree';
import { pagesOf, type CallToAction } from './presence';
import { replyLines } from './text';
import { useVoicePages } from './voicePages';

const INTEGRATE_MS = 460;
const CLOSE_MS = 300;
const NOTE_MS = 7500;

export type Ceremony =
  | { state: 'waiting' }
  | {
      state: 'reveal';
      text: string;
      cta: CallToAction | null;
      /** The voice reads the reply and the pages follow it. */
      voice?: boolean;
      /** A line shown 7.5 s (the voice unavailable, the image-mode note). */
      note?: string;
      /** A reply on screen shown again: no call to action, no reply field. */
      replay?: boolean;
    };

/** The pages, with the page holding the call to action merged with every later one. */
function pagesWithCta(text: string, cta: CallToAction | null, wide: boolean): string[] {
  const pages = pagesOf(text, wide);
  if (!cta) return pages;
  let seen = 0;
  for (let i = 0; i < pages.length; i++) {
    const start = text.indexOf(pages[i]!.slice(0, 40), seen);
    if (start >= 0) seen = start;
    const next = i + 1 < pages.length ? text.indexOf(pages[i + 1]!.slice(0, 40), seen + 1) : text.length;
    if (cta.at >= seen && cta.at < (next < 0 ? text.length : next) && i < pages.length - 1)
      return [...pages.slice(0, i), pages.slice(i).join('\n\n')];
  }
  return pages;
}

/** A control inside the reader: its press is neither the reader's tap nor its hold. */
function own(run: () => void) {
  return {
    onPointerDown: (e: Event) => e.stopPropagation(),
    onClick: (e: Event) => {
      e.stopPropagation();
      run();
    },
  };
}

export function Presence({
  ceremony,
  onClose,
  onAnswer,
  onReply,
}: {
  ceremony: Ceremony;
  onClose: () => void;
  onAnswer: (cta: CallToAction) => void;
  /** A message written in the overlay's reply field. */
  onReply: (text: string) => void;
}) {
  const t = useT();
  const wide = typeof window !== 'undefined' && window.innerWidth >= 900;
  const reveal = ceremony.state === 'reveal' ? ceremony : null;
  const pages = useMemo(() => (reveal ? pagesWithCta(reveal.text, reveal.cta, wide) : []), [reveal?.text]);
  const spoken = useMemo(() => (reveal?.voice ? cleanForSpeech(reveal.text) : ''), [reveal?.text]);
  const [page, setPage] = useState(0);
  const [all, setAll] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [answering, setAnswering] = useState(false);
  const [draft, setDraft] = useState('');
  const closing = useRef(false);
  // Each reveal starts on its first page, with no reply being written.
  useEffect(() => {
    setPage(0);
    setAll(false);
    setAnswering(false);
    setDraft('');
  }, [reveal?.text]);
  useEffect(() => {
    if (!reveal?.note) return;
    setNote(reveal.note);
    const timer = setTimeout(() => setNote(null), NOTE_MS);
    return () => clearTimeout(timer);
  }, [reveal?.note]);
  useEffect(() => {
    emit('hcy-capa-presencia', { on: true, fuente: 'presencia' });
    return () => emit('hcy-capa-presencia', { on: false, fuente: 'presencia' });
  }, []);
  const voicePhase = useVoicePages(!!reveal?.voice, spoken, pages, (p) => setPage((now) => Math.max(now, p)));
  useEffect(() => {
    if (voicePhase === 'ended') setPage(pages.length - 1);
  }, [voicePhase]);
  const leave = (ms: number) => {
    if (closing.current) return;
    closing.current = true;
    voice.stop();
    setTimeout(onClose, ms);
  };
  useEscape(() => (answering ? setAnswering(false) : leave(0)));
  const reply = () => {
    if (!draft.trim()) return;
    voice.stop();
    onReply(draft);
  };

  const last = all || page >= pages.length - 1;
  const integrate = () => {
    feedback('toque');
    haptic('medium');
    leave(INTEGRATE_MS);
  };
  const turnPage = () => {
    if (!reveal || last) return;
    feedback('avance');
    haptic('light');
    setPage((p) => p + 1);
  };
  const tap = () => {
    if (!reveal) return;
    if (voicePhase === 'reading' || voicePhase === 'paused') {
      haptic('light');
      if (voicePhase === 'reading') voice.pause();
      else voice.resume();
      return;
    }
    if (voicePhase === 'ended' || last) integrate();
    else turnPage();
  };
  const hold = useHold(READER_HOLD_MS, () => {
    if (reveal) setAll(true);
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== ' ' || (e.target as HTMLElement | null)?.tagName === 'TEXTAREA') return;
      e.preventDefault();
      tap();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const shown = all ? pages.join('\n\n') : (pages[page] ?? '');
  const voiceLine =
    voicePhase === 'slow'
      ? t('espejo.presVoz.sinSync')
      : voicePhase === 'gaveUp'
        ? t('espejo.presVoz.tardo')
        : voicePhase === 'reading'
          ? t('espejo.presVoz.hintPausa')
          : null;
  const hint =
    voicePhase === 'reading' || voicePhase === 'paused'
      ? null
      : t(last || voicePhase === 'ended' ? 'espejo.pres.integrar' : 'espejo.pres.continuar');

  return (
    <div
      class="ec-presence"
      role="dialog"
      aria-label={t('espejo.pres.modoAria')}
      data-testid="espejo-presencia"
      onClick={() => !hold.consumed() && tap()}
      {...hold.handlers}
    >
      <button
        type="button"
        class="ec-presence__close"
        aria-label={t('espejo.pres.cerrarAria')}
        {...own(() => leave(CLOSE_MS))}
      >
        ✕
      </button>
      {!reveal ? (
        <div class="ec-presence__waiting">
          <div class="ec-orb" aria-hidden="true" />
          <p>{t('espejo.pres.reflejando')}</p>
        </div>
      ) : (
        <div class={`ec-presence__page${all ? ' is-all' : ''}`} key={all ? 'all' : page}>
          {replyLines(shown).map((spans, i) => (
            <p key={i}>{spans.map((s) => (s.bold ? <strong>{s.text}</strong> : s.text))}</p>
          ))}
          {last && reveal.cta && (
            <button
              type="button"
              class="ec-presence__cta"
              {...own(() => {
                voice.stop();
                onAnswer(reveal.cta!);
              })}
            >
              <span>{t(reveal.cta.open ? 'espejo.pres.responder' : 'espejo.pres.seguir')}</span>
              <em>{reveal.cta.question}</em>
            </button>
          )}
          {last && !reveal.replay && !answering && (
            <button type="button" class="ec-presence__answer" {...own(() => setAnswering(true))}>
              {t('espejo.pres.responderAqui')}
            </button>
          )}
          {answering && (
            <div
              class="ec-presence__field"
              onClick={(e) => e.stopPropagation()}
              onPointerDown={(e) => e.stopPropagation()}
            >
              <textarea
                rows={3}
                value={draft}
                autoFocus
                placeholder={t('espejo.pres.escribePh')}
                aria-label={t('espejo.pres.escribePh')}
                onInput={(e) => setDraft((e.currentTarget as HTMLTextAreaElement).value)}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter' || !(e.metaKey || e.ctrlKey)) return;
                  e.preventDefault();
                  reply();
                }}
              />
              <p class="ec-presence__fieldHint">
                {t(
                  /Mac|iPhone|iPad/.test(navigator.platform)
                    ? 'espejo.pres.enviarHint'
                    : 'espejo.pres.enviarHintWin',
                )}
              </p>
            </div>
          )}
          {voicePhase === 'paused' && (
            <div class="ec-presence__paused">
              <button type="button" class="ec-btn" {...own(() => voice.resume())}>
                {t('espejo.presVoz.reanudar')}
              </button>
              <button type="button" class="ec-btn" {...own(() => integrate())}>
                {t('espejo.presVoz.integrar')}
              </button>
            </div>
          )}
          {voiceLine && <p class="ec-presence__voice">{voiceLine}</p>}
          {hint && <p class="ec-presence__hint">{hint}</p>}
        </div>
      )}
      {note && (
        <p class="ec-presence__note" role="status">
          {note}
        </p>
      )}
      {reveal && recognitionAvailable() && <HandsFree key={reveal.text} onContinue={turnPage} />}
    </div>
  );
}
