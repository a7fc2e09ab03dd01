// The whole catalogue: every group file of the page (the core's groups, each feature's
// texts.ts and the entry texts of the manifests) in both languages.
import { describe, expect, it } from 'vitest';
import { features } from './core/features';
import type { TextGroup } from './core/i18n';
import './features';

const files = import.meta.glob<TextGroup>(['./core/i18n/groups/*.ts', './**/texts.ts'], {
  eager: true,
  import: 'default',
});
const groups: Array<[string, TextGroup]> = [
  ...Object.entries(files),
  ...features().flatMap((f): Array<[string, TextGroup]> =>
    f.entryTexts ? [[`${f.key} (entry)`, f.entryTexts]] : [],
  ),
];

const keysOf = (o: object) => Object.keys(o).sort();
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('the catalogue', () => {
  it('finds the groups', () => {
    expect(groups.length).toBeGreaterThan(10);
  });

  it.each(groups)(
    '%s: same keys and placeholders in both languages, one prefix, well-formed names',
    (_file, group) => {
      expect(keysOf(group.en)).toEqual(keysOf(group.es));
      const prefixes = new Set(Object.keys(group.es).map((k) => k.split('.')[0]));
      expect(prefixes.size).toBe(1);
      for (const key of Object.keys(group.es)) {
        // A few catalogue keys carry a snake-case segment ("bitacora.registros_uno").
        expect(key).toMatch(/^[a-z][a-zA-Z0-9]*(\.[a-zA-Z0-9_]+)+$/);
        const es = group.es[key]!;
        const en = group.en[key]!;
        expect(es.length, key).toBeGreaterThan(0);
        expect(en.length, key).toBeGreaterThan(0);
        expect(placeholders(en), key).toEqual(placeholders(es));
      }
    },
  );

  it('no key is defined by two groups', () => {
    const owners = new Map<string, string>();
    for (const [file, group] of groups) {
      for (const key of Object.keys(group.es)) {
        expect(owners.get(key), `${key} in ${file}`).toBeUndefined();
        owners.set(key, file);
      }
    }
  });
});
