// The open note: title, folder row, actions, the formatting toolbar and the editable body.
// The body shows only sanitised HTML; what the member types goes to the store as is and is
// sanitised again on its way out.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, isDesktop } from '../../core/desktop';
import { useT, type TextKey } from '../../core/i18n';
import { Avatar, LineIcon, showToast } from '../../core/ui';
import {
  applyColour,
  applyFormat,
  applyLink,
  filterSlash,
  formatsAt,
  linkAt,
  normalizeLink,
  removeLink,
  ruleShortcut,
  SLASH_ITEMS,
  slashQuery,
  toggleTaskAt,
  type BlockFormat,
  type Format,
  type InlineFormat,
} from './editing';
import { recordCaret, restoreCaret } from './merge';
import { clampTitle, folderColour, isLocalId, othersOf, TITLE_MAX, type Note } from './model';
import { COLOURS, safeHtml, sanitizeBody, type Colour } from './sanitize';
import { FUSION_MS, type JournalStore } from './store';
import { exportText } from './text';

export const COPIED_MS = 1600;

const TOOLBAR: ReadonlyArray<{ format: BlockFormat | InlineFormat; label: TextKey; glyph: string }> = [
  { format: 'bold', label: 'bitacora.fmt.negrita', glyph: 'B' },
  { format: 'italic', label: 'bitacora.fmt.cursiva', glyph: 'I' },
  { format: 'underline', label: 'bitacora.fmt.subrayado', glyph: 'U' },
  { format: 'strike', label: 'bitacora.fmt.tachado', glyph: 'S' },
  { format: 'h1', label: 'bitacora.fmt.titulo', glyph: 'H1' },
  { format: 'h2', label: 'bitacora.fmt.subtitulo', glyph: 'H2' },
  { format: 'div', label: 'bitacora.fmt.normal', glyph: '¶' },
  { format: 'ul', label: 'bitacora.fmt.vinetas', glyph: '•' },
  { format: 'ol', label: 'bitacora.fmt.numerada', glyph: '1.' },
  { format: 'tasks', label: 'bitacora.fmt.tareas', glyph: '☑' },
  { format: 'quote', label: 'bitacora.fmt.cita', glyph: '❝' },
];

const escapeText = (s: string): string =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

async function copyNote(title: string, body: string): Promise<void> {
  const text = `${title}\n${exportText(body)}`;
  const html = `<h1>${escapeText(title)}</h1>${sanitizeBody(body)}`;
  try {
    if (typeof ClipboardItem !== 'undefined' && navigator.clipboard.write) {
      await navigator.clipboard.write([
        new ClipboardItem({
          'text/plain': new Blob([text], { type: 'text/plain' }),
          'text/html': new Blob([html], { type: 'text/html' }),
        }),
      ]);
      return;
    }
  } catch {
    /* HTML refused here: plain text below */
  }
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    /* no clipboard */
  }
}

function openLink(url: string): void {
  if (isDesktop()) void invoke('opener.open_url', { url }).catch(() => undefined);
  else window.open(url, '_blank', 'noopener');
}

type Popover =
  | { kind: 'link'; range: Range | null; value: string; invalid: boolean }
  | { kind: 'colour'; range: Range | null }
  | null;

export const MAX_AVATARS = 4;

/** The status line of a shared note: who is typing, the merge, who edited last, else who shares it. */
function SharedStatus({ store, note, me }: { store: JournalStore; note: Note; me: string | null }) {
  const t = useT();
  const others = othersOf(note);
  const typing = store.typing.value;
  const fusion = store.fusion.value;
  const someone = (alias: string | null): string => alias ?? t('bitacora.alguien');
  const line = typing
    ? t('bitacora.escribiendo', { alias: someone(typing.alias) })
    : fusion
      ? t('bitacora.fusion', { alias: someone(fusion.alias) })
      : note.last_editor_alias && note.last_editor_id !== me
        ? t('bitacora.editadaPor', { alias: note.last_editor_alias })
        : t('bitacora.compartidaCon', { nombres: others.map((m) => someone(m.alias)).join(', ') });
  return (
    <div
      class={`jr-shared${typing ? ' is-typing' : ''}${fusion ? ' is-fusion' : ''}`}
      data-testid="nota-compartida"
    >
      <span class="jr-shared__faces">
        {others.slice(0, MAX_AVATARS).map((m) => (
          <Avatar key={m.id} name={someone(m.alias)} picture={m.avatar} size={22} />
        ))}
      </span>
      <span class="jr-shared__text" aria-live="polite">
        {line}
      </span>
    </div>
  );
}

