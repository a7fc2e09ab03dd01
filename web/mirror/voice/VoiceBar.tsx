// The shell's voice bar: while the Mirror's voice reads, the mini player with the voice's name
// (which opens the picker) and a stop button, over every tab. It also opens the picker when
// asked (`hcy-voz-elegir`).
import './voice.css';
import { useEffect, useState } from 'preact/hooks';
import { on } from '../../core/events';
import { useT } from '../../core/i18n';
import type { WokenProps } from '../../core/loader';
import { CloseGlyph, useEscape } from '../../core/ui';
import * as engine from './engine';
import { MiniPlayer, useVoiceState } from './MiniPlayer';
import { VoicePicker } from './VoicePicker';
import { chosenVoice, voiceName } from './voices';

export function VoiceBar({ woken }: WokenProps) {
  const t = useT();
  const { activa } = useVoiceState();
  const [picking, setPicking] = useState(woken?.name === 'hcy-voz-elegir');
  const [voice, setVoice] = useState(chosenVoice);

  useEffect(() => on('hcy-voz-elegir', () => setPicking(true)), []);
  useEscape(() => setPicking(false), picking);

  const closePicker = () => {
    setPicking(false);
    setVoice(chosenVoice());
  };

  return (
    <>
      {picking && (
        <div class="hcy-voz-pickerWrap">
          <VoicePicker onClose={closePicker} />
        </div>
      )}
      {activa && (
        <div class="hcy-voz-bar hcy-panel" role="region" aria-label={t('espejo.voz.barraAria')}>
          <button
            type="button"
            class="hcy-voz-bar__voice"
            onClick={() => setPicking(true)}
            aria-haspopup="dialog"
          >
            <span class="hcy-voz-bar__initial" aria-hidden="true">
              {voiceName(voice).slice(0, 1)}
            </span>
            <span>{voiceName(voice)}</span>
          </button>
          <MiniPlayer />
          <button
            type="button"
            class="hcy-btn hcy-btn--ghost hcy-icon-btn"
            aria-label={t('espejo.voz.detenerAria')}
            onClick={() => engine.stop()}
          >
            <CloseGlyph />
          </button>
        </div>
      )}
    </>
  );
}

export default VoiceBar;
