// The streak counters as a full-screen layer over the Radar, loaded on demand from its
// manifest. It announces itself (immersive), registers its voice context and follows
// `hcy-rachas-refresh` while open.
import type { TextKey } from '../../core/i18n';
import '../practice.css';
import './streaks.css';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { BackGlyph, BodyPortal, ConfirmDialog, Layer } from '../../core/ui';
import { isPaused, sortStreaks, type Streak, type StreakId, type SortOrder } from './model';
import { StreakCard } from './StreakCard';
import { StreakSheet, type SheetAsk } from './StreakSheet';
import { createStreaksStore, type StreaksStore } from './store';
import { useClock } from '../useClock';
import { setVoiceList } from '../../core/voiceContext';
import { useMemberLayer } from '../useMemberLayer';

export const CLOCK_MS = 30_000;
export const VOICE_LAYER = 'rachas';

type SheetState = { mode: 'create' } | { mode: 'edit'; id: StreakId } | null;
type AskState = { kind: SheetAsk; id: StreakId } | null;

export interface StreaksLayerProps {
  onClose: () => void;
  /** Tests hand in their own store; the screen makes one for the signed-in member otherwise. */
  store?: StreaksStore;
}

export function StreaksLayer({ onClose, store: given }: StreaksLayerProps) {
  const t = useT();
  const store = useMemo(() => given ?? createStreaksStore({ memberId: currentUserId() }), [given]);
  const [sheet, setSheet] = useState<SheetState>(null);
  const [ask, setAsk] = useState<AskState>(null);
  const [busy, setBusy] = useState(false);
  const [openCard, setOpenCard] = useState<StreakId | null>(null);
  const [burst, setBurst] = useState(0);

  const list = store.list.value;
  const sort = store.sort.value;
  // The display clock ticks every 30 s, and reads the time afresh whenever the list changes
  // (an answered counter must not look older than the moment it was answered).
  const tick = useClock(CLOCK_MS);
  const now = useMemo(() => Date.now(), [tick, list]);
  const sorted = useMemo(() => sortStreaks(list, sort, now), [list, sort, now]);
  const titles = sorted.map((r) => r.title).join('\u0000');

  useMemberLayer(store, { voiceLayer: VOICE_LAYER, refreshOn: 'hcy-rachas-refresh', onClose });

  useEffect(
    () =>
      setVoiceList(
        VOICE_LAYER,
        sorted.map((r) => r.title),
      ),
    [titles],
  );

  const editing =
    sheet?.mode === 'edit' ? (list.find((r) => String(r.id) === String(sheet.id)) ?? null) : null;
  // The counter went away (deleted elsewhere): its sheet has nothing left to show.
  useEffect(() => {
    if (sheet?.mode === 'edit' && !editing) setSheet(null);
  }, [sheet, editing]);

  const back = (): void => {
    feedback('retroceso');
    onClose();
  };

  const runAsk = async (): Promise<void> => {
    if (!ask || busy) return;
    setBusy(true);
    const { kind, id } = ask;
    const result =
      kind === 'delete'
        ? await store.remove(id)
        : kind === 'reset'
          ? await store.reset(id)
          : await store.togglePause(id);
    setBusy(false);
    setAsk(null);
    setOpenCard(null);
    if (!result.ok) return;
    if (kind === 'delete') {
      if (sheet?.mode === 'edit' && String(sheet.id) === String(id)) setSheet(null);
    } else {
      feedback('toque');
    }
  };

  const resume = async (r: Streak): Promise<void> => {
    if (!isPaused(r)) return;
    const result = await store.togglePause(r.id);
    if (result.ok) feedback('toque');
  };

  const askTexts: Record<SheetAsk, { title: TextKey; body: TextKey; cta: TextKey }> = {
    reset: { title: 'rachas.reset.titulo', body: 'rachas.reset.cuerpo', cta: 'rachas.reset.cta' },
    pausar: { title: 'rachas.pausar.titulo', body: 'rachas.pausar.cuerpo', cta: 'rachas.pausar.cta' },
    delete: { title: 'rachas.delete.titulo', body: 'rachas.delete.cuerpo', cta: 'rachas.delete.cta' },
  };

  const empty = store.loaded.value && list.length === 0;
  const loading = !store.loaded.value && list.length === 0;

  // Drawn on the page's body: a full-screen layer must not stay inside its opener's stacking context.
  return (
    <BodyPortal>
      <Layer onClose={onClose} label={t('rachas.titulo')} showClose={false} class="rch-layer">
        <div class="rch-sky" aria-hidden="true">
          <div class="rch-sky__glow" />
          <div class="rch-sky__dust" />
        </div>
        {burst > 0 && <div key={burst} class="rch-burst" aria-hidden="true" />}

        <div class="rch-page" data-testid="rachas-layer">
          <header class="prc-head">
            <button
              type="button"
              class="prc-round"
              aria-label={t('rachas.volverAria')}
              onClick={back}
              data-testid="rachas-volver"
            >
              <BackGlyph />
            </button>
            <div class="rch-head__text">
              <h1 class="prc-head__title">{t('rachas.titulo')}</h1>
              <p class="prc-head__sub">{t('rachas.sub')}</p>
            </div>
            <button
              type="button"
              class="prc-round prc-round--primary"
              aria-label={t('rachas.agregarAria')}
              onClick={() => setSheet({ mode: 'create' })}
              data-testid="rachas-agregar"
            >
              <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
                <path
                  d="M9 3.5v11M3.5 9h11"
                  stroke="currentColor"
                  stroke-width="1.5"
                  stroke-linecap="round"
                />
              </svg>
            </button>
          </header>

          {list.length >= 2 && (
            <div class="rch-sort" role="radiogroup" aria-label={t('rachas.ordenAria')}>
              {(['desc', 'asc'] as SortOrder[]).map((order) => (
                <button
                  key={order}
                  type="button"
                  role="radio"
                  aria-checked={sort === order}
                  class={`rch-chip${sort === order ? ' is-on' : ''}`}
                  onClick={() => store.setSort(order)}
                >
                  {t(order === 'desc' ? 'rachas.orden.mayor' : 'rachas.orden.menor')}
                </button>
              ))}
            </div>
          )}

          {loading && (
            <ul class="rch-grid" aria-hidden="true">
              {[0, 1, 2].map((i) => (
                <li key={i} class="rch-card-slot">
                  <div class="rch-card rch-card--ghost" />
                </li>
              ))}
            </ul>
          )}

          {empty && (
            <section class="rch-empty" data-testid="rachas-vacio">
              <div class="rch-empty__orb" aria-hidden="true">
                <span />
                <span />
                <span />
              </div>
              <h2 class="rch-empty__title">{t('rachas.empty.titulo')}</h2>
              <p class="rch-empty__body">{t('rachas.empty.cuerpo')}</p>
              <button
                type="button"
                class="hcy-btn hcy-btn--primary rch-empty__cta"
                onClick={() => setSheet({ mode: 'create' })}
              >
                {'+ '}
                {t('rachas.empty.cta')}
              </button>
            </section>
          )}

          {sorted.length > 0 && (
            <ul class="rch-grid">
              {sorted.map((r, i) => (
                <StreakCard
                  key={String(r.id)}
                  racha={r}
                  now={now}
                  index={i}
                  open={openCard !== null && String(openCard) === String(r.id)}
                  onOpenChange={(open) => setOpenCard(open ? r.id : null)}
                  onEdit={() => setSheet({ mode: 'edit', id: r.id })}
                  onAskDelete={() => setAsk({ kind: 'delete', id: r.id })}
                />
              ))}
            </ul>
          )}
        </div>

        {sheet && (sheet.mode === 'create' || editing) && (
          <StreakSheet
            key={sheet.mode === 'edit' ? `e-${String(sheet.id)}` : 'create'}
            racha={editing}
            now={now}
            onClose={() => setSheet(null)}
            onCreate={async (title, iso) => {
              const result = await store.create(title, iso);
              if (result.ok) setBurst((n) => n + 1);
              return result;
            }}
            onUpdate={(title, iso) =>
              editing ? store.update(editing.id, title, iso) : Promise.resolve({ ok: false, error: null })
            }
            onAsk={(kind) => editing && setAsk({ kind, id: editing.id })}
            onResume={() => editing && void resume(editing)}
          />
        )}

        {ask && (
          <ConfirmDialog
            title={t(askTexts[ask.kind].title)}
            message={t(askTexts[ask.kind].body)}
            confirmLabel={t(askTexts[ask.kind].cta)}
            danger={ask.kind === 'delete'}
            busy={busy}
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

export default StreaksLayer;
