// The sealed vision: its name, versions and sealing date, the constellation, and the ways on
// (a photo, the contemplation, the angles list, re-anchoring from the menu).
import { useEffect, useRef, useState } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { ConfirmDialog, useEscape } from '../../core/ui';
import { BackButton } from './BackButton';
import { AnglesSheet } from './AnglesSheet';
import { Constellation } from './Constellation';
import { sealedDate } from './display';
import { NodeCard } from './NodeCard';
import { preparePhoto } from './photo';
import type { RealityStore } from './store';

/** How long a failed photo's note stays. */
export const PHOTO_ERROR_MS = 2800;

export interface BoardProps {
  store: RealityStore;
  onContemplate: () => void;
  onReanchor: () => void;
  onClose: () => void;
}

export function Board({ store, onContemplate, onReanchor, onClose }: BoardProps) {
  const t = useT();
  const vision = store.vision.value;
  const board = vision.board;
  const [card, setCard] = useState<{ key: string; editing: boolean } | null>(null);
  const [angles, setAngles] = useState(false);
  const [menu, setMenu] = useState(false);
  const [confirmReanchor, setConfirmReanchor] = useState(false);
  const [photoToDelete, setPhotoToDelete] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [photoError, setPhotoError] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const errorTimer = useRef(0);
  useEffect(() => () => clearTimeout(errorTimer.current), []);
  useEscape(menu ? () => setMenu(false) : undefined);

  const failPhoto = (): void => {
    setPhotoError(true);
    clearTimeout(errorTimer.current);
    errorTimer.current = window.setTimeout(() => setPhotoError(false), PHOTO_ERROR_MS);
  };
  const pick = async (file: File | undefined): Promise<void> => {
    if (!file) return;
    setUploading(true);
    const photo = await preparePhoto(file);
    const ok = photo !== null && (await store.addPhoto(photo.base64, photo.mime));
    setUploading(false);
    if (ok) feedback('revelacion');
    else failPhoto();
  };

  const versions = board?.version_count ?? 1;
  return (
    <section class="rl-board" data-testid="rl-tablero">
      <header class="rl-board__head">
        <BackButton label={t('realidad.volverAria')} onClick={onClose} testId="rl-volver" />
        <div class="rl-board__titles">
          <p class="rl-kicker">{t('realidad.titulo')}</p>
          <h1 class="rl-board__name" data-testid="rl-nombre-tablero">
            {board?.nombre}
          </h1>
          <p class="rl-board__meta">
            <span data-testid="rl-versiones">
              {versions > 1
                ? t('realidad.board.versiones', { n: versions })
                : t('realidad.board.versiones_una')}
            </span>
            {board?.sellada_at && (
              <>
                {' · '}
                <span>
                  {t('realidad.board.selladaEl', { fecha: sealedDate(board.sellada_at, localeTag()) })}
                </span>
              </>
            )}
          </p>
        </div>
        <div class="rl-menu">
          <button
            type="button"
            class="prc-round"
            aria-label={t('realidad.board.menuAria')}
            aria-expanded={menu}
            onClick={() => setMenu((m) => !m)}
            data-testid="rl-menu"
          >
            <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
              <circle cx="4" cy="9" r="1.3" fill="currentColor" />
              <circle cx="9" cy="9" r="1.3" fill="currentColor" />
              <circle cx="14" cy="9" r="1.3" fill="currentColor" />
            </svg>
          </button>
          {menu && <div class="rl-menu__away" onClick={() => setMenu(false)} />}
          {menu && (
            <div class="rl-menu__list" role="menu">
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(false);
                  setConfirmReanchor(true);
                }}
                data-testid="rl-reanclar"
              >
                {t('realidad.board.reanclar')}
              </button>
            </div>
          )}
        </div>
      </header>

      <Constellation
        vision={vision}
        onAnswer={(key) => setCard({ key, editing: false })}
        onHoldPhoto={(id) => setPhotoToDelete(id)}
      />

      <p
        class={`rl-note${uploading || photoError ? ' is-on' : ''}${photoError ? ' is-error' : ''}`}
        role="status"
        data-testid="rl-aviso"
      >
        {photoError ? t('realidad.error.foto') : uploading ? t('realidad.board.subiendo') : ''}
      </p>
      <div class="rl-board__actions">
        <button
          type="button"
          class="rl-ghost"
          disabled={uploading}
          onClick={() => input.current?.click()}
          data-testid="rl-foto-agregar"
        >
          + {t('realidad.board.foto')}
        </button>
        <button type="button" class="rl-cta rl-cta--gold" onClick={onContemplate} data-testid="rl-contemplar">
          {t('realidad.board.contemplar')}
        </button>
        <button type="button" class="rl-ghost" onClick={() => setAngles(true)} data-testid="rl-angulos-abrir">
          {t('realidad.board.angulos')}
        </button>
      </div>
      <p class="rl-tip">{vision.photos.length > 0 ? t('realidad.board.fotoPista') : ''}</p>
      <input
        ref={input}
        type="file"
        accept="image/*"
        hidden
        onChange={(e) => {
          const el = e.currentTarget;
          void pick(el.files?.[0]);
          el.value = '';
        }}
        data-testid="rl-foto-input"
      />

      {angles && (
        <AnglesSheet
          store={store}
          onOpen={(key) => {
            setAngles(false);
            setCard({ key, editing: true });
          }}
          onClose={() => setAngles(false)}
        />
      )}
      {card && (
        <NodeCard store={store} angleKey={card.key} editing={card.editing} onClose={() => setCard(null)} />
      )}
      {photoToDelete && (
        <ConfirmDialog
          title={t('realidad.borrarFoto.titulo')}
          message={t('realidad.borrarFoto.cuerpo')}
          cancelLabel={t('realidad.borrarFoto.cancelar')}
          confirmLabel={t('realidad.borrarFoto.cta')}
          danger
          onCancel={() => setPhotoToDelete(null)}
          onConfirm={() => {
            void store.deletePhoto(photoToDelete);
            setPhotoToDelete(null);
          }}
        />
      )}
      {confirmReanchor && (
        <ConfirmDialog
          title={t('realidad.reanclar.titulo')}
          message={t('realidad.reanclar.cuerpo')}
          cancelLabel={t('realidad.reanclar.cancelar')}
          confirmLabel={t('realidad.reanclar.cta')}
          onCancel={() => setConfirmReanchor(false)}
          onConfirm={() => {
            setConfirmReanchor(false);
            onReanchor();
          }}
        />
      )}
    </section>
  );
}
