// Two sections of My Core's settings: the Mirror's living context (three switches and the way
// to the snapshot view) and the consent to AI processing. Their texts arrive with this module.
import '../context.css';
import { useEffect, useMemo } from 'preact/hooks';
import { currentUserId } from '../../../core/auth';
import { emit } from '../../../core/events';
import { addGroup, useT, type TextKey } from '../../../core/i18n';
import { feedback } from '../../../core/sensory';
import { aiAllowedSignal, setAiAllowed } from '../consent';
import { createPrefsStore, type Caller, type PrefField } from '../prefs';
import texts from './texts';

addGroup(texts);

const tap = () => {
  try {
    feedback('toque');
  } catch {
    /* a silent tap is fine */
  }
};

function Row(p: {
  label: TextKey;
  sub?: TextKey;
  on: boolean;
  dimmed?: boolean;
  onChange: (on: boolean) => void;
  id: string;
}) {
  const t = useT();
  return (
    <div class={`ectx-row${p.dimmed ? ' is-dimmed' : ''}`} data-ajuste={p.id}>
      <div class="ectx-row__text">
        <span class="ectx-row__label">{t(p.label)}</span>
        {p.sub && <span class="ectx-row__sub hcy-muted">{t(p.sub)}</span>}
      </div>
      <div class="ectx-pair" role="group" aria-label={t(p.label)}>
        {([true, false] as const).map((value) => (
          <button
            key={String(value)}
            type="button"
            class={`hcy-btn ectx-pair__btn${p.on === value ? ' is-on' : ''}`}
            aria-pressed={p.on === value}
            onClick={() => {
              tap();
              if (p.on !== value) p.onChange(value);
            }}
          >
            {t(value ? 'ajustes.sens.on' : 'ajustes.sens.off')}
          </button>
        ))}
      </div>
    </div>
  );
}

// The second and third rows are dimmed while the first is off, keeping their values.
const ROWS: ReadonlyArray<{ id: string; label: TextKey; sub: TextKey; field: PrefField }> = [
  { id: 'master', label: 'ajustes.espejo.master', sub: 'ajustes.espejo.masterSub', field: 'master_enabled' },
  { id: 'suenos', label: 'ajustes.espejo.suenos', sub: 'ajustes.espejo.suenosSub', field: 'dreams_enabled' },
  {
    id: 'memoria',
    label: 'ajustes.espejo.memoria',
    sub: 'ajustes.espejo.memoriaSub',
    field: 'memoria_enabled',
  },
];

export function MirrorContextSection({ memberId, call }: { memberId?: string | null; call?: Caller }) {
  const t = useT();
  const store = useMemo(() => createPrefsStore(memberId ?? currentUserId(), call), [memberId, call]);
  useEffect(() => {
    void store.refresh();
    return store.dispose;
  }, [store]);
  const p = store.prefs.value;
  return (
    <section class="ectx-settings" data-ajustes="espejo">
      <h3 class="hcy-heading">{t('ajustes.espejo.titulo')}</h3>
      <p class="hcy-muted">{t('ajustes.espejo.sub')}</p>
      {ROWS.map((r) => (
        <Row
          key={r.id}
          id={r.id}
          label={r.label}
          sub={r.sub}
          on={p[r.field]}
          dimmed={r.field !== 'master_enabled' && !p.master_enabled}
          onChange={(on) => store.set(r.field, on)}
        />
      ))}
      <button
        type="button"
        class="hcy-btn hcy-btn--ghost ectx-settings__ver"
        onClick={() => (tap(), emit('hcy-espejo-contexto'))}
      >
        {t('ajustes.espejo.ver')}
      </button>
    </section>
  );
}

export function AiConsentSection() {
  const t = useT();
  return (
    <section class="ectx-settings" data-ajustes="ia">
      <h3 class="hcy-heading">{t('ajustes.ia.titulo')}</h3>
      <p class="hcy-muted">{t('ajustes.ia.sub')}</p>
      <Row id="ia" label="ajustes.ia.fila" on={aiAllowedSignal.value} onChange={setAiAllowed} />
    </section>
  );
}

/** Both sections, as My Core's settings place them (the Mirror's, then AI processing). */
export function MirrorSettingsSections() {
  return (
    <>
      <MirrorContextSection />
      <AiConsentSection />
    </>
  );
}
