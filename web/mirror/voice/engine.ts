// The speech engine: reads a cleaned reply aloud through `espejo-voz`, one part at a time,
// from the audio cache when it can. One turn at a time (a counter): a chain that finds the
// counter changed ends as `cancelado`. Parts 0 and 1 are asked for together and part n+2 as
// part n starts, so playback never waits between parts. Nothing here throws.
import { currentUserId, getSessionToken } from '../../core/auth';
import { settings } from '../../core/config';
import { emit } from '../../core/events';
import { commonHeaders } from '../../core/gateway';
import { getLang, t } from '../../core/i18n';
import { playVoice } from '../../core/sensory';
import { lsGet, lsSet } from '../../core/storage';
import { failureText, limitKind, type LimitKind, type VoiceFailure } from './failures';
import { lruStore } from './idbStore';
import {
  charFromMarks,
  charFromWeights,
  cumulativeWeights,
  loadingPercent,
  parseMarks,
  playedFraction,
  seekTarget,
} from './position';
import { audioKey, splitParts } from './text';

export interface SpeakOptions {
  voiceId?: string | null;
  onEnd?: () => void;
  /** Hidden audio element with system media controls first (default), else the page's voice player. */
  background?: boolean;
}
export interface SpeakResult {
  estado: 'ok' | 'error' | 'cancelado';
  motivo?: string;
  limite?: LimitKind;
}
export interface VoiceState {
  activa: boolean;
  pausada: boolean;
}
export interface VoicePosition extends VoiceState {
  parte: number;
  total: number;
  frac: number;
  segsOk: boolean;
  saltos: number;
  buscando: boolean;
  firma: string;
  segundos: number;
  conMarcas: boolean;
  /** The character being read in the current part (with its lead), and that part's text. */
  caracter: number;
  texto: string;
}

interface AudioEntry {
  key: string;
  bytes: ArrayBuffer;
  size: number;
  at: number;
  n?: number;
  marcas?: number[];
  marcaCada?: number;
}
type PartResult = { entry: AudioEntry } | { failure: SpeakResult };

const RATE_KEY = 'hcy-voz-ritmo';
const MEDIA_TITLE = 'Vovire Reroduvadur';
const MIB = 1024 * 1024;

const cache = lruStore<AudioEntry>({
  db: 'hcy-voz',
  store: 'audio',
  keyPath: 'key',
  size: (e) => e.size,
  budget: 40 * MIB,
  keepTo: 0.65 * 40 * MIB,
});

function storedRate(): number {
  const n = Number(lsGet(RATE_KEY));
  return n > 4 && n < 400 ? n : 26;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// --- output ------------------------------------------------------------------------------

interface Output {
  pause(): void;
  /** False when the output was released and cannot go on. */
  resume(): boolean;
  stop(): void;
  position(): number;
  duration(): number;
}

async function elementOutput(
  bytes: ArrayBuffer,
  at: number,
  onEnded: () => void,
  owner: Controls,
): Promise<Output | null> {
  try {
    if (typeof Audio === 'undefined') return null;
    const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/mpeg' }));
    const el = new Audio(url);
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      el.pause();
      el.removeAttribute('src');
      URL.revokeObjectURL(url);
    };
    el.onended = () => {
      release();
      onEnded();
    };
    if (at > 0) {
      await new Promise<void>((resolve) => {
        el.onloadedmetadata = () => resolve();
        el.onerror = () => resolve();
      });
      el.currentTime = at;
    }
    await el.play();
    try {
      const session = navigator.mediaSession;
      if (session) {
        session.metadata = new MediaMetadata({ title: MEDIA_TITLE, artist: 'Talmeris' });
        session.setActionHandler('play', () => owner.resume());
        session.setActionHandler('pause', () => owner.pause());
      }
    } catch {
      /* system media controls are a courtesy */
    }
    return {
      pause: () => el.pause(),
      resume: () => {
        if (released) return false;
        void el.play().catch(() => undefined);
        return true;
      },
      stop: release,
      position: () => el.currentTime || 0,
      duration: () => (Number.isFinite(el.duration) ? el.duration : 0),
    };
  } catch {
    return null;
  }
}

async function playerOutput(bytes: ArrayBuffer, at: number, onEnded: () => void): Promise<Output | null> {
  const handle = await playVoice(bytes.slice(0), { startAt: at, onEnd: onEnded });
  if (!handle) return null;
  let stopped = false;
  return {
    pause: () => handle.pause(),
    resume: () => {
      if (stopped) return false;
      handle.resume();
      return true;
    },
    stop: () => {
      stopped = true;
      handle.stop();
    },
    position: () => handle.position(),
    duration: () => handle.duration,
  };
}

