// Runs a command's action. Openings that follow a tab switch wait for the target to mount
// (each kind its own delay) and leave their request in a hand-over slot as well; settings
// change through the theme and sensory services; "back" offers itself to the open screens
// first. Returns a cancel for whatever is still waiting.
import { emit, type HcyEventName } from '../../core/events';
import { goBack, openAfterTabSwitch } from '../../core/handover';
import { setLang } from '../../core/i18n';
import { haptic, setHaptics, setSound } from '../../core/sensory';
import { ssSet } from '../../core/storage';
import { theme } from '../../core/theme';
import type { AjusteQue, CommandAction } from './table';

/** Waits between the tab switch and the opening, per kind of action. */
export const RUN_DELAY_MS = {
  acceso: 280,
  nucleo: 320,
  deco: 300,
  medallas: 340,
  mensajes: 400,
  simulador: 320,
} as const;
/** Where the openings that carry a `clave` go, and the slot a target not mounted yet reads. */
const OPENINGS = {
  acceso: { tab: 'radar', sub: undefined, event: 'hcy-abrir-acceso', slot: undefined },
  nucleo: { tab: 'nucleo', sub: 'nova', event: 'hcy-abrir-nucleo', slot: undefined },
  deco: {
    tab: 'decodificador',
    sub: undefined,
    event: 'hcy-abrir-decodificador',
    slot: '__hcyPendingDecoSub',
  },
  simulador: {
    tab: 'holoteca',
    sub: 'simuladores',
    event: 'hcy-abrir-simulador',
    slot: '__hcyPendingSimulador',
  },
} as const;
/** The second pulse that confirms haptics were turned on. */
export const HAPTIC_SECOND_PULSE_MS = 140;

/** What only the voice node can do: its help card and its microphone. */
export interface RunnerHooks {
  onHelp?: () => void;
  onStopListening?: () => void;
}

const nothing = () => {};

function applySetting(que: AjusteQue): () => void {
  switch (que) {
    case 'nocturno-on':
    case 'nocturno-off':
      theme.setNight(que === 'nocturno-on');
      return nothing;
    case 'tema-claro':
    case 'tema-oscuro':
      theme.setBase(que === 'tema-claro' ? 'light' : 'dark');
      return nothing;
    case 'tema-cambia':
      theme.setBase(theme.state().base === 'light' ? 'dark' : 'light');
      return nothing;
    case 'sonido-on':
    case 'sonido-off':
      setSound(que === 'sonido-on');
      return nothing;
    case 'haptica-on': {
      setHaptics(true);
      haptic('medium');
      const timer = setTimeout(() => haptic('light'), HAPTIC_SECOND_PULSE_MS);
      return () => clearTimeout(timer);
    }
    case 'haptica-off':
      // The last pulse is felt before haptics go quiet.
      haptic('light');
      setHaptics(false);
      return nothing;
  }
}

export function runCommand(action: CommandAction, hooks: RunnerHooks = {}): () => void {
  try {
    switch (action.kind) {
      case 'tab':
        emit(
          'hcy-goto-tab',
          action.sub === undefined ? { tab: action.tab } : { tab: action.tab, sub: action.sub },
        );
        return nothing;
      case 'evento':
        // A name from the static table; the bus takes any page event.
        (emit as (name: HcyEventName) => void)(action.nombre as HcyEventName);
        return nothing;
      case 'acceso':
      case 'nucleo':
      case 'deco':
      case 'simulador': {
        const o = OPENINGS[action.kind];
        return openAfterTabSwitch({
          tab: o.tab,
          sub: o.sub,
          delayMs: RUN_DELAY_MS[action.kind],
          event: o.event,
          detail: { clave: action.clave },
          slot: o.slot,
          slotValue: o.slot && action.clave,
        });
      }
      case 'medallas':
        ssSet('hcy-sendero-view', 'constelaciones');
        return openAfterTabSwitch({
          tab: 'sendero',
          delayMs: RUN_DELAY_MS.medallas,
          event: 'hcy-open-medallas',
          detail: undefined,
        });
      case 'mensajes':
        return openAfterTabSwitch({
          tab: 'comunidad',
          delayMs: RUN_DELAY_MS.mensajes,
          event: 'hcy-open-messages',
          detail: { conversationId: null },
        });
      case 'ajuste':
        return applySetting(action.que);
      case 'sistema':
        if (action.que === 'atras') goBack();
        else if (action.que === 'idioma-es' || action.que === 'idioma-en')
          setLang(action.que === 'idioma-en' ? 'en' : 'es');
        else if (action.que === 'ayuda') hooks.onHelp?.();
        else hooks.onStopListening?.();
        return nothing;
    }
  } catch (err) {
    console.error('[HCY] command', err);
  }
  return nothing;
}
