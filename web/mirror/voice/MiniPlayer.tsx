// The mini player: back 15 s, play or pause (the loading percentage while the first audio
// arrives), forward 15 s.
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { LineIcon } from '../../core/ui';
import * as engine from './engine';

export function useVoiceState(): engine.VoiceState {
  const [s, setS] = useState(engine.state());
  useEffect(() => {
    setS(engine.state());
    return engine.subscribe(setS);
  }, []);
  return s;
}

export function useLoading(): number {
  const [pct, setPct] = useState(0);
  useEffect(() => engine.onProgress(setPct), []);
  return pct;
}

export function MiniPlayer() {
  const t = useT();
  const { pausada } = useVoiceState();
  const loading = useLoading();
  return (
    <div class="hcy-voz-mini" role="group">
      <button
        type="button"
        class="hcy-voz-mini__btn"
        aria-label={t('espejo.rafaga.voz.atras')}
        onClick={() => engine.seek(-15)}
      >
        <LineIcon size={30}>
          <path d="M4 12a8 8 0 1 0 2.3-5.6M4 4v4h4" />
        </LineIcon>
        <span class="hcy-voz-mini__sec hcy-num">15</span>
      </button>
      <button
        type="button"
        class="hcy-voz-mini__btn hcy-voz-mini__play"
        aria-label={
          loading > 0
            ? t('espejo.voz.sintonizando')
            : t(pausada ? 'espejo.voz.reanudarAria' : 'espejo.voz.pausarAria')
        }
        onClick={() => (pausada ? engine.resume() : engine.pause())}
      >
        {loading > 0 ? (
          <span class="hcy-voz-mini__pct hcy-num">{loading}%</span>
        ) : (
          <LineIcon size={22}>{pausada ? <path d="M8 5v14l11-7z" /> : <path d="M9 5v14M15 5v14" />}</LineIcon>
        )}
      </button>
      <button
        type="button"
        class="hcy-voz-mini__btn"
        aria-label={t('espejo.rafaga.voz.delante')}
        onClick={() => engine.seek(15)}
      >
        <LineIcon size={30}>
          <path d="M20 12a8 8 0 1 1-2.3-5.6M20 4v4h-4" />
        </LineIcon>
        <span class="hcy-voz-mini__sec hcy-num">15</span>
      </button>
    </div>
  );
}