interface Controls {
  pause(): void;
  resume(): void;
}

// --- the engine --------------------------------------------------------------------------

interface Turn {
  id: number;
  text: string;
  parts: string[];
  lang: string;
  voiceId: string | null;
  background: boolean;
  onEnd?: () => void;
  total: number;
  serverTotal: number | null;
  part: number;
  entries: Map<number, AudioEntry>;
  pending: Map<number, Promise<PartResult>>;
  durations: (number | undefined)[];
  output: Output | null;
  partStartedAt: number;
  partStartPos: number;
  pausedAt: number | null;
  seeks: number;
  seeking: boolean;
  weights: Map<number, number[]>;
}

let turns = 0;
let current: Turn | null = null;
let voiceState: VoiceState = { activa: false, pausada: false };
const listeners = new Set<(s: VoiceState) => void>();
const progressListeners = new Set<(pct: number) => void>();
const inflight = new Map<string, Promise<PartResult>>();
let progressTimer: ReturnType<typeof setInterval> | null = null;

function setState(next: VoiceState): void {
  if (next.activa === voiceState.activa && next.pausada === voiceState.pausada) return;
  voiceState = next;
  for (const l of [...listeners]) {
    try {
      l(voiceState);
    } catch {
      /* a failing listener never stops the voice */
    }
  }
}

function reportProgress(pct: number): void {
  for (const l of [...progressListeners]) {
    try {
      l(pct);
    } catch {
      /* ignored */
    }
  }
}

function startEstimate(length: number): void {
  stopEstimate();
  const expected = Math.max(1200, (length / storedRate()) * 1000);
  const started = Date.now();
  reportProgress(0);
  progressTimer = setInterval(() => reportProgress(loadingPercent(Date.now() - started, expected)), 120);
}

function stopEstimate(): void {
  if (progressTimer) clearInterval(progressTimer);
  progressTimer = null;
  reportProgress(0);
}

function learnRate(length: number, ms: number): void {
  if (ms <= 900 || length < 80 || ms < 400) return;
  const measured = length / (ms / 1000);
  if (!(measured > 4 && measured < 400)) return;
  lsSet(RATE_KEY, String(Math.round(0.7 * storedRate() + 0.3 * measured)));
}

async function token(): Promise<string | null> {
  const signedIn = currentUserId() !== null;
  for (let attempt = 0; attempt < (signedIn ? 4 : 1); attempt++) {
    const tk = await getSessionToken();
    if (tk) return tk;
    if (attempt < 3 && signedIn) await sleep(250);
  }
  return null;
}

function functionUrl(): string {
  return `${settings.SUPABASE_URL}/functions/v1/espejo-voz`;
}

async function askPart(
  text: string,
  part: number,
  lang: string,
  voiceId: string | null,
  fallbackToken: string,
): Promise<PartResult> {
  const key = audioKey(text, lang, voiceId, part);
  const hit = await cache.get(key);
  if (hit) return { entry: hit };
  const tk = (await getSessionToken({ skipCache: true })) ?? fallbackToken;
  const body = JSON.stringify({
    token: tk,
    text,
    part,
    lang,
    marcas: true,
    ...(voiceId ? { voice_id: voiceId } : {}),
  });
  let res: Response | null = null;
  for (let attempt = 0; attempt < 2 && !res; attempt++) {
    try {
      res = await fetch(functionUrl(), {
        method: 'POST',
        headers: commonHeaders(settings.SUPABASE_ANON_KEY),
        body,
      });
    } catch (err) {
      if (attempt === 1) {
        const message = (err instanceof Error ? err.message : String(err)).slice(0, 60);
        return { failure: { estado: 'error', motivo: t('espejo.voz.err.red', { mensaje: message }) } };
      }
      await sleep(700);
    }
  }
  const answer = res!;
  if (!(answer.headers.get('content-type') ?? '').includes('audio')) {
    let failure: VoiceFailure | null = null;
    try {
      failure = (await answer.json()) as VoiceFailure;
    } catch {
      failure = null;
    }
    const limite = limitKind(failure) ?? undefined;
    return { failure: { estado: 'error', motivo: failureText(answer.status, failure), limite } };
  }
  const bytes = await answer.arrayBuffer().catch(() => new ArrayBuffer(0));
  if (bytes.byteLength === 0) return { failure: { estado: 'error', motivo: t('espejo.voz.err.vacia') } };
  const n = Number(answer.headers.get('X-HCY-Partes'));
  const marcas = parseMarks(answer.headers.get('X-HCY-Marcas'));
  const cada = Number(answer.headers.get('X-HCY-Marca-Cada'));
  const entry: AudioEntry = { key, bytes, size: bytes.byteLength, at: Date.now() };
  if (part === 0 && n > 0) entry.n = n;
  if (marcas && cada > 0) {
    entry.marcas = marcas;
    entry.marcaCada = cada;
  }
  await cache.put(entry);
  return { entry };
}

