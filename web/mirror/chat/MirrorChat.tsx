// The Mirror overlay: header, the conversation with its streaming reply, the composer, and the
// layers over it (drawer, usage view, information card, search). Escape closes the innermost
// layer first, each registered as it renders, and the Mirror itself last.
import './chat.css';
import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useLayout } from '../../core/boot/layout';
import { emit, on } from '../../core/events';
import type { OverlayProps } from '../../core/features';
import { addGroup, localeTag, useT } from '../../core/i18n';
import { haptic, setSound, soundOn } from '../../core/sensory';
import { useDictation } from '../../core/speech/dictation';
import { lsGet, lsRemove, lsSet } from '../../core/storage';
import { BodyPortal } from '../../core/ui/BodyPortal';
import { useEscape } from '../../core/ui/escape';
import settingsTexts from '../context/settings/texts';
import voiceTexts from '../voice/texts';
import { VoiceLimitCard } from '../voice/VoiceLimitCard';
import { MAX_ATTACHMENTS, prepare, withAdded, type Attachment } from './attach';
import { Drawer } from './Drawer';
import { PRESENCE_ARM_MS, useHold, useSendDrag } from './gestures';
import { Presence } from './PresenceOverlay';
import { InfoCard } from './InfoCard';
import { keys } from './messages';
import { MessageView, StreamingView } from './MessageView';
import { OptionsMenu } from './OptionsMenu';
import { SearchBar } from './SearchBar';
import { MirrorSession } from './session';
import { UsageView } from './UsageView';
import { Veil } from './Veil';

addGroup(voiceTexts);
addGroup(settingsTexts);

/** A header action: a line icon in a round button, lit while its mode is on. */
function RoundButton(p: {
  label: string;
  on?: boolean;
  action?: string;
  onClick: () => void;
  /** More of the button: a class, press handlers. */
  extra?: JSX.HTMLAttributes<HTMLButtonElement> & { class?: string };
  children: ComponentChildren;
}) {
  const { class: more, ...extra } = p.extra ?? {};
  return (
    <button
      type="button"
      class={`ec-round${p.on ? ' is-on' : ''}${more ? ` ${more}` : ''}`}
      aria-pressed={p.on}
      aria-label={p.label}
      title={p.label}
      data-action={p.action}
      {...extra}
      onClick={p.onClick}
    >
      <svg viewBox="0 0 24 24" aria-hidden="true">
        {p.children}
      </svg>
    </button>
  );
}

/** Single-key shortcuts wait while the member types in a field. */
function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

const SUGGESTIONS = [
  'espejo.sug.existencia',
  'espejo.sug.realidad',
  'espejo.sug.eternos',
  'espejo.sug.ordenar',
] as const;
const END_SLACK_PX = 28;
const PIN_GAP_PX = 56;
const FOLLOW_KEY = 'hcy-espejo-autoscroll';

