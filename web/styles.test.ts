// Every class of ours that a component writes has a rule in some style sheet, so a rule
// renamed on one side only cannot leave a screen unstyled.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const web = import.meta.dirname;
const sources = (ending: string) =>
  readdirSync(web, { recursive: true, encoding: 'utf8' })
    .filter((f) => f.endsWith(ending) && !/^(node_modules|e2e)\//.test(f) && !f.includes('.test.'))
    .map((f) => [f, readFileSync(join(web, f), 'utf8')] as const);
const sheets = sources('.css');
const components = sources('.tsx');

const styled = new Set(sheets.flatMap(([, css]) => [...css.matchAll(/\.(hcy-[\w-]+)/g)].map((m) => m[1]!)));

/** The whole names in a component's class attributes; names built from a variable are left out. */
function classesOf(source: string): string[] {
  const attributes = source.matchAll(/\bclass(?:Name)?=(?:"([^"]*)"|\{(`[^`]*`|'[^']*'|"[^"]*")\})/g);
  return [...attributes].flatMap((a) =>
    [...(a[1] ?? a[2]!).matchAll(/(?<![\w$-])hcy-[\w-]*\w(?![\w-])/g)].map((m) => m[0]),
  );
}

describe('component classes', () => {
  it('reads static, template and conditional class attributes', () => {
    const src = [
      '<div class="hcy-a hcy-b" />',
      '<div class={`hcy-c${on ? " is-on" : ""}`} />',
      "<div class={'hcy-d'} />",
      '<div class={`hcy-e-${kind}`} />',
    ].join('\n');
    expect(classesOf(src)).toEqual(['hcy-a', 'hcy-b', 'hcy-c', 'hcy-d']);
  });

  it.each(components)('%s: every class has a rule', (_file, source) => {
    const missing = classesOf(source).filter((c) => !styled.has(c));
    expect(missing).toEqual([]);
  });
});
