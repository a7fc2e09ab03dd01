// The Mirror overlay: header, the conversation with its streaming reply, the composer, and the
// layers over it (drawer, usage view, information card, search). Escape closes the innermost
// layer first, each registered as it renders, and the Mirror itself last.
import './chat.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { emit, on } from '../../core/events';
import type { OverlayProps } from '../../core/features';
import { addGroup, useT } from '../../core/i18n';
import { lsGet, lsRemove, lsSet } from '../../core/storage';
import { useEscape } from '../../core/ui/escape';
import settingsTexts from '../context/settings/texts';
import voiceTexts from '../voice/texts';
import { Drawer } from './Drawer';
import { InfoCard } from './InfoCard';
import { keys } from './messages';
import { MessageView, StreamingView } from './MessageView';
import { SearchBar } from './SearchBar';
import { MirrorSession } from './session';
import { UsageView } from './UsageView';

addGroup(voiceTexts);
addGroup(settingsTexts);

const SUGGESTIONS = [
  'espejo.sug.existencia',
  'espejo.sug.realidad',
  'espejo.sug.eternos',
  'espejo.sug.ordenar',
] as const;
const END_SLACK_PX = 28;

export function MirrorChat({ onClose }: OverlayProps) {
  const t = useT();
  const session = useMemo(() => new MirrorSession(), []);
  const draftKey = session.uid ? keys.draft(session.uid) : null;
  const [text, setText] = useState(() => (draftKey ? (lsGet(draftKey) ?? '') : ''));
  const [drawer, setDrawer] = useState(false);
  const [usage, setUsage] = useState(false);
  const [info, setInfo] = useState(false);
  const [search, setSearch] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const composerRef = useRef<HTMLDivElement>(null);

  const messages = session.messages.value;
  const pending = session.pending.value;
  const streaming = session.streaming.value;

  // Open: the window hears it, the app beneath recedes, the thread loads.
  useEffect(() => {
    emit('hcy-overlay-open');
    emit('hcy-immersive-on');
    emit('hcy-audiobar-off');
    emit('hcy-espejo-abierto');
    if (location.pathname !== '/espejo') history.pushState(history.state, '', '/espejo');
    session.open();
    const off = on('hcy-espejo-volver', () => onClose());
    return () => {
      off();
      session.close();
      if (location.pathname === '/espejo') history.replaceState(history.state, '', '/');
      emit('hcy-orbe-alza', { px: 0 });
      emit('hcy-overlay-close');
      emit('hcy-immersive-off');
      emit('hcy-audiobar-on');
      emit('hcy-espejo-cerrado');
    };
  }, [session]);

  // The voice orb rises above the composer.
  useEffect(() => {
    const el = composerRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => emit('hcy-orbe-alza', { px: Math.round(el.offsetHeight) + 22 }));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // The draft follows the composer, and is saved when the page hides.
  useEffect(() => {
    if (!draftKey) return;
    if (text.trim()) lsSet(draftKey, text);
    else lsRemove(draftKey);
  }, [text]);

  // A message handed back (a picture the Mirror could not read) returns to the composer.
  const given = session.giveBack.value;
  useEffect(() => {
    if (given === null) return;
    setText(given);
    session.giveBack.value = null;
  }, [given]);

  // Follow the reply while the view sits at the end.
  const atEnd = useRef(true);
  useEffect(() => {
    const el = listRef.current;
    if (el && atEnd.current) el.scrollTop = el.scrollHeight;
  }, [messages, streaming?.text]);
  const onScroll = () => {
    const el = listRef.current;
    if (el) atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= END_SLACK_PX;
  };

  const send = (value: string) => {
    if (session.send(value)) {
      atEnd.current = true;
      if (value === text) setText('');
    }
  };

  // Keys while the Mirror is open: Cmd/Ctrl+F searches.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        setSearch(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEscape(onClose);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      send(text);
    }
  };
  useEffect(() => {
    const el = inputRef.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, Math.round(window.innerHeight * 0.34))}px`;
  }, [text]);

  const note = session.note.value;
  const empty = messages.length === 0 && !pending && !session.tuning.value;
  const deep = session.deep.value;
  const imageMode = session.imageMode.value;

  return (
    <div class="ec-root" role="dialog" aria-modal="true" aria-label={t('espejo.nombre')} data-testid="espejo">
      <header class="ec-header">
        <button type="button" class="ec-round" aria-label={t('espejo.volverAria')} onClick={onClose}>
          <svg viewBox="0 0 24 24" aria-hidden="true">
            <path d="M15 5l-7 7 7 7" />
          </svg>
        </button>
        <div class="ec-title">
          <h1>VOVIRE RERODUVADUR</h1>
          <p>{t(pending ? 'espejo.header.procesando' : 'espejo.header.reflejo')}</p>
        </div>
        <div class="ec-actions">
          <button
            type="button"
            class="ec-round"
            aria-label={t('espejo.nav.nuevo')}
            title={t('espejo.nav.nuevo')}
            data-action="nuevo"
            onClick={() => session.startNewConversation()}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <path d="M12 5v14M5 12h14" />
            </svg>
          </button>
          <button
            type="button"
            class="ec-round"
            aria-label={t('espejo.nav.abrirAria')}
            title={t('espejo.nav.abrirAria')}
            data-action="cajon"
            onClick={() => setDrawer(true)}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <path d="M4 6h16M4 12h16M4 18h10" />
            </svg>
          </button>
          <button
            type="button"
            class="ec-round"
            aria-label={t('espejo.nav.uso')}
            title={t('espejo.nav.uso')}
            onClick={() => setUsage(true)}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <path d="M5 19V11M12 19V5M19 19v-6" />
            </svg>
          </button>
          <button
            type="button"
            class={`ec-round${deep ? ' is-on' : ''}`}
            aria-pressed={deep}
            aria-label={t(deep ? 'espejo.profundo.onAria' : 'espejo.profundo.offAria')}
            title={t(deep ? 'espejo.profundo.onAria' : 'espejo.profundo.offAria')}
            onClick={() => session.setDeep(!deep)}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <circle cx="12" cy="12" r="3" />
              <circle cx="12" cy="12" r="8" />
            </svg>
          </button>
          <button
            type="button"
            class={`ec-round${imageMode ? ' is-on' : ''}`}
            aria-pressed={imageMode}
            aria-label={t('espejo.img.modoAria')}
            title={t('espejo.img.modoAria')}
            data-action="imagen"
            onClick={() => session.toggleImageMode()}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <rect x="4" y="5" width="16" height="14" rx="2" />
              <path d="M4 16l5-5 4 4 3-3 4 4" />
            </svg>
          </button>
          <button
            type="button"
            class="ec-round"
            aria-label={t('espejo.info.abrir')}
            title={t('espejo.info.abrir')}
            onClick={() => setInfo(true)}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <circle cx="12" cy="12" r="8" />
              <path d="M12 11v5M12 8h.01" />
            </svg>
          </button>
        </div>
      </header>

      {search && <SearchBar list={listRef} onClose={() => setSearch(false)} />}

      <div class="ec-list" ref={listRef} onScroll={onScroll} data-testid="espejo-mensajes">
        {session.tuning.value && (
          <div class="ec-tuning">
            <div class="ec-orb" aria-hidden="true" />
            <p>{t('espejo.estado.sintonizando')}</p>
          </div>
        )}
        {empty && (
          <div class="ec-empty">
            <div class="ec-orb ec-orb--small" aria-hidden="true" />
            <p class="ec-empty__greeting">{t('espejo.empty.saludo')}</p>
            <div class="ec-chips">
              {SUGGESTIONS.map((k) => (
                <button key={k} type="button" class="ec-chip" onClick={() => send(t(k))}>
                  {t(k)}
                </button>
              ))}
            </div>
            <button type="button" class="ec-link" onClick={() => setInfo(true)}>
              {t('espejo.info.abrir')}
            </button>
          </div>
        )}
        {messages.map((m, i) => (
          <MessageView
            key={i}
            message={m}
            waiting={pending && i === messages.length - 1 && m.role === 'user'}
          />
        ))}
        {streaming && <StreamingView streaming={streaming} />}
        {pending && !streaming && <StreamingView streaming={{ text: '', thinking: false }} />}
      </div>

      <div class="ec-foot" ref={composerRef}>
        {note && (
          <p class="ec-note" role="status">
            {note.key ? t(note.key, note.values) : note.text}
          </p>
        )}
        {session.retry.value && (
          <button type="button" class="ec-retry" onClick={() => session.retryLast()}>
            {t('espejo.pie.reintentar')}
          </button>
        )}
        <div class="ec-composer">
          <textarea
            ref={inputRef}
            rows={1}
            value={text}
            placeholder={t('espejo.input.placeholder')}
            aria-label={t('espejo.input.placeholder')}
            onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
            onKeyDown={onKeyDown}
          />
          <button
            type="button"
            class="ec-send"
            aria-label={t('espejo.enviarAria')}
            disabled={pending || !text.trim()}
            onClick={() => send(text)}
          >
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <path d="M5 12h13M13 6l6 6-6 6" />
            </svg>
          </button>
        </div>
      </div>

      {drawer && (
        <Drawer
          session={session}
          onClose={() => setDrawer(false)}
          onUsage={() => setUsage(true)}
          onInfo={() => setInfo(true)}
        />
      )}
      {usage && <UsageView session={session} onClose={() => setUsage(false)} />}
      {info && <InfoCard onClose={() => setInfo(false)} />}
    </div>
  );
}
