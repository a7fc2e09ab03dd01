// Presence pages in step with the voice: the character being read is found on the pages, and
// the page holding it is shown. A voice that has not come in step after 9 s is said to be late;
// after 24 s it is stopped and the pages go back to taps.
import { useEffect, useRef, useState } from 'preact/hooks';
import * as voice from '../voice/engine';
import { align } from '../voice/highlight';
import { partStarts, spokenAt } from '../voice/readingHighlight';

export const SLOW_SYNC_MS = 9000;
export const GIVE_UP_MS = 24_000;
const TICK_MS = 250;

/** The page that holds each character of the spoken text (by alignment, else by proportion). */
export function pageFinder(spoken: string, pages: readonly string[]): (spokenIndex: number) => number {
  const shown = pages.join('\n\n');
  const starts: number[] = [];
  let at = 0;
  for (const p of pages) {
    starts.push(at);
    at += p.length + 2;
  }
  const alignment = align(spoken, shown);
  return (i) => {
    const c = alignment.ok
      ? (alignment.map[i] ?? 0)
      : Math.round((i / Math.max(1, spoken.length)) * shown.length);
    let page = 0;
    while (page + 1 < starts.length && starts[page + 1]! <= c) page++;
    return page;
  };
}

/** Whether the voice is reading `spoken` and its place in it can be trusted. */
export function inStep(pos: voice.VoicePosition, spoken: string): boolean {
  return pos.activa && !pos.buscando && pos.segsOk && pos.segundos > 0 && pos.firma === spoken.slice(0, 64);
}

export type VoicePhase = 'waiting' | 'slow' | 'reading' | 'paused' | 'ended' | 'gaveUp';

/**
 * Follows the voice reading `spoken` while `active`: `onPage` gets the page being read (the
 * caller moves forward only). The phase says what a tap does and which line shows.
 */
export function useVoicePages(
  active: boolean,
  spoken: string,
  pages: readonly string[],
  onPage: (page: number) => void,
): VoicePhase | null {
  const [phase, setPhase] = useState<VoicePhase | null>(null);
  const turn = useRef(onPage);
  turn.current = onPage;
  useEffect(() => {
    if (!active) {
      setPhase(null);
      return;
    }
    const find = pageFinder(spoken, pages);
    const starts = partStarts(spoken);
    const began = Date.now();
    let synced = false;
    setPhase('waiting');
    const tick = () => {
      const pos = voice.position();
      if (!synced && inStep(pos, spoken)) synced = true;
      if (synced) {
        if (!pos.activa) {
          clearInterval(timer);
          setPhase('ended');
          return;
        }
        setPhase(pos.pausada ? 'paused' : 'reading');
        if (!pos.buscando && pos.firma === spoken.slice(0, 64))
          turn.current(find(spokenAt(starts, spoken, pos)));
        return;
      }
      const waited = Date.now() - began;
      if (waited >= GIVE_UP_MS) {
        clearInterval(timer);
        voice.stop();
        setPhase('gaveUp');
      } else if (waited >= SLOW_SYNC_MS) setPhase('slow');
    };
    const timer = setInterval(tick, TICK_MS);
    return () => clearInterval(timer);
  }, [active, spoken, pages]);
  return phase;
}
