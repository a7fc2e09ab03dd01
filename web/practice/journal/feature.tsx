// The coherence journal: a tile below the Radar that opens its layer.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({
  es: { 'bitacora.acceso': 'Bitácora' },
  en: { 'bitacora.acceso': 'Journal' },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

declare module '../../core/events' {
  interface HcyEventMap {
    'hcy-bitacora-refresh': undefined;
    'hcy-bitacora-carpeta': { nombre: string };
  }
}

export default defineFeature({
  key: 'bitacora',
  labelKey: 'bitacora.acceso',
  entryTexts,
  icon: (
    <>
      <path d="M6 3.5h10.5a1.5 1.5 0 0 1 1.5 1.5v14a1.5 1.5 0 0 1-1.5 1.5H6z" />
      <path d="M6 3.5v17M9.5 8h5M9.5 11.5h5M9.5 15h3" />
    </>
  ),
  tile: { order: 6, opens: 'overlay', member: 'always' },
  overlay: () => import('./JournalLayer').then((m) => m.JournalLayer),
  navSublayer: 'bitacora',
  texts: () => import('./texts'),
});
