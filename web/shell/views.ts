// The views and layers the shell mounts, each loaded on demand from its feature's
// folder. A feature that is not built yet simply has no module here: the glob finds
// nothing and the shell draws its empty frame in that place.
//
// Where each is expected (named export, or the default export):
//   web/radar/RadarMain.tsx                 RadarMain {page, hideDock}
//   web/holoteca/HolotecaShell.tsx          HolotecaShell (reads hcy-holoteca-tab)
//   web/profile/MiNucleo.tsx                MiNucleo {only?, onBack?} (reads hcy-nucleo-tab)
//   web/holoteca/audiobook/AudiobookBar.tsx AudiobookBar (desktop mini bar)
//   web/mirror/voice/VoiceBar.tsx           VoiceBar (desktop voice bar)
//   web/shell/auth/AuthModal.tsx            AuthModal (the sign-in window)
//   web/practice/streaks/Celebration.tsx    RachaCelebration (streak ceremony overlay)
import { slot } from '../core/slots';
import type { RadarPage } from './tabs';

export interface RadarMainProps {
  page: RadarPage;
  hideDock: boolean;
}

export interface NucleoProps {
  /** Reduce My Core to one section (the "sendero" and "comunidad" tabs). */
  only?: 'ritual' | 'comunidad';
  /** The reduced view's back action. */
  onBack?: () => void;
}

// Each pattern names one file; the glob is empty until that file exists.
export const RADAR_MAIN = slot<RadarMainProps>(
  'radar',
  'RadarMain',
  import.meta.glob('../radar/RadarMain.tsx'),
);
export const HOLOTECA = slot<object>(
  'holoteca',
  'HolotecaShell',
  import.meta.glob('../holoteca/HolotecaShell.tsx'),
);
export const NUCLEO = slot<NucleoProps>('nucleo', 'MiNucleo', import.meta.glob('../profile/MiNucleo.tsx'));
export const AUDIOBOOK_BAR = slot<object>(
  'audiobar',
  'AudiobookBar',
  import.meta.glob('../holoteca/audiobook/AudiobookBar.tsx'),
);
export const VOICE_BAR = slot<object>('vozbar', 'VoiceBar', import.meta.glob('../mirror/voice/VoiceBar.tsx'));
export const SIGN_IN_WINDOW = slot<object>('acceso', 'AuthModal', import.meta.glob('./auth/AuthModal.tsx'));
export const RACHA_CELEBRATION = slot<object>(
  'racha-celebrar',
  'RachaCelebration',
  import.meta.glob('../practice/streaks/Celebration.tsx'),
);
