// The voice picker: a sample for each voice, the chosen one marked ◈ (the card closes 620 ms
// after a choice), and the automatic-listening switch below.
import { useEffect, useRef, useState } from 'preact/hooks';
import { getLang, useT } from '../../core/i18n';
import { lsFlag, lsSet } from '../../core/storage';
import { CloseGlyph } from '../../core/ui';
import { playSample, stopSample } from './samples';
import { AUTO_KEY, chooseVoice, chosenVoice, VOICES } from './voices';

export function VoicePicker({ onClose }: { onClose: () => void }) {
  const t = useT();
  const [chosen, setChosen] = useState(chosenVoice);
  const [sampling, setSampling] = useState<string | null>(null);
  const [failure, setFailure] = useState('');
  const [auto, setAuto] = useState(() => lsFlag(AUTO_KEY, false));
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      stopSample();
      if (closing.current) clearTimeout(closing.current);
    },
    [],
  );

  const sample = async (id: string) => {
    setFailure('');
    if (sampling === id) {
      stopSample();
      setSampling(null);
      return;
    }
    setSampling(id);
    const why = await playSample(id, getLang(), () => setSampling((s) => (s === id ? null : s)));
    if (why !== null) {
      setSampling(null);
      setFailure(why);
    }
  };

  const choose = (id: string) => {
    chooseVoice(id);
    setChosen(id);
    if (closing.current) clearTimeout(closing.current);
    closing.current = setTimeout(onClose, 620);
  };

  const toggleAuto = () => {
    const next = !auto;
    lsSet(AUTO_KEY, next ? '1' : '0');
    setAuto(next);
  };

  return (
    <section class="hcy-voz-picker hcy-panel" role="dialog" aria-labelledby="hcy-voz-picker-title">
      <header class="hcy-voz-picker__head">
        <div>
          <h2 id="hcy-voz-picker-title" class="hcy-voz-picker__title">
            {t('espejo.voz.tarjetaTitulo')}
          </h2>
          <p class="hcy-voz-picker__sub">{t('espejo.voz.tarjetaSub')}</p>
        </div>
        <button
          type="button"
          class="hcy-btn hcy-btn--ghost hcy-icon-btn"
          aria-label={t('espejo.voz.cerrarAria')}
          onClick={onClose}
        >
          <CloseGlyph />
        </button>
      </header>
      <ul class="hcy-voz-picker__list">
        {VOICES.map((v) => (
          <li key={v.id} class={`hcy-voz-picker__row${chosen === v.id ? ' is-chosen' : ''}`}>
            <button
              type="button"
              class={`hcy-voz-picker__sample${sampling === v.id ? ' is-playing' : ''}`}
              aria-label={
                sampling === v.id ? t('espejo.voz.detenerMuestra') : `${t('espejo.voz.probar')} ${v.name}`
              }
              onClick={() => void sample(v.id)}
            >
              {sampling === v.id ? '■' : '▶'}
            </button>
            <button
              type="button"
              class="hcy-voz-picker__name"
              aria-pressed={chosen === v.id}
              onClick={() => choose(v.id)}
            >
              <span>{v.name}</span>
              {v.cloned && <span class="hcy-voz-picker__tag">{t('espejo.voz.clonada')}</span>}
              {chosen === v.id && (
                <span class="hcy-voz-picker__mark" title={t('espejo.voz.elegida')}>
                  ◈
                </span>
              )}
            </button>
          </li>
        ))}
      </ul>
      {failure && (
        <p class="hcy-voz-picker__error" role="alert">
          {failure}
        </p>
      )}
      <label class="hcy-voz-picker__auto">
        <span>
          <span class="hcy-voz-picker__autoTitle">{t('espejo.auto.titulo')}</span>
          <span class="hcy-voz-picker__autoSub">{t('espejo.auto.subEspejo')}</span>
        </span>
        <input type="checkbox" role="switch" checked={auto} onChange={toggleAuto} />
      </label>
    </section>
  );
}