export function MirrorChat({ onClose }: OverlayProps) {
  const t = useT();
  const session = useMemo(() => new MirrorSession(), []);
  const draftKey = session.uid ? keys.draft(session.uid) : null;
  const [text, setText] = useState(() => (draftKey ? (lsGet(draftKey) ?? '') : ''));
  const [drawer, setDrawer] = useState(false);
  const [usage, setUsage] = useState(false);
  const [info, setInfo] = useState(false);
  const [search, setSearch] = useState(false);
  const [menu, setMenu] = useState(false);
  const narrow = useLayout() === 'narrow';
  const [follow, setFollow] = useState(() => lsGet(FOLLOW_KEY) === '1');
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [dragging, setDragging] = useState(false);
  const lastDrag = useRef(0);
  const fileRef = useRef<HTMLInputElement>(null);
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

  // A message handed back (a picture the Mirror could not read) returns to the composer, before
  // what the member wrote or attached while it was pending.
  const given = session.giveBack.value;
  useEffect(() => {
    if (given === null) return;
    setText((now) => [given.text, now].filter((part) => part.trim()).join('\n\n'));
    setAttachments((now) => withAdded(given.attachments, now));
    session.giveBack.value = null;
  }, [given]);

  /** Decodes and adds pictures (four at most); one that cannot be read says so. */
  const attach = async (files: Iterable<File>) => {
    if (!session.signedIn) {
      emit('hcy-request-auth-gate', { context: 'general' });
      return;
    }
    const images = [...files].filter((f) => f.type.startsWith('image/')).slice(0, MAX_ATTACHMENTS);
    const ready: Attachment[] = [];
    for (const f of images) {
      const a = await prepare(f);
      if (a) ready.push(a);
      else session.showNote({ key: 'espejo.img.ilegible' }, 4500);
    }
    setAttachments((current) => withAdded(current, ready));
  };

  // A drop outline while files are dragged over; it goes 400 ms after the last drag-over.
  useEffect(() => {
    if (!dragging) return;
    const timer = setInterval(() => {
      if (Date.now() - lastDrag.current > 400) setDragging(false);
    }, 200);
    return () => clearInterval(timer);
  }, [dragging]);

  // Where the view sits. After a send (following, or at the end) the member's message is pinned
  // at the top with 56 px free and a spacer below keeps it there while the reply grows;
  // otherwise the view does not move. A loaded thread opens at its end.
  const atEnd = useRef(true);
  const [pinned, setPinned] = useState(false);
  const [spacer, setSpacer] = useState(0);
  const [showEnd, setShowEnd] = useState(false);
  const endTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const openId = session.openId.value;
  const shownLoad = messages.length === 0;
  useEffect(() => {
    if (pending) return;
    setPinned(false);
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [openId, shownLoad]);
  useLayoutEffect(() => {
    const el = listRef.current;
    if (!pinned || !el) return;
    const mine = [...el.querySelectorAll<HTMLElement>('[data-role="user"]')].pop();
    if (!mine) return;
    const below = el.scrollHeight - spacer - mine.offsetTop;
    setSpacer(Math.max(0, el.clientHeight - PIN_GAP_PX - below));
  }, [pinned, messages, streaming?.text]);
  const pin = () => {
    setPinned(true);
    let tries = 0;
    const place = () => {
      const el = listRef.current;
      const mine = el && [...el.querySelectorAll<HTMLElement>('[data-role="user"]')].pop();
      if (!el || !mine) return;
      const want = mine.offsetTop - PIN_GAP_PX;
      el.scrollTop = want;
      if (Math.abs(el.scrollTop - want) > 2 && ++tries < 12) setTimeout(place, 40 + Math.random() * 30);
    };
    setTimeout(place, 40);
  };
  const onScroll = () => {
    const el = listRef.current;
    if (!el) return;
    atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= END_SLACK_PX;
    if (endTimer.current) clearTimeout(endTimer.current);
    if (atEnd.current) setShowEnd(false);
    else endTimer.current = setTimeout(() => setShowEnd(true), 520);
  };
  useEffect(() => () => void (endTimer.current && clearTimeout(endTimer.current)), []);
  const toggleFollow = () => {
    const on = !follow;
    setFollow(on);
    lsSet(FOLLOW_KEY, on ? '1' : '0');
  };

  const send = (value: string, pictures: Attachment[] = [], listen = false) => {
    if (dictation.listening) return;
    const wasAtEnd = atEnd.current;
    if (session.send(value, pictures, listen)) {
      if (follow || wasAtEnd) pin();
      if (value === text) setText('');
      setAttachments([]);
    }
  };

  // Keys while the Mirror is open: Cmd/Ctrl+F searches.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        setSearch(true);
      } else if (!e.metaKey && !e.ctrlKey && !e.altKey && !typing(e.target)) {
        const key = e.key.toLowerCase();
        if (key === 's') toggleFollowRef.current();
        else if (key === 'v') session.setAutoVoice(!session.autoVoice.value);
        else if (key === 'm') setSound(!soundOn());
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Dictation (where the page has recognition for its language) writes after what was typed;
  // sending waits until it stops.
  const dictation = useDictation(localeTag(), setText);
  const sendDrag = useSendDrag({
    onStageTwo: () => haptic('light'),
    onListen: () => send(text, attachments, true),
  });
  const presenceHold = useHold(PRESENCE_ARM_MS, () => session.armPresenceVoice());
  const pressPresence = () => {
    if (presenceHold.consumed()) return;
    if (session.presenceVoice.value) session.presenceVoice.value = false;
    else session.setPresence(!session.presence.value);
  };

  const toggleFollowRef = useRef(toggleFollow);
  toggleFollowRef.current = toggleFollow;
  useEscape(onClose);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      send(text, attachments);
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
  const presence = session.presence.value;
  const autoVoice = session.autoVoice.value;
  const ceremony = session.ceremony.value;
  const armed = session.presenceVoice.value;
  const veil = session.veil.value;
  const blocked = pending || dictation.listening;

  // Drawn into <body>: the Radar's view holds it, but the Mirror covers the whole shell.
  return (
    <BodyPortal>
      <div
        class="ec-root"
        data-layout={narrow ? 'narrow' : 'wide'}
        role="dialog"
        aria-modal="true"
        aria-label={t('espejo.nombre')}
        data-testid="espejo"
        onDragOver={(e) => {
          if (!e.dataTransfer?.types.includes('Files')) return;
          e.preventDefault();
          lastDrag.current = Date.now();
          setDragging(true);
        }}
        onDrop={(e) => {
          if (!e.dataTransfer?.files.length) return;
          e.preventDefault();
          setDragging(false);
          void attach(e.dataTransfer.files);
        }}
      >
        {dragging && (
          <div class="ec-drop" aria-hidden="true">
            <p>{t('espejo.img.arrastra')}</p>
          </div>
        )}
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
          {narrow ? (
            <div class="ec-actions">
              <RoundButton label={t('espejo.nav.abrirAria')} action="cajon" onClick={() => setDrawer(true)}>
                <path d="M4 6h16M4 12h16M4 18h10" />
              </RoundButton>
              <button
                type="button"
                class="ec-menu-orb"
                aria-label={t('espejo.menu.abrirAria')}
                aria-expanded={menu}
                data-action="menu"
                onClick={() => setMenu(true)}
              />
            </div>
          ) : (
            <div class="ec-actions">
              <RoundButton
                label={t('espejo.nav.nuevo')}
                action="nuevo"
                onClick={() => session.startNewConversation()}
              >
                <path d="M12 5v14M5 12h14" />
              </RoundButton>
              <RoundButton label={t('espejo.nav.abrirAria')} action="cajon" onClick={() => setDrawer(true)}>
                <path d="M4 6h16M4 12h16M4 18h10" />
              </RoundButton>
              <RoundButton label={t('espejo.nav.uso')} action="uso" onClick={() => setUsage(true)}>
                <path d="M5 19V11M12 19V5M19 19v-6" />
              </RoundButton>
              <RoundButton
                label={t(deep ? 'espejo.profundo.onAria' : 'espejo.profundo.offAria')}
                on={deep}
                onClick={() => session.setDeep(!deep)}
              >
                <circle cx="12" cy="12" r="3" />
                <circle cx="12" cy="12" r="8" />
              </RoundButton>
              <RoundButton
                label={t('espejo.img.modoAria')}
                on={imageMode}
                action="imagen"
                onClick={() => session.toggleImageMode()}
              >
                <rect x="4" y="5" width="16" height="14" rx="2" />
                <path d="M4 16l5-5 4 4 3-3 4 4" />
              </RoundButton>
              <RoundButton
                label={t(armed ? 'espejo.presVoz.armadaAria' : 'espejo.pres.modoAria')}
                on={presence}
                action="presencia"
                onClick={pressPresence}
                extra={{ class: armed ? 'is-armed' : undefined, ...presenceHold.handlers }}
              >
                <rect x="4" y="4" width="16" height="16" rx="3" />
                <path d="M8 9h8M8 13h8M8 17h5" />
              </RoundButton>
              <RoundButton
                label={t('espejo.autovoz.aria')}
                on={autoVoice}
                onClick={() => session.setAutoVoice(!autoVoice)}
              >
                <path d="M5 10v4M9 7v10M13 4v16M17 8v8M21 11v2" />
              </RoundButton>
              <RoundButton label={t('espejo.menu.seguir')} on={follow} onClick={toggleFollow}>
                <path d="M12 5v12M7 12l5 5 5-5M6 20h12" />
              </RoundButton>
              <RoundButton label={t('espejo.info.abrir')} onClick={() => setInfo(true)}>
                <circle cx="12" cy="12" r="8" />
                <path d="M12 11v5M12 8h.01" />
              </RoundButton>
            </div>
          )}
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
              onReplay={(text) => session.replay(text)}
            />
          ))}
          {streaming && <StreamingView streaming={streaming} />}
          {pending && !streaming && <StreamingView streaming={{ text: '', thinking: false }} />}
          {pinned && spacer > 0 && <div aria-hidden="true" style={{ flex: `0 0 ${spacer}px` }} />}
        </div>
        {showEnd && (
          <button
            type="button"
            class="ec-to-end"
            onClick={() =>
              listRef.current?.scrollTo({ top: listRef.current.scrollHeight, behavior: 'smooth' })
            }
          >
            {t('espejo.irAlFinal')} ↓
          </button>
        )}

        <div class="ec-foot" ref={composerRef}>
          {note && (
            <p class="ec-note" role="status">
              {note.key ? t(note.key, note.values) : note.text}
            </p>
          )}
          {session.voiceLimit.value && <VoiceLimitCard kind={session.voiceLimit.value} />}
          {session.retry.value && (
            <button type="button" class="ec-retry" onClick={() => session.retryLast()}>
              {t('espejo.pie.reintentar')}
            </button>
          )}
          {attachments.length > 0 && (
            <div class="ec-attached">
              {attachments.map((a, i) => (
                <span key={i} class="ec-attached__item">
                  <img src={a.preview} alt="" />
                  <button
                    type="button"
                    class="ec-attached__remove"
                    aria-label={t('espejo.img.quitarAria')}
                    onClick={() => setAttachments((list) => list.filter((_, k) => k !== i))}
                  >
                    ✕
                  </button>
                </span>
              ))}
              <span class="ec-attached__label">
                ◈ {attachments.length > 1 ? `${attachments.length} · ` : ''}
                {t('espejo.img.lista')}
              </span>
            </div>
          )}
          <div class="ec-composer">
            <button
              type="button"
              class="ec-attach"
              aria-label={t('espejo.img.adjuntarAria')}
              disabled={blocked}
              onClick={() => (session.signedIn ? fileRef.current?.click() : void attach([]))}
            >
              <svg viewBox="0 0 24 24" aria-hidden="true">
                <rect x="4" y="5" width="16" height="14" rx="2" />
                <circle cx="9" cy="10" r="1.5" />
                <path d="M4 17l5-4 4 3 3-2 4 3" />
              </svg>
            </button>
            <input
              ref={fileRef}
              type="file"
              accept="image/*"
              multiple
              hidden
              data-testid="espejo-adjuntar"
              onChange={(e) => {
                const input = e.currentTarget as HTMLInputElement;
                if (input.files) void attach(input.files);
                input.value = '';
              }}
            />
            <textarea
              ref={inputRef}
              rows={1}
              value={text}
              readOnly={dictation.listening}
              placeholder={t('espejo.input.placeholder')}
              aria-label={t('espejo.input.placeholder')}
              onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
              onKeyDown={onKeyDown}
              onPaste={(e) => {
                const files = [...(e.clipboardData?.files ?? [])].filter((f) => f.type.startsWith('image/'));
                if (!files.length) return;
                e.preventDefault();
                void attach(files);
              }}
            />
            {dictation.available && (
              <button
                type="button"
                class={`ec-dictate${dictation.listening ? ' is-on' : ''}`}
                aria-label={t(dictation.listening ? 'espejo.dictar.detenerAria' : 'espejo.dictar.aria')}
                aria-pressed={dictation.listening}
                disabled={pending}
                onClick={() => (dictation.listening ? dictation.stop() : dictation.start(text))}
              >
                <svg viewBox="0 0 24 24" aria-hidden="true">
                  <rect x="9" y="3" width="6" height="11" rx="3" />
                  <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
                </svg>
              </button>
            )}
            <div class="ec-send-wrap">
              {sendDrag.hint && (
                <span class={`ec-send-hint is-stage${sendDrag.stage}`} role="status">
                  {t(
                    sendDrag.stage === 2
                      ? 'espejo.envioVoz.suelta'
                      : sendDrag.stage === 1
                        ? 'espejo.envioVoz.sube'
                        : 'espejo.envioVoz.hint',
                  )}
                </span>
              )}
              <button
                type="button"
                class={`ec-send${sendDrag.stage ? ` is-stage${sendDrag.stage}` : ''}`}
                aria-label={t('espejo.enviarAria')}
                disabled={blocked || (!text.trim() && !attachments.length)}
                onClick={() => !sendDrag.consumed() && send(text, attachments)}
                {...sendDrag.handlers}
              >
                <svg viewBox="0 0 24 24" aria-hidden="true">
                  <path d="M5 12h13M13 6l6 6-6 6" />
                </svg>
              </button>
            </div>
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
        {ceremony && (
          <Presence
            ceremony={ceremony}
            onClose={() => (session.ceremony.value = null)}
            onAnswer={(cta) => {
              session.ceremony.value = null;
              if (cta.open) inputRef.current?.focus();
              else send(t('espejo.pres.siAdelante'));
            }}
            onReply={(text) => send(text)}
          />
        )}
        {menu && (
          <OptionsMenu
            switches={[
              { label: 'espejo.img.modoAria', on: imageMode, toggle: () => session.toggleImageMode() },
              { label: 'espejo.pres.modoAria', on: presence, toggle: () => session.setPresence(!presence) },
              {
                label: 'espejo.menu.respuestaVoz',
                on: autoVoice,
                toggle: () => session.setAutoVoice(!autoVoice),
              },
              { label: 'espejo.menu.seguir', on: follow, toggle: toggleFollow },
            ]}
            onVoiceCard={() => emit('hcy-voz-elegir')}
            onInfo={() => setInfo(true)}
            onDelete={openId ? () => session.deleteOpen() : null}
            onClose={() => setMenu(false)}
          />
        )}
        {info && <InfoCard onClose={() => setInfo(false)} />}
        {veil !== null && <Veil onReturn={() => session.closeVeil()} />}
      </div>
    </BodyPortal>
  );
}
