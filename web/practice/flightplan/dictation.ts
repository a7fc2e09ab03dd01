// Dictation for the composer through the standard SpeechRecognition interface (the host puts
// its native recogniser behind the same shape for the languages it has a model for). Where
// none exists the composer offers no dictation and is typed.
import { useEffect, useRef, useState } from 'preact/hooks';

interface RecognitionResultList {
  length: number;
  [index: number]: { length: number; [index: number]: { transcript: string } };
}

interface Recognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((e: { results: RecognitionResultList }) => void) | null;
  onend: (() => void) | null;
  onerror: ((e: unknown) => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

type RecognitionCtor = new () => Recognition;

export function recognitionCtor(): RecognitionCtor | null {
  try {
    const w = window as unknown as {
      SpeechRecognition?: RecognitionCtor;
      webkitSpeechRecognition?: RecognitionCtor;
    };
    return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
  } catch {
    return null;
  }
}

/** What was typed before listening, then what was heard after a space. */
export function withDictation(typed: string, heard: string): string {
  const words = heard.trim();
  if (!words) return typed;
  const before = typed.replace(/\s+$/, '');
  return before ? `${before} ${words}` : words;
}

function transcriptOf(results: RecognitionResultList): string {
  let out = '';
  for (let i = 0; i < results.length; i++) out += results[i]?.[0]?.transcript ?? '';
  return out;
}

export interface Dictation {
  available: boolean;
  listening: boolean;
  /** Listens, writing `typed` plus what is heard through `onText`. */
  start(typed: string): void;
  stop(): void;
}

export function useDictation(locale: string, onText: (text: string) => void): Dictation {
  const Ctor = recognitionCtor();
  const [listening, setListening] = useState(false);
  const current = useRef<Recognition | null>(null);
  const write = useRef(onText);
  write.current = onText;

  const stop = (): void => {
    const r = current.current;
    current.current = null;
    setListening(false);
    try {
      r?.stop();
    } catch {
      /* already stopped */
    }
  };
  useEffect(
    () => () => {
      try {
        current.current?.abort();
      } catch {
        /* already stopped */
      }
    },
    [],
  );

  return {
    available: Ctor !== null,
    listening,
    start(typed) {
      if (!Ctor || current.current) return;
      try {
        const r = new Ctor();
        r.lang = locale;
        r.continuous = true;
        r.interimResults = true;
        r.onresult = (e) => {
          if (current.current === r) write.current(withDictation(typed, transcriptOf(e.results)));
        };
        r.onend = () => {
          if (current.current === r) stop();
        };
        r.onerror = () => {
          if (current.current === r) stop();
        };
        current.current = r;
        r.start();
        setListening(true);
      } catch {
        current.current = null;
        setListening(false);
      }
    },
    stop,
  };
}