export interface NoteEditorProps {
  store: JournalStore;
  /** The open note, handed down by the layer (the store's may already be gone while this renders). */
  note: Note;
  folders: readonly string[];
  me: string | null;
  onAskDelete(): void;
  onNewFolder(name: string): string;
  onShare(): void;
}

export function NoteEditor({ store, note, folders, me, onAskDelete, onNewFolder, onShare }: NoteEditorProps) {
  const t = useT();
  const status = store.status.value;
  const revision = store.revision.value;
  const body = useRef<HTMLDivElement>(null);
  const title = useRef<HTMLInputElement>(null);
  const [formats, setFormats] = useState<Set<Format>>(new Set());
  const [slash, setSlash] = useState<{ query: string; index: number; x: number; y: number } | null>(null);
  const [popover, setPopover] = useState<Popover>(null);
  const [newFolder, setNewFolder] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [empty, setEmpty] = useState(true);

  // A note opened (or replaced by the server's): the body shows it afresh.
  useEffect(() => {
    const el = body.current;
    if (!el) return;
    el.innerHTML = safeHtml(note.body);
    setEmpty(el.textContent === '' && !el.querySelector('hr,li'));
    setSlash(null);
    setPopover(null);
    if (isLocalId(note.id) && note.title === '' && note.body === '') title.current?.focus();
  }, [revision]);

  // The other side's text arrived (merged, or adopted): shown with the caret kept.
  const replaced = store.replaced.value;
  useEffect(() => {
    const el = body.current;
    if (!el || replaced === 0) return;
    const html = safeHtml(store.current.value?.body ?? '');
    if (el.innerHTML === html) return;
    const caret = document.activeElement === el ? recordCaret(el) : null;
    el.innerHTML = html;
    if (caret) restoreCaret(el, caret);
    setEmpty(el.textContent === '' && !el.querySelector('hr,li'));
  }, [replaced]);

  const fusion = store.fusion.value;
  useEffect(() => {
    if (fusion)
      showToast(t('bitacora.fusion', { alias: fusion.alias ?? t('bitacora.alguien') }), { ms: FUSION_MS });
  }, [fusion]);

  // A shared note listens to its members while open, and looks again on every return to the page.
  const watching = note.shared && !isLocalId(note.id) ? note.id : null;
  useEffect(() => {
    if (!watching) return;
    const off = store.watch(watching);
    const back = (): void => {
      if (document.visibilityState === 'visible') void store.pull(watching);
    };
    document.addEventListener('visibilitychange', back);
    return () => {
      off();
      document.removeEventListener('visibilitychange', back);
    };
  }, [watching]);

  useEffect(() => {
    const onSelection = (): void => {
      const el = body.current;
      if (el && document.activeElement === el) setFormats(formatsAt(el));
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, []);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const changed = (): void => {
    const el = body.current;
    if (!el) return;
    setEmpty(el.textContent === '' && !el.querySelector('hr,li'));
    store.edit({ body: el.innerHTML });
    store.typed();
    setFormats(formatsAt(el));
  };

  const updateSlash = (): void => {
    const sel = window.getSelection();
    const node = sel?.anchorNode;
    if (!sel || !node || node.nodeType !== 3 || !body.current?.contains(node)) return setSlash(null);
    const query = slashQuery((node.textContent ?? '').slice(0, sel.anchorOffset));
    if (query === null) return setSlash(null);
    const rect = sel.getRangeAt(0).getBoundingClientRect();
    const box = body.current.getBoundingClientRect();
    setSlash((s) => ({
      query,
      index: s?.query === query ? s.index : 0,
      x: rect.left - box.left,
      y: rect.bottom - box.top + 6,
    }));
  };

  const slashMatches = slash ? filterSlash(SLASH_ITEMS, slash.query, t) : [];

  const chooseSlash = (format: BlockFormat): void => {
    const el = body.current;
    const sel = window.getSelection();
    const node = sel?.anchorNode;
    if (el && sel && node && node.nodeType === 3 && slash) {
      const end = sel.anchorOffset;
      const range = document.createRange();
      range.setStart(node, end - slash.query.length - 1);
      range.setEnd(node, end);
      sel.removeAllRanges();
      sel.addRange(range);
      document.execCommand('delete');
      applyFormat(el, format);
      changed();
    }
    setSlash(null);
  };

  const format = (f: BlockFormat | InlineFormat): void => {
    const el = body.current;
    if (!el) return;
    el.focus();
    applyFormat(el, f);
    changed();
  };

  const savedRange = (): Range | null => {
    const sel = window.getSelection();
    return sel && sel.rangeCount > 0 && body.current?.contains(sel.anchorNode)
      ? sel.getRangeAt(0).cloneRange()
      : null;
  };

  const restore = (range: Range | null): void => {
    body.current?.focus();
    const sel = window.getSelection();
    if (range && sel) {
      sel.removeAllRanges();
      sel.addRange(range);
    }
  };

  const colour = (kind: 'color' | 'hl', c: Colour | null): void => {
    if (popover?.kind !== 'colour' || !body.current) return;
    restore(popover.range);
    applyColour(body.current, kind, c);
    setPopover(null);
    changed();
  };

  const submitLink = (): void => {
    if (popover?.kind !== 'link' || !body.current) return;
    const url = normalizeLink(popover.value);
    if (!url) return setPopover({ ...popover, invalid: true });
    restore(popover.range);
    applyLink(body.current, url, popover.range);
    setPopover(null);
    changed();
  };

  const currentLink =
    popover?.kind === 'link' && body.current ? restoreLinkTarget(body.current, popover.range) : null;

  const keepSelection = (e: MouseEvent): void => e.preventDefault();
  const statusText: Record<typeof status, TextKey | null> = {
    idle: null,
    guardando: 'bitacora.editor.guardando',
    sincronizado: 'bitacora.editor.sincronizado',
    pendiente: 'bitacora.editor.pendiente',
  };
  const statusKey = statusText[status];

  return (
    <section class="jr-editor" data-testid="nota-editor">
      <div class="jr-editor__bar">
        <span class={`jr-status jr-status--${status}`} data-testid="nota-estado" aria-live="polite">
          {statusKey ? t(statusKey) : ''}
        </span>
        {note.shared && <SharedStatus store={store} note={note} me={me} />}
        <div class="jr-editor__actions">
          <button
            type="button"
            class={`jr-action${note.shared ? ' is-on' : ''}`}
            disabled={isLocalId(note.id)}
            onClick={onShare}
            data-testid="nota-compartir"
          >
            {t('bitacora.compartir')}
            {note.shared && <span class="jr-action__count">{note.members.length}</span>}
          </button>
          <button
            type="button"
            class={`jr-action${note.pinned ? ' is-on' : ''}`}
            aria-pressed={note.pinned}
            onClick={() => store.edit({ pinned: !note.pinned })}
          >
            {t(note.pinned ? 'bitacora.editor.anclada' : 'bitacora.editor.anclar')}
          </button>
          <button
            type="button"
            class={`jr-action${note.favorite ? ' is-on' : ''}`}
            aria-pressed={note.favorite}
            onClick={() => store.edit({ favorite: !note.favorite })}
          >
            {note.favorite ? '★ ' : '☆ '}
            {t('bitacora.editor.favorito')}
          </button>
          <button
            type="button"
            class="jr-action"
            onClick={() => {
              void copyNote(note.title, body.current?.innerHTML ?? note.body);
              setCopied(true);
            }}
          >
            {t(copied ? 'bitacora.editor.copiado' : 'bitacora.editor.copiar')}
          </button>
          <button
            type="button"
            class="jr-action jr-action--danger"
            onClick={onAskDelete}
            data-testid="nota-eliminar"
          >
            {t('bitacora.editor.eliminar')}
          </button>
        </div>
      </div>

      <div class="jr-editor__page">
        <input
          ref={title}
          class="jr-title"
          value={note.title}
          maxLength={TITLE_MAX}
          placeholder={t('bitacora.editor.tituloPh')}
          aria-label={t('bitacora.editor.tituloPh')}
          data-testid="nota-titulo"
          onInput={(e) => {
            const value = clampTitle(e.currentTarget.value);
            if (value !== e.currentTarget.value) e.currentTarget.value = value;
            store.edit({ title: value });
            store.typed();
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              body.current?.focus();
            }
          }}
        />

        <div class="jr-folders-row" role="radiogroup" aria-label={t('bitacora.carpetasAria')}>
          {['', ...folders].map((f) => (
            <button
              key={f || '-'}
              type="button"
              role="radio"
              aria-checked={(note.tag ?? '') === f}
              class={`jr-chip${f ? ` jr-c-${folderColour(f)}` : ''}${(note.tag ?? '') === f ? ' is-on' : ''}`}
              onClick={() => store.edit({ tag: f })}
            >
              {f || t('bitacora.carpeta.sin')}
            </button>
          ))}
          {newFolder === null ? (
            <button
              type="button"
              class="jr-chip jr-chip--add"
              onClick={() => setNewFolder('')}
              data-testid="carpeta-nueva"
            >
              {'+ '}
              {t('bitacora.carpeta.nueva')}
            </button>
          ) : (
            <form
              class="jr-newfolder"
              onSubmit={(e) => {
                e.preventDefault();
                const name = onNewFolder(newFolder);
                if (name) store.edit({ tag: name });
                setNewFolder(null);
              }}
            >
              <input
                class="jr-input"
                value={newFolder}
                maxLength={60}
                placeholder={t('bitacora.carpeta.ph')}
                aria-label={t('bitacora.carpeta.ph')}
                data-testid="carpeta-nombre"
                ref={(el) => el?.focus()}
                onInput={(e) => setNewFolder(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Escape') {
                    e.stopPropagation();
                    setNewFolder(null);
                  }
                }}
              />
              <button type="submit" class="jr-chip is-on" disabled={!newFolder.trim()}>
                {t('bitacora.carpeta.agregar')}
              </button>
            </form>
          )}
        </div>

        <div class="jr-toolbar" role="toolbar" aria-label={t('bitacora.editor.formatoAria')}>
          {TOOLBAR.map((b) => (
            <button
              key={b.format}
              type="button"
              class={`jr-tool jr-tool--${b.format}${formats.has(b.format) ? ' is-on' : ''}`}
              aria-label={t(b.label)}
              title={t(b.label)}
              aria-pressed={formats.has(b.format)}
              data-format={b.format}
              onMouseDown={keepSelection}
              onClick={() => format(b.format)}
            >
              {b.glyph}
            </button>
          ))}
          <button
            type="button"
            class={`jr-tool${formats.has('link') ? ' is-on' : ''}`}
            aria-label={t('bitacora.fmt.enlace')}
            title={t('bitacora.fmt.enlace')}
            aria-pressed={formats.has('link')}
            data-format="link"
            onMouseDown={keepSelection}
            onClick={() => {
              const el = body.current;
              const range = savedRange();
              setPopover({
                kind: 'link',
                range,
                value: (el && linkAt(el)?.getAttribute('href')) || '',
                invalid: false,
              });
            }}
          >
            <LineIcon size={15}>
              <path d="M9.9 14.1a3.9 3.9 0 0 0 5.55 0l3.45-3.45a3.9 3.9 0 0 0-5.55-5.55l-1.35 1.35M14.1 9.9a3.9 3.9 0 0 0-5.55 0L5.1 13.35a3.9 3.9 0 0 0 5.55 5.55l1.35-1.35" />
            </LineIcon>
          </button>
          <button
            type="button"
            class="jr-tool"
            aria-label={t('bitacora.fmt.color')}
            title={t('bitacora.fmt.color')}
            data-format="colour"
            onMouseDown={keepSelection}
            onClick={() => setPopover({ kind: 'colour', range: savedRange() })}
          >
            <span class="jr-tool__swatch" aria-hidden="true" />
          </button>
        </div>

        {popover?.kind === 'link' && (
          <form
            class="jr-popover"
            onSubmit={(e) => {
              e.preventDefault();
              submitLink();
            }}
          >
            <input
              class="jr-input"
              value={popover.value}
              placeholder={t('bitacora.link.ph')}
              aria-label={t('bitacora.link.ph')}
              data-testid="enlace-url"
              ref={(el) => el?.focus()}
              onInput={(e) => setPopover({ ...popover, value: e.currentTarget.value, invalid: false })}
              onKeyDown={(e) => {
                if (e.key === 'Escape') {
                  e.stopPropagation();
                  restore(popover.range);
                  setPopover(null);
                }
              }}
            />
            <button type="submit" class="jr-chip is-on">
              {t('bitacora.link.aplicar')}
            </button>
            {currentLink && (
              <>
                <button
                  type="button"
                  class="jr-chip"
                  onClick={() => {
                    restore(popover.range);
                    if (body.current) removeLink(body.current);
                    setPopover(null);
                    changed();
                  }}
                >
                  {t('bitacora.link.quitar')}
                </button>
                <button type="button" class="jr-chip" onClick={() => openLink(currentLink)}>
                  {t('bitacora.link.abrir')}
                </button>
              </>
            )}
            {popover.invalid && <p class="jr-popover__error">{t('bitacora.link.invalido')}</p>}
          </form>
        )}

        {popover?.kind === 'colour' && (
          <div class="jr-popover jr-palette" onMouseDown={keepSelection}>
            {(['color', 'hl'] as const).map((kind) => (
              <div key={kind} class="jr-palette__row">
                <span class="jr-palette__label">
                  {t(kind === 'color' ? 'bitacora.fmt.color' : 'bitacora.fmt.resaltado')}
                </span>
                {COLOURS.map((c) => (
                  <button
                    key={c}
                    type="button"
                    class={`jr-swatch jr-swatch--${kind} jr-c-${c}`}
                    aria-label={`${t(kind === 'color' ? 'bitacora.fmt.color' : 'bitacora.fmt.resaltado')} ${c}`}
                    onClick={() => colour(kind, c)}
                  />
                ))}
                <button type="button" class="jr-chip jr-chip--mini" onClick={() => colour(kind, null)}>
                  {t('bitacora.color.ninguno')}
                </button>
              </div>
            ))}
          </div>
        )}

        <div class="jr-body-wrap">
          {empty && (
            <div class="jr-body__ph" aria-hidden="true">
              {t('bitacora.editor.cuerpoPh')}
            </div>
          )}
          <div
            ref={body}
            class="jr-body"
            contentEditable
            role="textbox"
            aria-multiline="true"
            aria-label={t('bitacora.editor.cuerpoPh')}
            data-testid="nota-cuerpo"
            onInput={() => {
              changed();
              updateSlash();
            }}
            onKeyUp={(e) => {
              if (e.key.startsWith('Arrow')) updateSlash();
            }}
            onKeyDown={(e) => {
              const el = body.current;
              if (!el) return;
              if (slash && slashMatches.length > 0) {
                if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                  e.preventDefault();
                  const step = e.key === 'ArrowDown' ? 1 : -1;
                  setSlash({
                    ...slash,
                    index: (slash.index + step + slashMatches.length) % slashMatches.length,
                  });
                  return;
                }
                if (e.key === 'Enter') {
                  e.preventDefault();
                  chooseSlash(slashMatches[Math.min(slash.index, slashMatches.length - 1)]!.format);
                  return;
                }
              }
              if (slash && e.key === 'Escape') {
                e.stopPropagation();
                setSlash(null);
                return;
              }
              if (e.key === 'Enter' && !e.shiftKey && !e.metaKey && !e.ctrlKey) {
                const sel = window.getSelection();
                if (ruleShortcut(el, sel?.anchorNode ?? null)) {
                  e.preventDefault();
                  changed();
                }
              }
            }}
            onClick={(e) => {
              if (body.current && toggleTaskAt(body.current, e.target, e.offsetX)) changed();
            }}
            onPaste={(e) => {
              const data = e.clipboardData;
              if (!data) return;
              e.preventDefault();
              const html = data.getData('text/html');
              if (html) document.execCommand('insertHTML', false, sanitizeBody(html));
              else document.execCommand('insertText', false, data.getData('text/plain'));
            }}
            onBlur={() => setSlash(null)}
          />
          {slash && (
            <div
              class="jr-slash"
              style={{ left: `${slash.x}px`, top: `${slash.y}px` }}
              role="listbox"
              data-testid="slash-menu"
            >
              <p class="jr-slash__hint">{t('bitacora.slash.hint')}</p>
              {slashMatches.length === 0 ? (
                <p class="jr-slash__none">{t('bitacora.slash.vacio')}</p>
              ) : (
                slashMatches.map((item, i) => (
                  <button
                    key={item.format}
                    type="button"
                    role="option"
                    aria-selected={i === slash.index}
                    class={`jr-slash__item${i === slash.index ? ' is-on' : ''}`}
                    onMouseDown={(e) => {
                      e.preventDefault();
                      chooseSlash(item.format);
                    }}
                  >
                    {t(item.label)}
                  </button>
                ))
              )}
            </div>
          )}
        </div>
      </div>
    </section>
  );
}

function restoreLinkTarget(root: HTMLElement, range: Range | null): string | null {
  let n: Node | null = range?.startContainer ?? null;
  while (n && n !== root) {
    if (n.nodeType === 1 && (n as Element).tagName === 'A') return (n as Element).getAttribute('href');
    n = n.parentNode;
  }
  return null;
}
