// A new own angle: the member's question and its answer, both required; saved after the
// answers already there (sort order 10 + their number) under a fresh `custom_` key.
import { useState } from 'preact/hooks';
import { useT, type TextKey } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { ANSWER_MAX, customKey } from './model';
import type { RealityStore } from './store';

export interface CustomAngleFormProps {
  store: RealityStore;
  addLabel: TextKey;
  onAdded?: () => void;
  now?: () => number;
}

export function CustomAngleForm({ store, addLabel, onAdded, now = Date.now }: CustomAngleFormProps) {
  const t = useT();
  const [question, setQuestion] = useState('');
  const [body, setBody] = useState('');
  const ready = question.trim() !== '' && body.trim() !== '';

  const add = (): void => {
    if (!ready) return;
    const prompt = question.trim();
    feedback('pulso');
    void store.saveAnswer({
      angle_key: customKey(prompt, now()),
      pilar: '',
      prompt_custom: prompt,
      body: body.trim(),
      sort_order: 10 + store.vision.value.answers.length,
    });
    setQuestion('');
    setBody('');
    onAdded?.();
  };

  return (
    <div class="rl-custom" data-testid="rl-propio-form">
      <input
        class="rl-field rl-field--gold"
        value={question}
        maxLength={200}
        placeholder={t('realidad.custom.qPh')}
        aria-label={t('realidad.custom.qPh')}
        onInput={(e) => setQuestion(e.currentTarget.value)}
        data-testid="rl-propio-pregunta"
      />
      <textarea
        class="rl-field rl-field--area rl-field--gold"
        rows={3}
        value={body}
        maxLength={ANSWER_MAX}
        placeholder={t('realidad.custom.bodyPh')}
        aria-label={t('realidad.custom.bodyPh')}
        onInput={(e) => setBody(e.currentTarget.value)}
        data-testid="rl-propio-respuesta"
      />
      <button
        type="button"
        class="rl-ghost rl-ghost--gold"
        disabled={!ready}
        onClick={add}
        data-testid="rl-propio-agregar"
      >
        {t(addLabel)}
      </button>
    </div>
  );
}