/** One part, asked once however many callers want it at the same time. */
function fetchPart(
  text: string,
  part: number,
  lang: string,
  voiceId: string | null,
  tk: string,
): Promise<PartResult> {
  const key = audioKey(text, lang, voiceId, part);
  let p = inflight.get(key);
  if (!p) {
    p = askPart(text, part, lang, voiceId, tk).finally(() => inflight.delete(key));
    inflight.set(key, p);
  }
  return p;
}

function want(turn: Turn, part: number, tk: string): Promise<PartResult> | null {
  if (part >= turn.total) return null;
  let p = turn.pending.get(part);
  if (!p) {
    p = fetchPart(turn.text, part, turn.lang, turn.voiceId, tk);
    turn.pending.set(part, p);
  }
  return p;
}

let lastToken = '';

async function playPart(turn: Turn, part: number, at: number): Promise<SpeakResult> {
  let result = await want(turn, part, lastToken)!;
  if ('failure' in result && part > 0) {
    turn.pending.delete(part);
    result = await want(turn, part, lastToken)!;
  }
  if (turn.id !== turns) return { estado: 'cancelado' };
  if ('failure' in result) return result.failure;
  const entry = result.entry;
  turn.entries.set(part, entry);
  if (part === 0 && entry.n) turn.serverTotal = entry.n;
  const onEnded = () => {
    if (turn.id !== turns || turn.part !== part) return;
    turn.durations[part] = turn.output?.duration() || turn.durations[part];
    void advance(turn);
  };
  turn.output?.stop();
  let output: Output | null = null;
  const controls: Controls = { pause, resume };
  if (turn.background)
    output =
      (await elementOutput(entry.bytes, at, onEnded, controls)) ??
      (await playerOutput(entry.bytes, at, onEnded));
  else
    output =
      (await playerOutput(entry.bytes, at, onEnded)) ??
      (await elementOutput(entry.bytes, at, onEnded, controls));
  if (turn.id !== turns) {
    output?.stop();
    return { estado: 'cancelado' };
  }
  if (!output) return { estado: 'error', motivo: t('espejo.voz.err.audio') };
  turn.output = output;
  turn.part = part;
  turn.partStartedAt = Date.now();
  turn.partStartPos = at;
  turn.pausedAt = null;
  turn.seeking = false;
  const d = output.duration();
  if (d > 0) turn.durations[part] = d;
  // Part n+1 is on its way; n+2 is asked for now.
  want(turn, part + 1, lastToken);
  want(turn, part + 2, lastToken);
  setState({ activa: true, pausada: false });
  return { estado: 'ok' };
}

async function advance(turn: Turn): Promise<void> {
  const next = turn.part + 1;
  if (next >= turn.total) return finish(turn);
  const r = await playPart(turn, next, 0);
  if (r.estado === 'error') finish(turn);
}

function finish(turn: Turn): void {
  if (turn.id !== turns) return;
  const onEnd = turn.onEnd;
  release();
  onEnd?.();
}

function release(): void {
  if (current) current.output?.stop();
  current = null;
  stopEstimate();
  setState({ activa: false, pausada: false });
}

export async function speak(text: string, options: SpeakOptions = {}): Promise<SpeakResult> {
  if (text.trim() === '') return { estado: 'error', motivo: t('espejo.voz.err.sinTexto') };
  if (!settings.SUPABASE_URL || !settings.SUPABASE_ANON_KEY)
    return { estado: 'error', motivo: t('espejo.voz.err.sinConfig') };
  stop();
  const id = ++turns;
  const parts = splitParts(text);
  const turn: Turn = {
    id,
    text,
    parts,
    lang: getLang(),
    voiceId: options.voiceId ?? null,
    background: options.background !== false,
    onEnd: options.onEnd,
    total: parts.length,
    serverTotal: null,
    part: 0,
    entries: new Map(),
    pending: new Map(),
    durations: [],
    output: null,
    partStartedAt: 0,
    partStartPos: 0,
    pausedAt: null,
    seeks: 0,
    seeking: false,
    weights: new Map(),
  };
  current = turn;
  setState({ activa: true, pausada: false });
  emit('hcy-voz-activa');
  const tk = await token();
  if (id !== turns) return { estado: 'cancelado' };
  if (!tk) {
    release();
    return { estado: 'error', motivo: t('espejo.voz.err.sesion') };
  }
  lastToken = tk;
  startEstimate(parts[0]!.length);
  const asked = Date.now();
  if (parts.length > 1) want(turn, 1, tk);
  const first = await want(turn, 0, tk)!;
  if (id !== turns) return { estado: 'cancelado' };
  stopEstimate();
  if ('entry' in first) learnRate(parts[0]!.length, Date.now() - asked);
  const result = await playPart(turn, 0, 0);
  if (result.estado === 'error' && id === turns) release();
  return result;
}

