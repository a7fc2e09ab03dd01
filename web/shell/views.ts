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
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { RadarPage } from './tabs';

type Module = Record<string, unknown>;
type Loader = () => Promise<Module>;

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

export interface ViewSlot<P> {
  name: string;
  exportName: string;
  loader: Loader | null;
  /** Only for typing the component. */
  _props?: P;
}

function slot<P>(name: string, exportName: string, found: Record<string, Loader>): ViewSlot<P> {
  const loaders = Object.values(found);
  return { name, exportName, loader: loaders[0] ?? null };
}

// Each pattern names one file; the glob is empty until that file exists.
export const RADAR_MAIN = slot<RadarMainProps>('radar', 'RadarMain', import.meta.glob<Module>('../radar/RadarMain.tsx'));
export const HOLOTECA = slot<object>('holoteca', 'HolotecaShell', import.meta.glob<Module>('../holoteca/HolotecaShell.tsx'));
export const NUCLEO = slot<NucleoProps>('nucleo', 'MiNucleo', import.meta.glob<Module>('../profile/MiNucleo.tsx'));
export const AUDIOBOOK_BAR = slot<object>('audiobar', 'AudiobookBar', import.meta.glob<Module>('../holoteca/audiobook/AudiobookBar.tsx'));
export const VOICE_BAR = slot<object>('vozbar', 'VoiceBar', import.meta.glob<Module>('../mirror/voice/VoiceBar.tsx'));
export const SIGN_IN_WINDOW = slot<object>('acceso', 'AuthModal', import.meta.glob<Module>('./auth/AuthModal.tsx'));
export const RACHA_CELEBRATION = slot<object>('racha-celebrar', 'RachaCelebration', import.meta.glob<Module>('../practice/streaks/Celebration.tsx'));

const loaded = new Map<ViewSlot<never>, ComponentType<never>>();

function componentOf(mod: Module, exportName: string): ComponentType<never> | null {
  const c = mod[exportName] ?? mod.default;
  return typeof c === 'function' ? (c as ComponentType<never>) : null;
}

/** The slot's component once loaded; null while loading, when absent, or after a failure. */
export function useView<P>(view: ViewSlot<P>): ComponentType<P> | null {
  const key = view as unknown as ViewSlot<never>;
  const [component, setComponent] = useState<ComponentType<never> | null>(() => loaded.get(key) ?? null);
  useEffect(() => {
    if (component || !view.loader) return;
    let live = true;
    view.loader().then(
      (mod) => {
        const c = componentOf(mod, view.exportName);
        if (!c) {
          console.error(`[HCY] ${view.name}: el módulo no exporta ${view.exportName}`);
          return;
        }
        loaded.set(key, c);
        if (live) setComponent(() => c);
      },
      (err: unknown) => console.error(`[HCY] ${view.name}: no cargó`, err),
    );
    return () => {
      live = false;
    };
  }, [view]);
  return component as ComponentType<P> | null;
}
