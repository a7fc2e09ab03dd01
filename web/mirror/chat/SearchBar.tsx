// Search inside the open conversation: the matches over the message list's text are lit with
// the browser's range highlights (the markup is left alone); Enter and Shift+Enter step
// through them, wrapping, and the current one is scrolled to the middle.
import { useEffect, useState } from 'preact/hooks';
import type { RefObject } from 'preact';
import { useT } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';
import { findAll } from './search';

interface HighlightRegistry {
  set(name: string, value: unknown): void;
  delete(name: string): void;
}
type HighlightCtor = new (...ranges: Range[]) => unknown;

function registry(): { reg: HighlightRegistry; Highlight: HighlightCtor } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Highlight = (globalThis as { Highlight?: HighlightCtor }).Highlight;
  return css?.highlights && Highlight ? { reg: css.highlights, Highlight } : null;
}

/** The ranges of `query` in the text under `root`. */
function rangesOf(root: HTMLElement, query: string): Range[] {
  const nodes: Array<{ node: Text; start: number }> = [];
  let text = '';
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push({ node: n as Text, start: text.length });
    text += (n as Text).data;
  }
  const at = (pos: number): [Text, number] => {
    let i = nodes.length - 1;
    while (i > 0 && nodes[i]!.start > pos) i--;
    return [nodes[i]!.node, pos - nodes[i]!.start];
  };
  return findAll(text, query).map(([a, b]) => {
    const r = document.createRange();
    const [sn, so] = at(a);
    const [en, eo] = at(b - 1);
    r.setStart(sn, so);
    r.setEnd(en, eo + 1);
    return r;
  });
}

export function SearchBar({ list, onClose }: { list: RefObject<HTMLDivElement>; onClose: () => void }) {
  const t = useT();
  const [query, setQuery] = useState('');
  const [ranges, setRanges] = useState<Range[]>([]);
  const [current, setCurrent] = useState(0);
  useEscape(onClose);

  useEffect(() => {
    const root = list.current;
    setRanges(root ? rangesOf(root, query) : []);
    setCurrent(0);
  }, [query]);

  useEffect(() => {
    const hl = registry();
    if (!hl) return;
    hl.reg.set('hcy-buscar', new hl.Highlight(...ranges));
    const active = ranges[current];
    if (active) {
      hl.reg.set('hcy-buscar-activo', new hl.Highlight(active));
      (active.startContainer.parentElement as HTMLElement | null)?.scrollIntoView({ block: 'center' });
    } else {
      hl.reg.delete('hcy-buscar-activo');
    }
    return () => {
      hl.reg.delete('hcy-buscar');
      hl.reg.delete('hcy-buscar-activo');
    };
  }, [ranges, current]);

  const step = (by: number) => ranges.length && setCurrent((c) => (c + by + ranges.length) % ranges.length);
  return (
    <div class="ec-search" role="search">
      <input
        type="search"
        value={query}
        ref={(el) => el?.focus()}
        placeholder={t('espejo.buscar.ph')}
        aria-label={t('espejo.buscar.ph')}
        onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          step(e.shiftKey ? -1 : 1);
        }}
      />
      {query.trim().length >= 2 && (
        <span class="ec-search__count" data-testid="espejo-buscar-cuenta">
          {ranges.length ? `${current + 1}/${ranges.length}` : t('espejo.buscar.nada')}
        </span>
      )}
      <button type="button" class="ec-mini" aria-label={t('espejo.buscar.cerrar')} onClick={onClose}>
        ✕
      </button>
    </div>
  );
}