/** Whether part 0 of `text` in that voice is in the cache now, or was fetched. */
export async function prefetch(text: string, voiceId: string | null): Promise<boolean> {
  if (text.trim() === '') return false;
  const tk = await token();
  if (!tk) return false;
  const r = await fetchPart(text, 0, getLang(), voiceId, tk);
  return 'entry' in r;
}

export function stop(): void {
  turns++;
  release();
}

export function pause(): void {
  const turn = current;
  if (!turn?.output || turn.pausedAt !== null) return;
  turn.pausedAt = turn.output.position();
  turn.output.pause();
  setState({ activa: true, pausada: true });
}

export function resume(): void {
  const turn = current;
  if (!turn || turn.pausedAt === null) return;
  const at = turn.pausedAt;
  if (turn.output?.resume()) {
    turn.pausedAt = null;
    turn.partStartedAt = Date.now() - at * 1000;
    turn.partStartPos = 0;
    setState({ activa: true, pausada: false });
    return;
  }
  void playPart(turn, turn.part, at);
}

/** Moves by `seconds` (negative is back), across parts. */
export function seek(seconds: number): void {
  const turn = current;
  if (!turn?.output) return;
  const here = turn.pausedAt ?? turn.output.position();
  const target = seekTarget(turn.part, here, seconds, turn.durations, turn.total);
  turn.seeks++;
  turn.seeking = true;
  turn.output.stop();
  turn.output = null;
  void playPart(turn, target.part, target.at).then((r) => {
    if (r.estado === 'error') finish(turn);
  });
}

export function state(): VoiceState {
  return voiceState;
}

export function subscribe(listener: (s: VoiceState) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function onProgress(listener: (pct: number) => void): () => void {
  progressListeners.add(listener);
  return () => progressListeners.delete(listener);
}

export function position(): VoicePosition {
  const turn = current;
  const none: VoicePosition = {
    ...voiceState,
    parte: 0,
    total: 0,
    frac: 0,
    segsOk: false,
    saltos: 0,
    buscando: false,
    firma: '',
    segundos: 0,
    conMarcas: false,
    caracter: 0,
    texto: '',
  };
  if (!turn) return none;
  const entry = turn.entries.get(turn.part);
  const out = turn.output;
  const seconds = turn.pausedAt ?? out?.position() ?? 0;
  const elapsed = turn.pausedAt ?? turn.partStartPos + (Date.now() - turn.partStartedAt) / 1000;
  const frac = entry ? playedFraction(seconds, out?.duration() ?? 0, elapsed, entry.size) : 0;
  const texto = turn.parts[turn.part] ?? '';
  let caracter: number;
  if (entry?.marcas && entry.marcaCada) caracter = charFromMarks(entry.marcas, entry.marcaCada, seconds);
  else {
    let w = turn.weights.get(turn.part);
    if (!w) turn.weights.set(turn.part, (w = cumulativeWeights(texto)));
    caracter = charFromWeights(w, frac) + 4;
  }
  return {
    ...voiceState,
    parte: turn.part,
    total: turn.total,
    frac,
    segsOk: turn.serverTotal === turn.total,
    saltos: turn.seeks,
    buscando: turn.seeking,
    firma: turn.text.slice(0, 64),
    segundos: seconds,
    conMarcas: !!entry?.marcas,
    caracter: Math.min(caracter, texto.length),
    texto,
  };
}

/** The voices whose part 0 of `text` is in the cache. */
export async function cachedVoices(
  text: string,
  lang: string,
  voiceIds: readonly string[],
): Promise<string[]> {
  const found = await Promise.all(voiceIds.map((id) => cache.get(audioKey(text, lang, id, 0))));
  return voiceIds.filter((_, i) => found[i] !== null);
}

/** The text being read now (to tell which reply is playing). */
export function currentText(): string | null {
  return current?.text ?? null;
}
