// The Radar's own bottom bar (the desktop shell hides it and drives the pages itself).
import type { TextKey } from '../../core/i18n';
import { useT } from '../../core/i18n';

export type DockPage = 'radar' | 'modulos' | 'recalibracion' | 'decodificador';

export function dockOrder(narrow: boolean): DockPage[] {
  return narrow
    ? ['radar', 'modulos', 'recalibracion', 'decodificador']
    : ['radar', 'modulos', 'recalibracion'];
}

/** The next page for an arrow key, wrapping around. */
export function stepDock(current: DockPage, dir: 1 | -1, narrow: boolean): DockPage {
  const order = dockOrder(narrow);
  const i = Math.max(0, order.indexOf(current));
  return order[(i + dir + order.length) % order.length] as DockPage;
}

/** The page an address fragment opens. */
export function pageFromHash(hash: string): DockPage {
  const h = hash.replace(/^#/, '');
  if (h === 'modulos' || h === 'protocolos') return 'modulos';
  if (h === 'decodificador') return 'decodificador';
  return 'radar';
}

const LABELS: Record<DockPage, TextKey> = {
  radar: 'nav.radar',
  modulos: 'esc.dock.calibracion',
  recalibracion: 'esc.dock.trayectoria',
  decodificador: 'nav.decodificador',
};

export function RadarDock({
  page,
  narrow,
  onSelect,
}: {
  page: DockPage;
  narrow: boolean;
  onSelect: (p: DockPage) => void;
}) {
  const t = useT();
  return (
    <nav class="rd-dock" aria-label={t('radar.dockAria')}>
      {dockOrder(narrow).map((p) => (
        <button
          key={p}
          type="button"
          class={`rd-dock__item${p === page ? ' is-active' : ''}`}
          aria-current={p === page ? 'page' : undefined}
          onClick={() => onSelect(p)}
        >
          {t(LABELS[p])}
        </button>
      ))}
    </nav>
  );
}
