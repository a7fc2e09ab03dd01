// Where missions are written: a one-line text area for the selected day, the chips of the
// switched-on tags, dictation where the platform offers it, and add (or save, when editing).
import { useEffect, useRef } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { useDictation } from '../../core/speech/dictation';
import { composerDayName } from './display';
import { TAG_KEYS, TITLE_MAX, type TagKey } from './model';
import { tagName, tagStyle, type TagPrefs } from './tags';

export interface ComposerProps {
  day: string;
  today: string;
  text: string;
  tag: TagKey | '';
  editing: boolean;
  tags: TagPrefs;
  onText(text: string): void;
  /** A chip was tapped: the chosen tag, or '' when the chosen one was tapped again. */
  onTag(tag: TagKey | ''): void;
  onSubmit(): void;
  onCancelEdit(): void;
  onEditTags(): void;
}

export function Composer(p: ComposerProps) {
  const t = useT();
  const locale = localeTag();
  const field = useRef<HTMLTextAreaElement>(null);
  // Typed or dictated, a title stops at what the server takes (and never halfway through a character).
  const keep = (text: string): void => p.onText(text.slice(0, TITLE_MAX).replace(/[\uD800-\uDBFF]$/, ''));
  const dictation = useDictation(locale, keep);
  const placeholder =
    p.day === p.today
      ? t('planvuelo.composer.phHoy')
      : t('planvuelo.composer.phDia', { dia: composerDayName(p.day, p.today, t, locale) });
  const ready = p.text.trim() !== '';
  // The chips of switched-on tags, and the chosen one even when it was switched off since.
  const shown = TAG_KEYS.filter((k) => p.tags[k].on || k === p.tag);

  useEffect(() => {
    if (p.editing) field.current?.focus();
  }, [p.editing]);

  const submit = (): void => {
    if (!ready) return;
    dictation.stop();
    p.onSubmit();
  };

  return (
    <form
      class={`pv-composer${p.editing ? ' is-editing' : ''}`}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <div class="pv-composer__line">
        <textarea
          ref={field}
          class="pv-composer__field"
          rows={1}
          maxLength={TITLE_MAX}
          value={p.text}
          placeholder={dictation.listening ? t('planvuelo.composer.escuchando') : placeholder}
          aria-label={placeholder}
          data-testid="pv-composer"
          onInput={(e) => keep((e.currentTarget as HTMLTextAreaElement).value.replace(/\n/g, ' '))}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
              e.preventDefault();
              submit();
            }
          }}
        />
        {dictation.available && (
          <button
            type="button"
            class={`pv-composer__mic${dictation.listening ? ' is-on' : ''}`}
            aria-pressed={dictation.listening}
            aria-label={t(
              dictation.listening ? 'planvuelo.composer.detenerAria' : 'planvuelo.composer.dictarAria',
            )}
            data-testid="pv-dictar"
            onClick={() => (dictation.listening ? dictation.stop() : dictation.start(p.text))}
          >
            <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
              <rect
                x="5.5"
                y="2"
                width="5"
                height="8"
                rx="2.5"
                fill="none"
                stroke="currentColor"
                stroke-width="1.2"
              />
              <path
                d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2"
                fill="none"
                stroke="currentColor"
                stroke-width="1.2"
                stroke-linecap="round"
              />
            </svg>
          </button>
        )}
        <button
          type="submit"
          class="hcy-btn hcy-btn--primary pv-composer__add"
          disabled={!ready}
          data-testid="pv-agregar"
        >
          {t(p.editing ? 'planvuelo.composer.guardar' : 'planvuelo.composer.agregar')}
        </button>
      </div>
      <div class="pv-composer__chips">
        {shown.map((k) => (
          <button
            key={k}
            type="button"
            class={`pv-chip${p.tag === k ? ' is-on' : ''}`}
            style={tagStyle(k)}
            aria-pressed={p.tag === k}
            data-testid={`pv-chip-${k}`}
            onClick={() => p.onTag(p.tag === k ? '' : k)}
          >
            <span class="pv-chip__dot" aria-hidden="true" />
            {tagName(k, p.tags, t)}
          </button>
        ))}
        <button
          type="button"
          class="pv-chip pv-chip--ghost"
          aria-label={t('planvuelo.composer.etiquetasAria')}
          data-testid="pv-etiquetas"
          onClick={p.onEditTags}
        >
          <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
            <path
              d="M2.5 8.6V3a.5.5 0 0 1 .5-.5h5.6l5 5-6 6z"
              fill="none"
              stroke="currentColor"
              stroke-width="1.2"
              stroke-linejoin="round"
            />
            <circle cx="5.6" cy="5.6" r="1" fill="currentColor" />
          </svg>
        </button>
        {p.editing && (
          <button
            type="button"
            class="pv-chip pv-chip--ghost pv-composer__cancel"
            onClick={p.onCancelEdit}
            data-testid="pv-cancelar-edicion"
          >
            {t('planvuelo.composer.cancelar')}
          </button>
        )}
      </div>
    </form>
  );
}
