// Presence mode's overlay: the orb breathing while the reply is awaited, then the reply page by
// page (a tap, a click or Space turns the page), ending with its call to action or "tap to
// integrate". A replay of a reply on screen shows no call to action.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { emit } from '../../core/events';
import { useT } from '../../core/i18n';
import { feedback, haptic } from '../../core/sensory';
import { useEscape } from '../../core/ui/escape';
import { pagesOf, type CallToAction } from './presence';
import { replyLines } from './text';

const INTEGRATE_MS = 460;
const CLOSE_MS = 300;

export type Ceremony = { state: 'waiting' } | { state: 'reveal'; text: string; cta: CallToAction | null };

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

export function Presence({
  ceremony,
  onClose,
  onAnswer,
}: {
  ceremony: Ceremony;
  onClose: () => void;
  onAnswer: (cta: CallToAction) => void;
}) {
  const t = useT();
  const wide = typeof window !== 'undefined' && window.innerWidth >= 900;
  const reveal = ceremony.state === 'reveal' ? ceremony : null;
  const pages = useMemo(() => (reveal ? pagesWithCta(reveal.text, reveal.cta, wide) : []), [reveal?.text]);
  const [page, setPage] = useState(0);
  const closing = useRef(false);
  useEffect(() => setPage(0), [reveal?.text]);
  useEffect(() => {
    emit('hcy-capa-presencia', { on: true, fuente: 'presencia' });
    return () => emit('hcy-capa-presencia', { on: false, fuente: 'presencia' });
  }, []);
  const leave = (ms: number) => {
    if (closing.current) return;
    closing.current = true;
    setTimeout(onClose, ms);
  };
  useEscape(() => leave(0));

  const last = page >= pages.length - 1;
  const advance = () => {
    if (!reveal) return;
    if (!last) {
      feedback('avance');
      haptic('light');
      setPage((p) => p + 1);
      return;
    }
    feedback('toque');
    haptic('medium');
    leave(INTEGRATE_MS);
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== ' ' || (e.target as HTMLElement | null)?.tagName === 'TEXTAREA') return;
      e.preventDefault();
      advance();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  return (
    <div
      class="ec-presence"
      role="dialog"
      aria-label={t('espejo.pres.modoAria')}
      data-testid="espejo-presencia"
      onClick={advance}
    >
      <button
        type="button"
        class="ec-presence__close"
        aria-label={t('espejo.pres.cerrarAria')}
        onClick={(e) => {
          e.stopPropagation();
          leave(CLOSE_MS);
        }}
      >
        ✕
      </button>
      {!reveal ? (
        <div class="ec-presence__waiting">
          <div class="ec-orb" aria-hidden="true" />
          <p>{t('espejo.pres.reflejando')}</p>
        </div>
      ) : (
        <div class="ec-presence__page" key={page}>
          {replyLines(pages[page] ?? '').map((spans, i) => (
            <p key={i}>{spans.map((s) => (s.bold ? <strong>{s.text}</strong> : s.text))}</p>
          ))}
          {last && reveal.cta && (
            <button
              type="button"
              class="ec-presence__cta"
              onClick={(e) => {
                e.stopPropagation();
                onAnswer(reveal.cta!);
              }}
            >
              <span>{t(reveal.cta.open ? 'espejo.pres.responder' : 'espejo.pres.seguir')}</span>
              <em>{reveal.cta.question}</em>
            </button>
          )}
          <p class="ec-presence__hint">{t(last ? 'espejo.pres.integrar' : 'espejo.pres.continuar')}</p>
        </div>
      )}
    </div>
  );
}
