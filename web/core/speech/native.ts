// The desktop program's recogniser behind the standard SpeechRecognition shape. The web view
// exposes no working engine, so inside the program `window.SpeechRecognition` (and its
// webkit-prefixed name) is this object while the page's language has a model on the host,
// and absent otherwise: "recognition unavailable", and screens offer no listening.
import { invoke, isDesktop, listen } from '../desktop';
import { localeTag } from '../i18n';

/** The host's event for every session: results, errors and the end. */
export const SPEECH_EVENT = 'speech://event';

interface HostEvent {
  session: number;
  type: 'audiostart' | 'result' | 'error' | 'end';
  transcript?: string;
  final?: boolean;
  error?: string;
}

/** Whether the host's languages (model folders such as "en-us") cover a page language tag. */
export function hasModel(tag: string, languages: readonly string[]): boolean {
  const wanted = tag.toLowerCase().replace(/_/g, '-');
  const base = wanted.split('-')[0]!;
  return languages.some((l) => l === wanted || l === base || l.startsWith(`${base}-`));
}

type Alternative = { transcript: string; confidence: number };
type Result = Alternative[] & { isFinal: boolean; item(i: number): Alternative };

function result(transcript: string, isFinal: boolean): Result {
  const alternatives = [{ transcript, confidence: 0 }];
  return Object.assign(alternatives, { isFinal, item: (i: number) => alternatives[i]! });
}

type Handler = ((this: NativeRecognition, event: { type: string }) => void) | null;

// Sessions by id; events that arrive before start() has its id wait here.
const owners = new Map<number, NativeRecognition>();
const early = new Map<number, HostEvent[]>();

function route(event: HostEvent): void {
  const owner = owners.get(event.session);
  if (owner) return owner.hear(event);
  const waiting = early.get(event.session) ?? [];
  waiting.push(event);
  early.set(event.session, waiting);
}

// The page's listeners set the on* handlers; nothing here adds event listeners.
export class NativeRecognition {
  lang = '';
  continuous = false;
  interimResults = false;
  maxAlternatives = 1;
  onstart: Handler = null;
  /** The microphone is being heard: what is said from here on counts. */
  onaudiostart: Handler = null;
  onresult: Handler = null;
  onerror: Handler = null;
  onend: Handler = null;

  private session: number | null = null;
  private running = false;
  private wanted: 'stop' | 'abort' | null = null;
  private results: Result[] = [];

  start(): void {
    if (this.running) throw new DOMException('recognition has already started', 'InvalidStateError');
    this.running = true;
    this.wanted = null;
    this.results = [];
    invoke<{ session: number }>('speech.start', {
      lang: this.lang || localeTag(),
      continuous: this.continuous,
    }).then(
      ({ session }) => {
        this.session = session;
        owners.set(session, this);
        this.emit('start');
        if (this.wanted) this.send(this.wanted);
        const waiting = early.get(session) ?? [];
        early.delete(session);
        waiting.forEach((e) => this.hear(e));
      },
      (reason: unknown) => {
        this.emit('error', { error: String(reason), message: '' });
        this.finish();
      },
    );
  }

  stop(): void {
    this.request('stop');
  }

  abort(): void {
    this.request('abort');
  }

  /** One event of this object's session from the host. */
  hear(e: HostEvent): void {
    if (e.type === 'error') return this.emit('error', { error: e.error ?? 'aborted', message: '' });
    if (e.type === 'end') return this.finish();
    if (e.type === 'audiostart') return this.emit('audiostart');
    if (!e.final && !this.interimResults) return;
    // A result replaces the utterance's interim one, or follows the finished ones.
    const last = this.results.length - 1;
    const index = last >= 0 && !this.results[last]!.isFinal ? last : last + 1;
    this.results[index] = result(e.transcript ?? '', e.final === true);
    this.emit('result', { resultIndex: index, results: this.results.slice() });
  }

  private request(what: 'stop' | 'abort'): void {
    if (!this.running || this.wanted === 'abort') return;
    this.wanted = what;
    if (this.session !== null) this.send(what);
  }

  private send(what: 'stop' | 'abort'): void {
    invoke(`speech.${what}`, { session: this.session }).catch(() => undefined);
  }

  private finish(): void {
    if (this.session !== null) owners.delete(this.session);
    this.session = null;
    this.running = false;
    this.emit('end');
  }

  private emit(type: string, fields: object = {}): void {
    const handler = (this as unknown as Record<string, Handler>)[`on${type}`];
    try {
      handler?.call(this, { type, ...fields });
    } catch (err) {
      console.error(`[HCY] speech ${type}`, err);
    }
  }
}

let languages: readonly string[] = [];

/**
 * Inside the desktop program: puts the host's recogniser in place of the web view's, present
 * while the page's language has a model. Until the host names its languages, none is offered.
 */
export async function installNativeRecognition(): Promise<void> {
  if (!isDesktop()) return;
  const offered = () => (hasModel(localeTag(), languages) ? NativeRecognition : undefined);
  for (const name of ['SpeechRecognition', 'webkitSpeechRecognition'])
    Object.defineProperty(window, name, {
      configurable: true,
      get: offered,
      // Assignable, as the web view's own is: whoever sets another recogniser gets it.
      set: (value: unknown) =>
        Object.defineProperty(window, name, { configurable: true, writable: true, value }),
    });
  await listen<HostEvent>(SPEECH_EVENT, route);
  const named = await invoke<unknown>('speech.languages');
  languages = Array.isArray(named) ? named.filter((l): l is string => typeof l === 'string') : [];
}
