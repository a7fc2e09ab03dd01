// The drawer of conversations: filter by title, open, rename in place, delete after asking,
// start a new one; its foot opens the usage view and the information card.
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { ConfirmDialog } from '../../core/ui/ConfirmDialog';
import { useEscape } from '../../core/ui/escape';
import { titleMatches } from './search';
import type { MirrorSession, Thread } from './session';

function RenameField({
  thread,
  onDone,
  onSave,
}: {
  thread: Thread;
  onDone: () => void;
  onSave: (t: string) => void;
}) {
  const [value, setValue] = useState(thread.title);
  const save = () => {
    if (value.trim() && value !== thread.title) onSave(value);
    onDone();
  };
  useEscape(onDone);
  return (
    <input
      class="ec-drawer__rename"
      value={value}
      ref={(el) => el?.focus()}
      maxLength={200}
      onInput={(e) => setValue((e.currentTarget as HTMLInputElement).value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          save();
        }
      }}
      onBlur={save}
    />
  );
}

export function Drawer({
  session,
  onClose,
  onUsage,
  onInfo,
}: {
  session: MirrorSession;
  onClose: () => void;
  onUsage: () => void;
  onInfo: () => void;
}) {
  const t = useT();
  const [query, setQuery] = useState('');
  const [renaming, setRenaming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  useEffect(() => void session.loadList(), [session]);
  useEscape(onClose);

  const threads = session.threads.value;
  const shown = threads?.filter((c) => titleMatches(c.title, query)) ?? null;
  const open = session.openId.value;

  return (
    <div class="ec-drawer-wrap">
      <div class="ec-scrim" onClick={onClose} />
      <aside class="ec-drawer" aria-label={t('espejo.nav.titulo')} data-testid="espejo-cajon">
        <h2>{t('espejo.nav.titulo')}</h2>
        <button
          type="button"
          class="ec-drawer__new"
          onClick={() => {
            session.startNewConversation();
            onClose();
          }}
        >
          {t('espejo.nav.nuevo')}
        </button>
        <input
          class="ec-drawer__search"
          type="search"
          value={query}
          placeholder={t('espejo.nav.buscarPh')}
          aria-label={t('espejo.nav.buscarPh')}
          onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
        />
        <div class="ec-drawer__list">
          {shown === null && <p class="ec-muted">{t('espejo.conv.cargando')}</p>}
          {threads?.length === 0 && <p class="ec-muted">{t('espejo.conv.vacio')}</p>}
          {threads && threads.length > 0 && shown?.length === 0 && (
            <p class="ec-muted">{t('espejo.nav.buscarVacio')}</p>
          )}
          {shown?.map((c) => (
            <div key={c.id} class={`ec-drawer__row${c.id === open ? ' is-open' : ''}`} data-id={c.id}>
              {renaming === c.id ? (
                <RenameField
                  thread={c}
                  onDone={() => setRenaming(null)}
                  onSave={(v) => session.rename(c.id, v)}
                />
              ) : (
                <button
                  type="button"
                  class="ec-drawer__title"
                  onClick={() => {
                    session.switchTo(c.id);
                    onClose();
                  }}
                >
                  {c.title}
                </button>
              )}
              <button
                type="button"
                class="ec-mini"
                aria-label={t('espejo.nav.renombrar')}
                onClick={() => setRenaming(c.id)}
              >
                ✎
              </button>
              <button
                type="button"
                class="ec-mini"
                aria-label={t('espejo.nav.borrar')}
                onClick={() => setDeleting(c.id)}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
        <footer class="ec-drawer__foot">
          <button type="button" class="ec-link" onClick={onUsage}>
            {t('espejo.nav.uso')}
          </button>
          <button type="button" class="ec-link" onClick={onInfo}>
            {t('espejo.nav.quees')}
          </button>
        </footer>
      </aside>
      {deleting && (
        <ConfirmDialog
          title={t('espejo.nav.borrarTitulo')}
          message={t('espejo.nav.borrarCuerpo')}
          confirmLabel={t('espejo.nav.borrar')}
          cancelLabel={t('espejo.nav.cancelar')}
          danger
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            session.remove(deleting);
            setDeleting(null);
          }}
        />
      )}
    </div>
  );
}
