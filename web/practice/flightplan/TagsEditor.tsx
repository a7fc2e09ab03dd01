// The tags editor: each of the six colours with its member-chosen label and a switch that
// shows or hides its chip in the composer. Changes are kept as they are made.
import { useT } from '../../core/i18n';
import { Sheet } from '../../core/ui';
import { TAG_KEYS } from './model';
import { clampLabel, tagName, tagStyle, TAG_LABEL_MAX, type TagPrefs } from './tags';

export function TagsEditor({
  tags,
  onChange,
  onClose,
}: {
  tags: TagPrefs;
  onChange(next: TagPrefs): void;
  onClose(): void;
}) {
  const t = useT();
  return (
    <Sheet onClose={onClose} label={t('planvuelo.tags.titulo')}>
      <div class="pv-tags" data-testid="pv-tags">
        <h2 class="pv-tags__title">{t('planvuelo.tags.titulo')}</h2>
        <p class="pv-tags__sub">{t('planvuelo.tags.sub')}</p>
        <ul class="pv-tags__list">
          {TAG_KEYS.map((k) => (
            <li key={k} class="pv-tags__row" style={tagStyle(k)}>
              <span class="pv-chip__dot" aria-hidden="true" />
              <input
                class="pv-tags__input"
                value={tags[k].label}
                maxLength={TAG_LABEL_MAX * 2}
                placeholder={tagName(k, { ...tags, [k]: { ...tags[k], label: '' } }, t)}
                aria-label={t('planvuelo.tags.nombreAria', { nombre: tagName(k, tags, t) })}
                onInput={(e) => {
                  const label = clampLabel((e.currentTarget as HTMLInputElement).value);
                  (e.currentTarget as HTMLInputElement).value = label;
                  onChange({ ...tags, [k]: { ...tags[k], label } });
                }}
              />
              <button
                type="button"
                role="switch"
                class={`pv-switch${tags[k].on ? ' is-on' : ''}`}
                aria-checked={tags[k].on}
                aria-label={t('planvuelo.tags.mostrarAria', { nombre: tagName(k, tags, t) })}
                onClick={() => onChange({ ...tags, [k]: { ...tags[k], on: !tags[k].on } })}
              >
                <span class="pv-switch__knob" />
              </button>
            </li>
          ))}
        </ul>
        <button type="button" class="hcy-btn hcy-btn--primary pv-tags__done" onClick={onClose}>
          {t('planvuelo.tags.listo')}
        </button>
      </div>
    </Sheet>
  );
}
