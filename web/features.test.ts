// The feature manifests as the page finds them.
import { describe, expect, it } from 'vitest';
import { features, overlayOf, placed, registerFeatures, tileFeatures, type Place } from './core/features';
import type { TextGroup } from './core/i18n';
import './features';

const startGroups = import.meta.glob<TextGroup>('./core/i18n/groups/*.ts', {
  eager: true,
  import: 'default',
});

describe('feature manifests', () => {
  it('lay out the tiles below the Radar in their order', () => {
    expect(tileFeatures().map((f) => f.key)).toEqual([
      'sendero',
      'comunidad',
      'calibracion',
      'trayectoria',
      'rachas',
      'bitacora',
      'planvuelo',
      'realidad',
    ]);
  });

  it.each(features().map((f) => [f.key, f] as const))(
    '%s: its name is readable before its code loads',
    (_key, f) => {
      const known = [...Object.values(startGroups), ...(f.entryTexts ? [f.entryTexts] : [])];
      expect(known.some((g) => f.labelKey in g.es && f.labelKey in g.en)).toBe(true);
    },
  );

  it('every overlay and place loads a component with its texts', async () => {
    const places: Place[] = [
      'radar',
      'radar:modulos',
      'radar:decodificador',
      'holoteca',
      'nucleo',
      'nucleo:ajustes',
      'crew-picker',
      'layer',
    ];
    const lazies = [
      ...features().flatMap((f) => (f.overlay ? [overlayOf(f.key)!] : [])),
      ...places.flatMap((p) => placed(p)),
    ];
    expect(lazies.length).toBeGreaterThanOrEqual(5);
    for (const l of lazies) expect(typeof (await l.load()), l.name).toBe('function');
    // It compiles and imports every screen's code: well past the default limit on a busy machine.
  }, 60_000);

  it('refuses two features with one key', () => {
    const current = features();
    const twice = { key: 'rachas', labelKey: 'rachas.acceso' as const };
    expect(() => registerFeatures([twice, twice])).toThrow(/rachas/);
    expect(features()).toBe(current);
  });
});
