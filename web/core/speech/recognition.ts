// Continuous speech recognition through the standard SpeechRecognition interface (the host may
// put a native recogniser behind the same shape for languages it has a model for). Where none
// exists `recognitionAvailable()` is false and screens offer no listening at all.

interface RecognitionResultList {
  length: number;
  [index: number]: { length: number; [index: number]: { transcript: string } };
}

interface RecognitionEvent {
  resultIndex: number;
  results: RecognitionResultList;
}

export interface Recognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((e: RecognitionEvent) => void) | null;
  onend: (() => void) | null;
  onerror: ((e: { error?: string }) => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

export type RecognitionCtor = new () => Recognition;

/** The web view's recogniser, or null where there is none. */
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

export function recognitionAvailable(): boolean {
  return recognitionCtor() !== null;
}

export interface ListenOptions {
  lang: string;
  /** Everything heard since listening began, each time it grows. */
  onTranscript: (text: string) => void;
  /** Listening ended by itself; `error` names why when it failed (e.g. "not-allowed"). */
  onEnd?: (error: string | null) => void;
}

/** Starts listening; answers the stop, or null when no recogniser could start. */
export function listen(o: ListenOptions): (() => void) | null {
  const Ctor = recognitionCtor();
  if (!Ctor) return null;
  let live = true;
  let error: string | null = null;
  try {
    const r = new Ctor();
    r.lang = o.lang;
    r.continuous = true;
    r.interimResults = true;
    r.onresult = (e) => {
      if (!live) return;
      let text = '';
      for (let i = 0; i < e.results.length; i++) text += `${e.results[i]?.[0]?.transcript ?? ''} `;
      o.onTranscript(text.trim());
    };
    r.onerror = (e) => {
      error = e?.error ?? 'error';
    };
    r.onend = () => {
      if (!live) return;
      live = false;
      o.onEnd?.(error);
    };
    r.start();
    return () => {
      if (!live) return;
      live = false;
      try {
        r.stop();
      } catch {
        /* already stopped */
      }
    };
  } catch {
    return null;
  }
}
