// Dictation into a text box (the flight plan's composer, the ritual's gratitude note, the
// Mirror's composer) through the page's speech recognition: the host puts its native recogniser
// behind the standard interface for the languages it has a model for. Where there is none the
// box is typed.
import { useEffect, useRef, useState } from 'preact/hooks';
import { listen, recognitionAvailable } from './recognition';

/** What was typed before listening, then what was heard after a space. */
export function withDictation(typed: string, heard: string): string {
  const words = heard.trim();
  if (!words) return typed;
  const before = typed.replace(/\s+$/, '');
  return before ? `${before} ${words}` : words;
}

export interface Dictation {
  available: boolean;
  listening: boolean;
  /** Listens, writing `typed` plus what is heard through `onText`. */
  start(typed: string): void;
  stop(): void;
}

export function useDictation(locale: string, onText: (text: string) => void): Dictation {
  const [listening, setListening] = useState(false);
  const stopListening = useRef<(() => void) | null>(null);
  const write = useRef(onText);
  write.current = onText;

  const stop = (): void => {
    const end = stopListening.current;
    stopListening.current = null;
    setListening(false);
    end?.();
  };
  useEffect(() => () => stopListening.current?.(), []);

  return {
    available: recognitionAvailable(),
    listening,
    start(typed) {
      if (stopListening.current) return;
      const end = listen({
        lang: locale,
        onTranscript: (heard) => write.current(withDictation(typed, heard)),
        onEnd: () => {
          stopListening.current = null;
          setListening(false);
        },
      });
      if (!end) return;
      stopListening.current = end;
      setListening(true);
    },
    stop,
  };
}
