// The voice node's context registry (`__hcyVozContexto`): a stack of open layer names and,
// per layer, the numbered titles it shows, so "reinicia la dos" can find the second card.
// A layer pushes its name when it opens (moving it to the top) and removes it on close.

export interface VozItem {
  n: number;
  titulo: string;
}

export interface VozContexto {
  capas: string[];
  listas: Record<string, VozItem[]>;
}

export const MAX_VOICE_ITEMS = 30;

declare global {
  interface Window {
    __hcyVozContexto?: VozContexto;
  }
}

function registry(): VozContexto | null {
  try {
    const w = window;
    const current = w.__hcyVozContexto;
    if (current && Array.isArray(current.capas) && current.listas && typeof current.listas === 'object') return current;
    const fresh: VozContexto = { capas: [], listas: {} };
    w.__hcyVozContexto = fresh;
    return fresh;
  } catch {
    return null;
  }
}

export function pushVoiceLayer(name: string): void {
  const reg = registry();
  if (!reg) return;
  reg.capas = [...reg.capas.filter((c) => c !== name), name];
}

export function setVoiceList(name: string, titles: readonly string[]): void {
  const reg = registry();
  if (!reg) return;
  reg.listas = { ...reg.listas, [name]: titles.slice(0, MAX_VOICE_ITEMS).map((titulo, i) => ({ n: i + 1, titulo })) };
}

export function removeVoiceLayer(name: string): void {
  const reg = registry();
  if (!reg) return;
  reg.capas = reg.capas.filter((c) => c !== name);
  const { [name]: _gone, ...rest } = reg.listas;
  reg.listas = rest;
}

/** What the voice node sends: the top layer and its list. */
export function activeVoiceContext(): { capa_activa: string | null; lista_visible: VozItem[] } {
  const reg = registry();
  const top = reg?.capas[reg.capas.length - 1] ?? null;
  return { capa_activa: top, lista_visible: (top && reg?.listas[top]) || [] };
}
