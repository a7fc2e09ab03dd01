// The ritual's settings: a switch per catalogue ritual (the whole configuration is sent on each
// change), the affirmations' switch and their catalogue and own ones, and the own routines.
import { useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import {
  AFFIRMATIONS,
  affirmationSet,
  enabled,
  entriesOf,
  freeSlot,
  isRoutineKey,
  routineKey,
  AFFIRMATION_MAX,
  ROUTINE_LABEL_MAX,
} from './model';
import { entryLabel } from './RitualCard';
import { RitualSheet } from './RitualSheet';
import type { RitualStore } from './store';

export interface SettingsSheetProps {
  store: RitualStore;
  startInAffirmations: boolean;
  onClose: () => void;
}

function Switch({ on, label, onChange }: { on: boolean; label: string; onChange: (on: boolean) => void }) {
  return (
    <label class="rt-switch">
      <span>{label}</span>
      <input
        type="checkbox"
        role="switch"
        checked={on}
        onChange={(e) => onChange((e.target as HTMLInputElement).checked)}
      />
      <i aria-hidden="true" />
    </label>
  );
}

interface AddFieldProps {
  value: string;
  max: number;
  placeholder: string;
  action: string;
  onInput: (text: string) => void;
  onAdd: () => void;
}

/** A text field with its add button, which needs non-blank text. */
function AddField({ value, max, placeholder, action, onInput, onAdd }: AddFieldProps) {
  return (
    <form
      class="rt-add"
      onSubmit={(e) => {
        e.preventDefault();
        onAdd();
      }}
    >
      <input
        class="rt-input"
        value={value}
        maxLength={max}
        placeholder={placeholder}
        onInput={(e) => onInput((e.target as HTMLInputElement).value)}
      />
      <button type="submit" class="hcy-btn hcy-btn--primary" disabled={!value.trim()}>
        {action}
      </button>
    </form>
  );
}

export function SettingsSheet({ store, startInAffirmations, onClose }: SettingsSheetProps) {
  const t = useT();
  const [view, setView] = useState<'home' | 'affirmations'>(startInAffirmations ? 'affirmations' : 'home');
  const day = store.day.value;
  const routines = store.routines.value;
  const entries = entriesOf(day, routines);
  const chosen = affirmationSet(store.affirmations.value).length;
  const [editing, setEditing] = useState(false);
  const [label, setLabel] = useState('');
  const [own, setOwn] = useState('');
  const [open, setOpen] = useState<string | null>(null);
  const slot = freeSlot(routines);

  const addRoutine = () => {
    const text = label.trim();
    if (!text || slot === null) return;
    setLabel('');
    void store.addRoutine(slot, text);
  };

  const body =
    view === 'home' ? (
      <>
        <header class="rt-sheet__head">
          <div>
            <h2>{t('sendero.config.tituloHome')}</h2>
            <p>{t('sendero.config.subHome')}</p>
          </div>
          <button
            type="button"
            class="hcy-btn hcy-btn--ghost"
            aria-label={t('sendero.config.cerrarAria')}
            onClick={onClose}
          >
            ✕
          </button>
        </header>
        <h3>{t('sendero.config.tusRituales')}</h3>
        <p class="rt-hint">{t('sendero.config.eligeVer')}</p>
        {entries
          .filter((e) => e.activity_key !== AFFIRMATIONS && !isRoutineKey(e.activity_key))
          .map((e) => (
            <Switch
              key={e.activity_key}
              on={enabled(day.config, e.activity_key)}
              label={entryLabel(t, e)}
              onChange={(on) => void store.setEnabled(e.activity_key, on)}
            />
          ))}
        <h3>{t('sendero.config.afirmaciones')}</h3>
        <Switch
          on={enabled(day.config, AFFIRMATIONS)}
          label={t('sendero.config.mostrarEnRitual')}
          onChange={(on) => void store.setEnabled(AFFIRMATIONS, on)}
        />
        <button type="button" class="rt-row" onClick={() => setView('affirmations')}>
          <span>{t('sendero.config.gestionar')}</span>
          <small>
            {chosen === 0
              ? t('sendero.config.eligeAcompanan')
              : t(chosen === 1 ? 'sendero.config.elegidas' : 'sendero.config.elegidasPlural', { n: chosen })}
          </small>
        </button>
        <div class="rt-sheet__row">
          <h3>{t('sendero.config.personalizado')}</h3>
          {routines.length > 0 && (
            <button type="button" class="hcy-btn hcy-btn--ghost" onClick={() => setEditing(!editing)}>
              {t(editing ? 'sendero.config.listo' : 'sendero.config.editar')}
            </button>
          )}
        </div>
        <p class="rt-hint">{t('sendero.config.persoDesc')}</p>
        {routines.map((r) => (
          <div class="rt-routine" key={r.slot}>
            <Switch
              on={enabled(day.config, routineKey(r.slot))}
              label={r.label}
              onChange={(on) => void store.setEnabled(routineKey(r.slot), on)}
            />
            {editing && (
              <button
                type="button"
                class="hcy-btn hcy-btn--danger"
                aria-label={t('sendero.config.eliminarAria', { rutina: r.label })}
                onClick={() => void store.removeRoutine(r.slot)}
              >
                ✕
              </button>
            )}
          </div>
        ))}
        {slot === null ? (
          <p class="rt-hint">{t('sendero.config.persoLimite')}</p>
        ) : (
          <AddField
            value={label}
            max={ROUTINE_LABEL_MAX}
            placeholder={t('sendero.config.persoPlaceholder')}
            action={t('sendero.config.agregarRutina')}
            onInput={setLabel}
            onAdd={addRoutine}
          />
        )}
      </>
    ) : (
      <AffirmationSettings
        store={store}
        open={open}
        setOpen={setOpen}
        own={own}
        setOwn={setOwn}
        onBack={() => setView('home')}
      />
    );

  return (
    <RitualSheet label={t('sendero.config.tituloHome')} tall onClose={onClose}>
      {body}
    </RitualSheet>
  );
}

interface AffirmationSettingsProps {
  store: RitualStore;
  open: string | null;
  setOpen: (id: string | null) => void;
  own: string;
  setOwn: (text: string) => void;
  onBack: () => void;
}

function AffirmationSettings({ store, open, setOpen, own, setOwn, onBack }: AffirmationSettingsProps) {
  const t = useT();
  const cat = store.affirmations.value;
  const chosen = new Set(cat?.selected_ids ?? []);
  const toggleChosen = (id: string) => {
    const next = new Set(chosen);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    void store.setChosen([...next]);
  };
  const addOwn = () => {
    const text = own.trim();
    if (!text) return;
    setOwn('');
    void store.addOwnAffirmation(text);
  };
  return (
    <>
      <header class="rt-sheet__head">
        <button
          type="button"
          class="hcy-btn hcy-btn--ghost"
          aria-label={t('sendero.config.volverAria')}
          onClick={onBack}
        >
          ←
        </button>
        <div>
          <h2>{t('sendero.config.tituloAfirm')}</h2>
          <p>{t('sendero.config.subAfirm')}</p>
        </div>
      </header>
      {!cat ? (
        <p class="rt-hint">{t('sendero.config.cargandoAfirm')}</p>
      ) : (
        <>
          <h3>{t('sendero.config.catalogo')}</h3>
          <p class="rt-hint">{t('sendero.config.exploraCategoria')}</p>
          {cat.categorias.length === 0 && <p class="rt-hint">{t('sendero.config.sinCategorias')}</p>}
          {cat.categorias.map((c) => (
            <div class="rt-category" key={c.id}>
              <button
                type="button"
                class="rt-row"
                aria-expanded={open === c.id}
                onClick={() => setOpen(open === c.id ? null : c.id)}
              >
                <span>{c.nombre}</span>
                <small>
                  {t('sendero.config.categoriaElegidas', {
                    n: c.afirmaciones.filter((a) => chosen.has(a.id)).length,
                    total: c.afirmaciones.length,
                  })}
                </small>
              </button>
              {open === c.id &&
                (c.afirmaciones.length === 0 ? (
                  <p class="rt-hint">{t('sendero.config.sinAfirmaciones')}</p>
                ) : (
                  c.afirmaciones.map((a) => (
                    <button
                      type="button"
                      key={a.id}
                      class={`rt-affirmation${chosen.has(a.id) ? ' is-said' : ''}`}
                      aria-pressed={chosen.has(a.id)}
                      onClick={() => toggleChosen(a.id)}
                    >
                      {a.texto}
                    </button>
                  ))
                ))}
            </div>
          ))}
          <h3>{t('sendero.config.miAfirmacion')}</h3>
          <p class="rt-hint">{t('sendero.config.escribeTuya')}</p>
          {cat.custom.map((c) => (
            <div class="rt-routine" key={c.id}>
              <Switch
                on={c.selected}
                label={c.texto}
                onChange={(on) => void store.setOwnSelected(c.id, c.texto, on)}
              />
              <button
                type="button"
                class="hcy-btn hcy-btn--danger"
                aria-label={t('sendero.config.eliminarAfirmAria')}
                onClick={() => void store.deleteOwnAffirmation(c.id)}
              >
                ✕
              </button>
            </div>
          ))}
          <AddField
            value={own}
            max={AFFIRMATION_MAX}
            placeholder={t('sendero.config.afirmPlaceholder')}
            action={t('sendero.config.agregarAfirm')}
            onInput={setOwn}
            onAdd={addOwn}
          />
        </>
      )}
    </>
  );
}
