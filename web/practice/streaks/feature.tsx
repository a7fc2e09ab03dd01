// The streak counters: a tile below the Radar that opens their layer, and the celebration
// the shell keeps mounted for a counter just created or restarted.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({ es: { 'rachas.acceso': 'Rachas' }, en: { 'rachas.acceso': 'Streaks' } });

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

declare module '../../core/events' {
  interface HcyEventMap {
    'hcy-rachas-refresh': undefined;
    'hcy-racha-celebrar': {
      kind: 'creada' | 'reiniciada';
      title: string;
      startedIso: string;
      prevSecs: number;
    };
  }
}

export default defineFeature({
  key: 'rachas',
  labelKey: 'rachas.acceso',
  entryTexts,
  icon: (
    <>
      <path d="M12 21c3.6 0 6-2.4 6-5.8 0-3.9-3.3-5.8-4.1-9.7-1.9 1.3-2.6 3.3-2.6 4.9-1-.6-1.7-1.7-1.9-2.9C7.6 9.3 6 11.9 6 15.2 6 18.6 8.4 21 12 21z" />
      <path
        d="M12 21c-1.5 0-2.6-1.1-2.6-2.6 0-1.8 1.6-2.6 2.6-4.3 1 1.7 2.6 2.5 2.6 4.3 0 1.5-1.1 2.6-2.6 2.6z"
        opacity="0.6"
      />
    </>
  ),
  tile: { order: 5, opens: 'overlay', member: 'always' },
  overlay: () => import('./StreaksLayer').then((m) => m.StreaksLayer),
  navSublayer: 'rachas',
  places: { layer: () => import('./Celebration').then((m) => m.StreakCelebration) },
  layerWakesOn: { events: ['hcy-racha-celebrar'], slot: '__hcyPendingRachaCelebrar' },
  texts: () => import('./texts'),
});
