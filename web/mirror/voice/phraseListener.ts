// The phrase listener: the web view's speech recognition, continuous with interim results,
// each result passed through the transcript merger. It restarts when the recogniser ends by
// itself; a refused microphone stops it as blocked.
import { localeTag } from '../../core/i18n';
import { type Recognition, recognitionCtor } from '../../core/speech/recognition';
import { TranscriptMerger } from './merger';

export interface PhraseListenerEvents {
  onHeard?: (text: string) => void;
  onMerged?: (text: string) => void;
  /** The microphone or the recogniser was refused; `reason` names how. */
  onBlocked?: (reason: string) => void;
  onReason?: (code: string) => void;
}

export interface PhraseListener {
  stop(): void;
  alive(): boolean;
  /** A fresh recogniser, keeping what was merged. */
  recycle(): void;
}

const PROBE_WAIT_MS = 14_000;

/** Null when the microphone may be used, else why not. A question left unanswered 14 s is let be. */
async function probeMicrophone(): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const asked = (async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      stream.getTracks().forEach((track) => track.stop());
      return null;
    } catch (err) {
      return err instanceof Error && err.name ? err.name : 'microphone';
    }
  })();
  const waited = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), PROBE_WAIT_MS)));
  try {
    return await Promise.race([asked, waited]);
  } finally {
    clearTimeout(timer);
  }
}

export async function startPhraseListener(events: PhraseListenerEvents): Promise<PhraseListener | null> {
  const Ctor = recognitionCtor();
  if (!Ctor) return null;
  const refused = await probeMicrophone();
  if (refused) {
    events.onBlocked?.(refused);
    return null;
  }
  const merger = new TranscriptMerger();
  let stopped = false;
  let recognition: Recognition | null = null;
  let restart: ReturnType<typeof setTimeout> | null = null;

  const begin = () => {
    const r = new Ctor();
    r.lang = localeTag();
    r.continuous = true;
    r.interimResults = true;
    r.onresult = (e) => {
      let heard = '';
      for (let i = e.resultIndex; i < e.results.length; i++)
        heard += `${e.results[i]?.[0]?.transcript ?? ''} `;
      merger.partial(heard);
      events.onHeard?.(heard);
      events.onMerged?.(merger.text());
    };
    r.onerror = (e) => {
      const error = e.error ?? 'error';
      if (error === 'not-allowed' || error === 'service-not-allowed') {
        stopped = true;
        events.onBlocked?.(error);
      } else events.onReason?.(error);
    };
    r.onend = () => {
      if (stopped || recognition !== r) return;
      restart = setTimeout(begin, 260);
    };
    recognition = r;
    try {
      r.start();
    } catch {
      events.onReason?.('start');
    }
  };
  begin();

  return {
    stop() {
      stopped = true;
      if (restart) clearTimeout(restart);
      recognition?.abort();
    },
    alive: () => !stopped,
    recycle() {
      if (stopped) return;
      const old = recognition;
      recognition = null;
      old?.abort();
      begin();
    },
  };
}
