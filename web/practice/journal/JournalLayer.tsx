// The coherence journal as a full-screen layer over the Radar, loaded on demand from its
// manifest: the list column and the editor side by side. While mounted it tells the voice
// node so (flag and context), follows the member's journal channel and the refresh and
// folder events, and opens a note the voice node left for it once the list holds it.
import './journal.css';
import type { TextKey } from '../../core/i18n';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { settings } from '../../core/config';
import { emit, on } from '../../core/events';
import { subscribe } from '../../core/gateway';
import { handOver, takePending } from '../../core/handover';
import { localeTag, useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { lsGet, lsSet } from '../../core/storage';
import { BodyPortal, ConfirmDialog, Layer, LineIcon } from '../../core/ui';
import { pushVoiceLayer, removeVoiceLayer, setVoiceList } from '../../core/voiceContext';
import { ALL, filterNotes, folderColour, folderNames, sortNotes, type Note } from './model';
import { InviteCard } from './InviteCard';
import { NoteCard } from './NoteCard';
import { NoteEditor } from './NoteEditor';
import { SharingPanel } from './SharingPanel';
import { createJournalStore, type JournalStore } from './store';
import { plainText } from './text';

export const VOICE_LAYER = 'bitacora';
export const RING_REFETCH_MS = 800;

export const SIDE_KEY = 'hcy-bitacora-side-w';
export const SIDE_COLLAPSED_KEY = 'hcy-bitacora-side-collapsed';
export const EDITOR_KEY = 'hcy-bitacora-editor-w';
export const SIDE = { min: 300, max: 900, default: 380 } as const;
export const EDITOR = { min: 560, max: 1440, default: 920 } as const;

declare global {
  interface Window {
    __hcyBitacoraMontada?: boolean;
  }
}

/** A stored width inside its range, else the default. */
export function storedWidth(
  raw: string | null,
  range: { min: number; max: number; default: number },
): number {
  const n = raw !== null && /^\d+$/.test(raw) ? Number(raw) : NaN;
  return n >= range.min && n <= range.max ? n : range.default;
}

/** The list column may grow to a third of the window, at most 620 px, and never below 300. */
export function sideLimit(windowWidth: number): number {
  return Math.max(SIDE.min, Math.min(Math.floor(windowWidth / 3), 620));
}

type Ask = { kind: 'note'; note: Note } | { kind: 'folder'; name: string } | null;

function deleteTexts(note: Note): { title: TextKey; body: TextKey; cta: TextKey } {
  if (!note.is_owner)
    return { title: 'bitacora.salirTitulo', body: 'bitacora.salirCuerpo', cta: 'bitacora.salirCta' };
  if (note.shared)
    return {
      title: 'bitacora.editor.eliminarTitulo',
      body: 'bitacora.borrarCompartida',
      cta: 'bitacora.editor.eliminarCta',
    };
  return {
    title: 'bitacora.editor.eliminarTitulo',
    body: 'bitacora.editor.eliminarCuerpo',
    cta: 'bitacora.editor.eliminarCta',
  };
}

interface WidthHandleProps {
  class?: string;
  label: string;
  width: number;
  /** How much the width grows for each pixel dragged (2 for a box centred on its area). */
  perPixel: number;
  clamp: (w: number) => number;
  fallback: number;
  storeKey: string;
  set: (w: number) => void;
}

/** A drag handle for a width: stored on release, restored to its default by a double-click. */
function WidthHandle(p: WidthHandleProps) {
  const keep = (w: number): void => {
    p.set(w);
    lsSet(p.storeKey, String(Math.round(w)));
  };
  return (
    <div
      class={`jr-handle${p.class ? ` ${p.class}` : ''}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={p.label}
      onPointerDown={(e) => {
        const target = e.currentTarget;
        const x0 = e.clientX;
        let w = p.width;
        target.setPointerCapture?.(e.pointerId);
        const move = (ev: PointerEvent): void => {
          w = p.clamp(p.width + (ev.clientX - x0) * p.perPixel);
          p.set(w);
        };
        const up = (): void => {
          target.removeEventListener('pointermove', move);
          target.removeEventListener('pointerup', up);
          target.removeEventListener('pointercancel', up);
          keep(w);
        };
        target.addEventListener('pointermove', move);
        target.addEventListener('pointerup', up);
        target.addEventListener('pointercancel', up);
      }}
      onDblClick={() => keep(p.fallback)}
    />
  );
}

export interface JournalLayerProps {
  onClose: () => void;
  /** Tests hand in their own store; the layer makes one for the signed-in member otherwise. */
  store?: JournalStore;
}

export function JournalLayer({ onClose, store: given }: JournalLayerProps) {
  const t = useT();
  const me = currentUserId();
  const store = useMemo(() => given ?? createJournalStore({ memberId: me }), [given]);
  const [folder, setFolder] = useState(ALL);
  const [query, setQuery] = useState('');
  const [ask, setAsk] = useState<Ask>(null);
  const [openCard, setOpenCard] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ from: string; value: string } | null>(null);
  const [sharingOpen, setSharingOpen] = useState(false);
  const [sideW, setSideW] = useState(() => storedWidth(lsGet(SIDE_KEY), SIDE));
  const [editorW, setEditorW] = useState(() => storedWidth(lsGet(EDITOR_KEY), EDITOR));
  const [collapsed, setCollapsed] = useState(() => lsGet(SIDE_COLLAPSED_KEY) === '1');
  const mirrorOpen = useRef(false);
  const main = useRef<HTMLElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  const list = store.list.value;
  const current = store.current.value;
  const folders = folderNames(store.folders.value, list, localeTag());
  // Plain text once per body, not per keystroke of the search.
  const plainCache = useMemo(() => new Map<string, string>(), [store]);
  const plain = (n: Note): string => {
    let p = plainCache.get(n.body);
    if (p === undefined) {
      p = plainText(n.body);
      plainCache.set(n.body, p);
    }
    return p;
  };
  const first = store.first.value;
  const invites = store.invites.value;
  const sorted = useMemo(() => sortNotes(list, first), [list, first]);
  const visible = useMemo(() => filterNotes(sorted, folder, query, plain), [sorted, folder, query]);
  const titles = visible.map((n) => n.title).join('\u0000');

  const addFolder = (name: string): string => {
    const made = store.addFolder(name);
    if (made) setFolder(made);
    return made;
  };

  useEffect(() => {
    emit('hcy-immersive-on');
    emit('hcy-sigilo-encima', { on: true });
    window.__hcyBitacoraMontada = true;
    pushVoiceLayer(VOICE_LAYER);
    void store.load();
    const pendingFolder = takePending('__hcyPendingBitacoraCarpeta');
    if (pendingFolder) addFolder(pendingFolder);
    let ring: ReturnType<typeof setTimeout> | undefined;
    const offs = [
      on('hcy-bitacora-refresh', () => void store.refresh()),
      on('hcy-bitacora-carpeta', (d) => {
        takePending('__hcyPendingBitacoraCarpeta');
        if (d?.nombre) addFolder(d.nombre);
      }),
      on('hcy-espejo-abierto', () => (mirrorOpen.current = true)),
      on('hcy-espejo-cerrado', () => (mirrorOpen.current = false)),
      // Another member (or nobody) now: these notes are no longer theirs to see.
      on('hcy-signout-complete', () => onCloseRef.current()),
      on('hcy-auth-changed', () => onCloseRef.current()),
      me
        ? subscribe(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY, `nota-user-${me}`, () => {
            clearTimeout(ring);
            ring = setTimeout(() => void store.refresh(), RING_REFETCH_MS);
          })
        : () => {},
    ];
    const hide = (): void => void store.flush();
    const hidden = (): void => {
      if (document.visibilityState === 'hidden') hide();
    };
    window.addEventListener('pagehide', hide);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      offs.forEach((off) => off());
      clearTimeout(ring);
      window.removeEventListener('pagehide', hide);
      document.removeEventListener('visibilitychange', hidden);
      void store.close().finally(() => store.dispose());
      removeVoiceLayer(VOICE_LAYER);
      delete window.__hcyBitacoraMontada;
      emit('hcy-sigilo-encima', { on: false });
      emit('hcy-immersive-off');
    };
  }, [store]);

  useEffect(
    () =>
      setVoiceList(
        VOICE_LAYER,
        visible.map((n) => n.title),
      ),
    [titles],
  );

  // A note the voice node asked for opens as soon as a list holding it arrives.
  useEffect(() => {
    const wanted = takePending('__hcyPendingNotaId');
    if (wanted === undefined) return;
    if (list.some((n) => n.id === String(wanted))) store.open(String(wanted));
    else handOver('__hcyPendingNotaId', wanted);
  }, [list]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent): void => {
      if (mirrorOpen.current || !(e.metaKey || e.ctrlKey)) return;
      if (e.key === 'Enter') {
        e.preventDefault();
        store.open(null, folder === ALL ? '' : folder);
      } else if (e.key === '\\') {
        e.preventDefault();
        setCollapsed((c) => {
          lsSet(SIDE_COLLAPSED_KEY, c ? '0' : '1');
          return !c;
        });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store, folder]);

  // Escape leaves a text field; elsewhere it closes the journal.
  const escape = (): void => {
    if (mirrorOpen.current) return;
    const active = document.activeElement as HTMLElement | null;
    if (active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA' || active.isContentEditable)) {
      active.blur();
      return;
    }
    feedback('retroceso');
    onClose();
  };

  const runAsk = async (): Promise<void> => {
    const a = ask;
    setAsk(null);
    setOpenCard(null);
    if (a?.kind === 'note') {
      setSharingOpen(false);
      await store.remove(a.note.id);
    }
    if (a?.kind === 'folder') {
      if (folder === a.name) setFolder(ALL);
      await store.deleteFolder(a.name);
    }
  };

  const commitRename = async (): Promise<void> => {
    const r = renaming;
    setRenaming(null);
    if (!r) return;
    const to = await store.renameFolder(r.from, r.value);
    setFolder((f) => (f === r.from ? to : f));
  };

  const askTexts = ask?.kind === 'note' ? deleteTexts(ask.note) : null;
  const maxEditor = (): number => Math.max(EDITOR.min, (main.current?.clientWidth ?? window.innerWidth) - 48);

  return (
    <BodyPortal>
      <Layer onClose={escape} label={t('bitacora.titulo')} showClose={false} class="jr-layer">
        <div
          class={`jr${collapsed ? ' is-collapsed' : ''}`}
          data-testid="bitacora-layer"
          style={{ '--jr-side-w': `${sideW}px` }}
        >
          {!collapsed && (
            <aside class="jr-side">
              <header class="jr-side__head">
                <button
                  type="button"
                  class="jr-round"
                  aria-label={t('bitacora.cerrarAria')}
                  onClick={() => {
                    feedback('retroceso');
                    onClose();
                  }}
                  data-testid="bitacora-cerrar"
                >
                  <LineIcon size={16}>
                    <path d="M14.7 4.7L7.3 12l7.4 7.3" />
                  </LineIcon>
                </button>
                <h1 class="jr-side__title">{t('bitacora.titulo')}</h1>
                <button
                  type="button"
                  class="jr-round jr-round--primary"
                  aria-label={t('bitacora.nuevaAria')}
                  onClick={() => store.open(null, folder === ALL ? '' : folder)}
                  data-testid="nota-nueva"
                >
                  <LineIcon size={16} strokeWidth={1.6}>
                    <path d="M12 4.7v14.6M4.7 12h14.6" />
                  </LineIcon>
                </button>
              </header>
              <input
                class="jr-input jr-search"
                type="search"
                value={query}
                placeholder={t('bitacora.buscar')}
                aria-label={t('bitacora.buscar')}
                data-testid="bitacora-buscar"
                onInput={(e) => setQuery(e.currentTarget.value)}
              />
              <div class="jr-chips" role="radiogroup" aria-label={t('bitacora.carpetasAria')}>
                {[ALL, ...folders].map((f) =>
                  renaming?.from === f ? (
                    <input
                      key={f}
                      class="jr-input jr-chip-edit"
                      value={renaming.value}
                      maxLength={60}
                      aria-label={t('bitacora.carpeta.ph')}
                      data-testid="carpeta-renombrar"
                      ref={(el) => el?.focus()}
                      onInput={(e) => setRenaming({ ...renaming, value: e.currentTarget.value })}
                      onBlur={() => void commitRename()}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') void commitRename();
                        if (e.key === 'Escape') {
                          e.stopPropagation();
                          setRenaming(null);
                        }
                      }}
                    />
                  ) : (
                    <span key={f} class="jr-chip-wrap">
                      <button
                        type="button"
                        role="radio"
                        aria-checked={folder === f}
                        class={`jr-chip${f !== ALL ? ` jr-c-${folderColour(f)}` : ''}${folder === f ? ' is-on' : ''}`}
                        title={f !== ALL ? t('bitacora.carpeta.renombrarPista') : undefined}
                        data-testid="carpeta-chip"
                        data-carpeta={f}
                        onClick={() => setFolder(f)}
                        onDblClick={() => f !== ALL && setRenaming({ from: f, value: f })}
                        onKeyDown={(e) => {
                          if (
                            (e.key === 'r' || e.key === 'R') &&
                            f !== ALL &&
                            folder === f &&
                            !e.metaKey &&
                            !e.ctrlKey
                          ) {
                            e.preventDefault();
                            setRenaming({ from: f, value: f });
                          }
                        }}
                      >
                        {f === ALL ? t('bitacora.tag.todos') : f}
                      </button>
                      {f !== ALL && folder === f && (
                        <button
                          type="button"
                          class="jr-chip-x"
                          aria-label={t('bitacora.carpeta.eliminarAria', { nombre: f })}
                          data-testid="carpeta-eliminar"
                          onClick={() => setAsk({ kind: 'folder', name: f })}
                        >
                          ×
                        </button>
                      )}
                    </span>
                  ),
                )}
              </div>
              <p class="jr-count" data-testid="bitacora-cuenta">
                {visible.length === 1
                  ? t('bitacora.registros_uno')
                  : t('bitacora.registros', { n: visible.length })}
              </p>
              {invites.length > 0 && (
                <ul class="jr-invites">
                  {invites.map((inv) => (
                    <InviteCard
                      key={inv.invite_id}
                      invite={inv}
                      onAnswer={(yes) => void store.respond(inv, yes)}
                    />
                  ))}
                </ul>
              )}
              {store.loaded.value && list.length === 0 && invites.length === 0 ? (
                <section class="jr-empty" data-testid="bitacora-vacia">
                  <h2 class="jr-empty__title">{t('bitacora.empty.titulo')}</h2>
                  <p class="jr-empty__body">{t('bitacora.empty.cuerpo')}</p>
                  <button type="button" class="hcy-btn hcy-btn--primary" onClick={() => store.open(null)}>
                    {t('bitacora.empty.cta')}
                  </button>
                </section>
              ) : visible.length === 0 && list.length > 0 ? (
                <p class="jr-none">{t('bitacora.sinResultados')}</p>
              ) : (
                <ul class="jr-cards">
                  {visible.map((n) => (
                    <NoteCard
                      key={n.id}
                      note={n}
                      preview={plain(n)}
                      selected={current?.id === n.id}
                      open={openCard === n.id}
                      onOpenChange={(o) => setOpenCard(o ? n.id : null)}
                      onSelect={() => store.open(n.id)}
                      onAskDelete={() => setAsk({ kind: 'note', note: n })}
                    />
                  ))}
                </ul>
              )}
            </aside>
          )}
          {!collapsed && (
            <WidthHandle
              label={t('bitacora.anchoColumna')}
              width={sideW}
              perPixel={1}
              clamp={(w) => Math.max(SIDE.min, Math.min(sideLimit(window.innerWidth), w))}
              fallback={SIDE.default}
              storeKey={SIDE_KEY}
              set={setSideW}
            />
          )}
          <main class="jr-main" ref={main}>
            <div class="jr-main__bar">
              <button
                type="button"
                class="jr-round"
                aria-label={t(collapsed ? 'bitacora.barra.mostrar' : 'bitacora.barra.ocultar')}
                title={t(collapsed ? 'bitacora.barra.mostrar' : 'bitacora.barra.ocultar')}
                onClick={() => {
                  lsSet(SIDE_COLLAPSED_KEY, collapsed ? '0' : '1');
                  setCollapsed(!collapsed);
                }}
              >
                <LineIcon size={16} strokeWidth={1.3}>
                  <rect x="2.25" y="3.75" width="19.5" height="16.5" rx="3" />
                  <path d="M9 3.75v16.5" />
                </LineIcon>
              </button>
            </div>
            {current ? (
              <div class="jr-main__editor" style={{ '--jr-editor-w': `${editorW}px` }}>
                <NoteEditor
                  store={store}
                  note={current}
                  folders={folders}
                  me={me}
                  onAskDelete={() => setAsk({ kind: 'note', note: current })}
                  onNewFolder={(name) => store.addFolder(name)}
                  onShare={() => setSharingOpen(true)}
                />
                <WidthHandle
                  class="jr-handle--editor"
                  label={t('bitacora.editor.anchoAria')}
                  width={editorW}
                  perPixel={2}
                  clamp={(w) => Math.max(EDITOR.min, Math.min(maxEditor(), w))}
                  fallback={EDITOR.default}
                  storeKey={EDITOR_KEY}
                  set={setEditorW}
                />
              </div>
            ) : (
              <p class="jr-placeholder" data-testid="bitacora-placeholder">
                {t('bitacora.desktop.placeholder')}
              </p>
            )}
          </main>
        </div>

        {sharingOpen && current && (
          <SharingPanel
            store={store}
            note={current}
            onClose={() => setSharingOpen(false)}
            onLeave={() => setAsk({ kind: 'note', note: current })}
          />
        )}

        {ask && (
          <ConfirmDialog
            title={askTexts ? t(askTexts.title) : t('bitacora.carpeta.eliminarTitulo')}
            message={
              askTexts
                ? t(askTexts.body)
                : t('bitacora.carpeta.eliminarCuerpo', { nombre: ask.kind === 'folder' ? ask.name : '' })
            }
            confirmLabel={askTexts ? t(askTexts.cta) : t('bitacora.carpeta.eliminarCta')}
            danger
            onConfirm={() => void runAsk()}
            onCancel={() => {
              setAsk(null);
              setOpenCard(null);
            }}
          />
        )}
      </Layer>
    </BodyPortal>
  );
}

export default JournalLayer;
