// An angle's card: its label, question (or own prompt) and answer, editable in place. Saving
// a blank answer removes it, as does `eliminar`.
import { useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { CloseGlyph, Sheet } from '../../core/ui';
import { angleLabel, angleQuestion, angleStyle } from './display';
import { ANSWER_MAX, answerOf, isPillarAngle, PILLAR_ANGLES } from './model';
import type { RealityStore } from './store';

export interface NodeCardProps {
  store: RealityStore;
  angleKey: string;
  editing?: boolean;
  onClose: () => void;
}

export function NodeCard({ store, angleKey, editing: startEditing = false, onClose }: NodeCardProps) {
  const t = useT();
  const answer = answerOf(store.vision.value, angleKey);
  const [editing, setEditing] = useState(startEditing);
  const [draft, setDraft] = useState(answer?.body ?? '');

  const save = (): void => {
    const pillar = isPillarAngle(angleKey);
    void store.saveAnswer({
      angle_key: angleKey,
      pilar: pillar ? angleKey : '',
      prompt_custom: answer?.prompt_custom ?? '',
      body: draft.trim(),
      sort_order:
        answer?.sort_order ??
        (pillar ? PILLAR_ANGLES.indexOf(angleKey) : 10 + store.vision.value.answers.length),
    });
    onClose();
  };
  const remove = (): void => {
    void store.deleteAnswer(angleKey);
    onClose();
  };

  return (
    <Sheet onClose={onClose} label={angleLabel(t, angleKey)}>
      <div class="rl-card" style={angleStyle(angleKey)} data-testid="rl-tarjeta">
        <button
          type="button"
          class="prc-round rl-card__close"
          aria-label={t('realidad.nodo.cerrarAria')}
          onClick={onClose}
        >
          <CloseGlyph />
        </button>
        <p class="rl-kicker rl-kicker--angle">{angleLabel(t, angleKey)}</p>
        <h2 class="rl-card__q">{angleQuestion(t, angleKey, answer)}</h2>
        {editing ? (
          <textarea
            class="rl-field rl-field--area"
            rows={5}
            value={draft}
            maxLength={ANSWER_MAX}
            placeholder={isPillarAngle(angleKey) ? t(`realidad.ph.${angleKey}`) : t('realidad.custom.bodyPh')}
            aria-label={t('realidad.ceremonia.respuestaAria')}
            onInput={(e) => setDraft(e.currentTarget.value)}
            data-testid="rl-tarjeta-campo"
          />
        ) : (
          <p class={`rl-card__body${answer?.body ? '' : ' is-empty'}`} data-testid="rl-tarjeta-texto">
            {answer?.body || t('realidad.nodo.sinTexto')}
          </p>
        )}
        <div class="rl-actions">
          {answer && (
            <button
              type="button"
              class="rl-ghost rl-ghost--danger"
              onClick={remove}
              data-testid="rl-tarjeta-eliminar"
            >
              {t('realidad.nodo.eliminar')}
            </button>
          )}
          {editing ? (
            <button type="button" class="rl-cta" onClick={save} data-testid="rl-tarjeta-guardar">
              {t('realidad.nodo.guardar')}
            </button>
          ) : (
            <button
              type="button"
              class="rl-cta"
              onClick={() => setEditing(true)}
              data-testid="rl-tarjeta-editar"
            >
              {t('realidad.nodo.editar')}
            </button>
          )}
        </div>
      </div>
    </Sheet>
  );
}
