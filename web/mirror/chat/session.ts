// One Mirror session: the open thread, its messages, the pending turn and what the screen shows
// of it, with every call to the server. A reply is applied only while the thread it was asked
// in is still the open one (the server keeps the turn either way); starting a new conversation
// while a turn is pending is the one switch whose answer still lands, on the new screen (the
// turn stays in the thread it was asked in; the new conversation begins with the next message).
import { batch, signal } from '@preact/signals';
import { currentUserId } from '../../core/auth';
import { emit } from '../../core/events';
import { getLang, t, type TextKey } from '../../core/i18n';
import { feedback, haptic, soundOn } from '../../core/sensory';
import { lsGet, lsRemove, lsSet } from '../../core/storage';
import { appMap } from '../commands/appMap';
import { aiAllowed } from '../context/consent';
import * as voice from '../voice/engine';
import { illustrate, PICTURES_SPENT, resolveImage } from '../voice/images';
import type { LimitKind } from '../voice/failures';
import { SpeechQueue } from '../voice/queue';
import { cleanForSpeech } from '../voice/text';
import { chosenVoice } from '../voice/voices';
import {
  carryOver,
  keepConv,
  keepGenImgs,
  keepHistory,
  keys,
  readMessages,
  storedConv,
  storedHistory,
  withGenImgs,
  type ChatMessage,
} from './messages';
import type { Attachment } from './attach';
import type { Ceremony } from './PresenceOverlay';
import { callToAction } from './presence';
import { startReveal, type Revealer } from './reveal';
import { cleanInFlight, takeScenes, withoutImageBlock } from './text';
import { canStream, postMirror, type TurnAnswer } from './transport';
import type { Usage } from './usage';
import { findReply, lookFor } from './veil';

const HISTORY_SENT = 24;
const DEEP_KEY = 'hcy-espejo-profundidad';
const PRESENCE_KEY = 'hcy-espejo-presencia';
const AUTO_VOICE_KEY = 'hcy-espejo-autovoz';

export interface Streaming {
  text: string;
  thinking: boolean;
}

export interface Thread {
  id: string;
  title: string;
}

export interface Note {
  key: TextKey | null;
  text?: string;
  values?: Record<string, string>;
}

function userMessage(text: string, attachments: Attachment[]): ChatMessage {
  return attachments.length
    ? { role: 'user', content: text, imgs: attachments.map((a) => a.preview) }
    : { role: 'user', content: text };
}

function softText(a: TurnAnswer): TextKey {
  if (a.error === 'rate_limited') {
    if (a.reason === 'global_limit') return 'espejo.error.topeGlobal';
    if (a.profundo) return 'espejo.error.topeProfundo';
    return 'espejo.error.topeReflejos';
  }
  return a.error === 'timeout' ? 'espejo.error.tardanza' : 'espejo.error.interferencia';
}

export class MirrorSession {
  readonly messages = signal<ChatMessage[]>([]);
  readonly openId = signal<string | null>(null);
  readonly pending = signal(false);
  readonly tuning = signal(false);
  readonly streaming = signal<Streaming | null>(null);
  readonly retry = signal<{ text: string; attachments: Attachment[] } | null>(null);
  readonly note = signal<Note | null>(null);
  readonly threads = signal<Thread[] | null>(null);
  readonly usage = signal<Usage | null | 'error'>(null);
  readonly imageMode = signal(false);
  readonly deep = signal(lsGet(DEEP_KEY) === '1');
  readonly presence = signal(lsGet(PRESENCE_KEY) === '1');
  /** Automatic listening: each reply is read aloud while it arrives. */
  readonly autoVoice = signal(lsGet(AUTO_VOICE_KEY) === '1');
  /** Presence mode's overlay: waiting for the reply, then revealing it. */
  readonly ceremony = signal<Ceremony | null>(null);
  /** Presence with voice armed: the next reply in presence is read aloud. Never stored. */
  readonly presenceVoice = signal(false);
  /** The reply the listening veil reads aloud (send and listen). */
  readonly veil = signal<string | null>(null);
  /** The member's voice time ran out while a reply was read aloud by itself: its card shows. */
  readonly voiceLimit = signal<LimitKind | null>(null);
  /** What goes back into the composer (a picture the Mirror could not read). */
  readonly giveBack = signal<{ text: string; attachments: Attachment[] } | null>(null);

  readonly uid: string | null;
  private startNew = false;
  /** Bumped by every switch of thread, so a late answer knows it is no longer wanted. */
  private epoch = 0;
  private sentSinceLoad = false;
  private reveal: Revealer | null = null;
  private listening: SpeechQueue | null = null;
  private noteTimer: ReturnType<typeof setTimeout> | null = null;
  private stopLooking: (() => void) | null = null;
  private closed = false;
  /** An illustration was refused for the day's pictures, whatever the usage record says. */
  private picturesSpent = false;
  private readonly abort = new AbortController();

  constructor(uid: string | null = currentUserId()) {
    this.uid = uid;
  }

  get signedIn(): boolean {
    return this.uid !== null;
  }

  /** Opens: the stored thread (or the server's latest) and the usage record. */
  open(): void {
    if (!this.uid) return;
    this.tuning.value = !this.startNew;
    void this.loadThread(storedConv(this.uid) ?? undefined, true);
    void this.loadUsage();
  }

  close(): void {
    this.closed = true;
    // A question that failed is not lost with the retry slot: it waits as the draft, unless the
    // member left another one.
    const slot = this.retry.value;
    if (slot?.text && this.uid && !lsGet(keys.draft(this.uid))) lsSet(keys.draft(this.uid), slot.text);
    this.stopListening();
    this.stopLooking?.();
    if (this.veil.value !== null || this.ceremony.value) voice.stop();
    this.reveal?.cancel();
    this.abort.abort();
    if (this.noteTimer) clearTimeout(this.noteTimer);
  }

  private setMessages(list: ChatMessage[]): void {
    this.messages.value = list;
    if (this.uid) keepHistory(this.uid, list);
  }

  private setOpen(id: string | null): void {
    this.openId.value = id;
    if (this.uid) keepConv(this.uid, id);
  }

  showNote(note: Note, ms: number): void {
    this.note.value = note;
    if (this.noteTimer) clearTimeout(this.noteTimer);
    this.noteTimer = setTimeout(() => (this.note.value = null), ms);
  }

  private async loadThread(id: string | undefined, carry: boolean): Promise<void> {
    const epoch = this.epoch;
    this.sentSinceLoad = false;
    const a = (await postMirror(
      { mode: 'history', ...(id ? { conversation_id: id } : {}) },
      { signal: this.abort.signal },
    )) as TurnAnswer & { messages?: unknown };
    if (this.closed || epoch !== this.epoch) return;
    this.tuning.value = false;
    // A message sent, or a new conversation started, meanwhile: this thread is not wanted now.
    if (this.sentSinceLoad || this.pending.value || this.startNew) return;
    if (typeof a.conversation_id === 'string') this.setOpen(a.conversation_id);
    if (!a.ok || !Array.isArray(a.messages)) return;
    const server = readMessages(a.messages);
    let list: ChatMessage[];
    if (carry) {
      const local = this.messages.value.length ? this.messages.value : storedHistory(this.uid!);
      list = carryOver(server, local);
    } else {
      list = withGenImgs(this.uid!, a.conversation_id ?? '', server);
    }
    this.setMessages(await this.resolved(list));
  }

  /** Image-store references turned back into pictures. */
  private async resolved(list: ChatMessage[]): Promise<ChatMessage[]> {
    return Promise.all(
      list.map(async (m) =>
        m.genImgs
          ? {
              ...m,
              genImgs: await Promise.all(
                m.genImgs.map(async (g) => (g && g !== 'x' ? ((await resolveImage(g)) ?? 'x') : g)),
              ),
            }
          : m,
      ),
    );
  }

  async loadUsage(): Promise<void> {
    const a = (await postMirror({ mode: 'usage' }, { signal: this.abort.signal })) as Usage & {
      error?: string;
    };
    if (this.closed) return;
    this.usage.value = a.ok ? a : 'error';
  }

  get imageQuotaReached(): boolean {
    const u = this.usage.value;
    return this.picturesSpent || (typeof u === 'object' && u !== null && (u.imagenes_dia ?? 0) >= 2);
  }

  setDeep(on: boolean): void {
    this.deep.value = on;
    if (on) lsSet(DEEP_KEY, '1');
    else lsRemove(DEEP_KEY);
  }

  setAutoVoice(on: boolean): void {
    this.autoVoice.value = on;
    lsSet(AUTO_VOICE_KEY, on ? '1' : '0');
  }

  /** The queue that reads a reply aloud as it streams in; null when not listening. */
  private listenQueue(presence: boolean): SpeechQueue | null {
    if (!this.autoVoice.value || presence) return null;
    if (!soundOn()) {
      this.showNote({ key: 'espejo.presVoz.sinSonido' }, 5000);
      return null;
    }
    const voiceId = chosenVoice();
    const queue = new SpeechQueue({
      speak: (text, onEnd) => voice.speak(text, { voiceId, onEnd }),
      prefetch: (text) => void voice.prefetch(text, voiceId),
      onLimit: (r) => (this.voiceLimit.value = r.limite ?? null),
      onDone: () => undefined,
    });
    this.listening = queue;
    return queue;
  }

  private stopListening(): void {
    if (!this.listening) return;
    this.listening.kill();
    this.listening = null;
    voice.stop();
  }

  setPresence(on: boolean): void {
    this.presence.value = on;
    if (!on) this.presenceVoice.value = false;
    lsSet(PRESENCE_KEY, on ? '1' : '0');
  }

  /** The presence button held: presence on, and the next reply read aloud in it. */
  armPresenceVoice(): void {
    if (!this.presence.value) this.setPresence(true);
    feedback('avance');
    this.presenceVoice.value = true;
  }

  /** Reads a presence reply aloud; a voice that fails leaves its reason as the overlay's note. */
  private async readInPresence(c: Extract<Ceremony, { state: 'reveal' }>): Promise<void> {
    const r = await voice.speak(cleanForSpeech(c.text), { voiceId: chosenVoice() });
    if (r.estado !== 'error' || this.ceremony.value !== c) return;
    const note =
      r.limite === 'dia'
        ? `${t('espejo.voz.topeDiaTitulo')} · ${t('espejo.voz.topeDiaSub')}`
        : r.limite === 'mes'
          ? `${t('espejo.voz.topeMesTitulo')} · ${t('espejo.voz.topeMesSub')}`
          : (r.motivo ?? '');
    this.ceremony.value = { ...c, voice: false, note };
  }

  /** The listening veil over the Mirror, reading `reply` aloud when the sound is on. */
  private openVeil(reply: string): void {
    this.veil.value = reply;
    if (!soundOn()) {
      this.showNote({ key: 'espejo.presVoz.sinSonido' }, 5000);
      return;
    }
    void voice.speak(cleanForSpeech(reply), { voiceId: chosenVoice() });
  }

  closeVeil(): void {
    this.veil.value = null;
    voice.stop();
  }

  /** A reply on screen shown again in the presence overlay, without a call to action. */
  replay(text: string): void {
    this.ceremony.value = { state: 'reveal', text, cta: null, replay: true };
  }

  /** Image mode on, unless today's pictures are used up (then the refusal line). */
  toggleImageMode(): void {
    if (this.imageMode.value) {
      this.imageMode.value = false;
      return;
    }
    if (this.imageQuotaReached) {
      haptic('heavy');
      const u = this.usage.value;
      const at = typeof u === 'object' && u?.libera_imagenes ? new Date(u.libera_imagenes) : null;
      if (at && !Number.isNaN(at.getTime())) {
        const h = `${at.getHours()}:${String(at.getMinutes()).padStart(2, '0')}`;
        this.showNote({ key: 'espejo.img.topeDiaHora', values: { h } }, 5600);
      } else {
        this.showNote({ key: 'espejo.img.topeDia' }, 5600);
      }
      return;
    }
    this.imageMode.value = true;
  }

  // ---- threads ------------------------------------------------------------------------------

  async loadList(): Promise<void> {
    const a = (await postMirror({ mode: 'list' }, { signal: this.abort.signal })) as TurnAnswer & {
      conversations?: unknown;
    };
    if (this.closed) return;
    const list = Array.isArray(a.conversations) ? (a.conversations as Thread[]) : [];
    this.threads.value = list.filter((c) => c && typeof c.id === 'string');
  }

  /** Clears the screen; a pending turn is let go of unless it is to land on the new screen. */
  private clearScreen(keepTurn: boolean): void {
    if (!keepTurn) {
      this.epoch++;
      this.stopListening();
      this.reveal?.cancel();
      this.reveal = null;
      // The server keeps the turn; this screen no longer waits for it.
      this.pending.value = false;
    }
    batch(() => {
      if (!keepTurn) this.streaming.value = null;
      this.retry.value = null;
      this.setMessages([]);
    });
  }

  switchTo(id: string): void {
    // The open thread is on screen already, with its pending turn, whose question the server
    // may not have stored yet.
    if (id === this.openId.value) return;
    this.clearScreen(false);
    this.startNew = false;
    this.setOpen(id);
    void this.loadThread(id, false);
  }

  /** A pending turn lands in the new thread, as the member's first exchange there. */
  startNewConversation(): void {
    this.clearScreen(true);
    this.startNew = true;
    this.tuning.value = false;
    this.setOpen(null);
  }

  rename(id: string, raw: string): void {
    const title = raw.replace(/\s+/g, ' ').trim().slice(0, 80);
    const list = this.threads.value;
    if (!title || !list) return;
    this.threads.value = list.map((c) => (c.id === id ? { ...c, title } : c));
    void postMirror({ mode: 'rename', conversation_id: id, title });
  }

  /** The options menu's delete: the open thread goes, from the screen, the list and the server. */
  deleteOpen(): void {
    const id = this.openId.value;
    voice.stop();
    this.clearScreen(false);
    this.startNew = true;
    this.setOpen(null);
    if (!id) return;
    this.threads.value = (this.threads.value ?? []).filter((c) => c.id !== id);
    void postMirror({ mode: 'clear', conversation_id: id });
  }

  /** A thread deleted from the drawer; the open one takes its pending turn with it. */
  remove(id: string): void {
    if (id === this.openId.value) return this.deleteOpen();
    this.threads.value = (this.threads.value ?? []).filter((c) => c.id !== id);
    void postMirror({ mode: 'clear', conversation_id: id });
  }

  // ---- turns --------------------------------------------------------------------------------

  /**
   * Sends a message; false when it was not sent (blank, pending, signed out, no consent). With
   * `listen` (send and listen) the reply is read aloud under the listening veil.
   */
  send(raw: string, attachments: Attachment[] = [], listen = false): boolean {
    const text = raw.trim();
    if ((!text && !attachments.length) || this.pending.value) return false;
    if (!this.uid) {
      emit('hcy-request-auth-gate', { context: 'general' });
      return false;
    }
    if (!aiAllowed()) {
      this.showNote({ key: 'ajustes.ia.aviso' }, 4500);
      return false;
    }
    const history = this.messages.value;
    this.append(userMessage(text, attachments));
    void this.turn(text, attachments, history, listen);
    return true;
  }

  /** Sends the message of the retry slot again, without repeating it in the history sent. */
  retryLast(): void {
    const slot = this.retry.value;
    if (!slot || this.pending.value) return;
    // The notice the failure left goes; the member's question stays where it was.
    let all = this.messages.value;
    if (all[all.length - 1]?.soft) this.setMessages((all = all.slice(0, -1)));
    const last = all[all.length - 1];
    const history =
      last?.role === 'user' && withoutImageBlock(last.content) === slot.text ? all.slice(0, -1) : all;
    if (history === all) this.append(userMessage(slot.text, slot.attachments));
    void this.turn(slot.text, slot.attachments, history);
  }

  private append(m: ChatMessage): void {
    this.setMessages([...this.messages.value, m]);
  }

  private async turn(
    text: string,
    attachments: Attachment[],
    before: readonly ChatMessage[],
    listen = false,
  ): Promise<void> {
    this.sentSinceLoad = true;
    this.pending.value = true;
    this.retry.value = null;
    this.voiceLimit.value = null;
    this.stopLooking?.();
    haptic('light');
    // Send and listen has its own veil: that reply is not shown in presence.
    const presence = this.presence.value && !listen;
    const voiced = presence && this.presenceVoice.value;
    if (presence) this.ceremony.value = { state: 'waiting' };
    else feedback('espejoEnvio', { gain: 4 });
    const epoch = this.epoch;
    const conversation = this.startNew ? 'new' : this.openId.value;
    const ilustrar = this.imageMode.value;
    const pro = this.deep.value;
    // Presence shows the reply whole, page by page, and the veil reads it whole: no stream.
    const stream = canStream() && !presence && !listen;
    const queue = this.listenQueue(presence || listen);
    let reveal: Revealer | null = null;
    if (stream) {
      this.streaming.value = { text: '', thinking: false };
      reveal = startReveal(
        (shown) => {
          if (this.epoch === epoch) this.streaming.value = { text: shown, thinking: false };
        },
        () => haptic('light'),
      );
      this.reveal = reveal;
    }
    const body: Record<string, unknown> = {
      message: text,
      history: before.slice(-HISTORY_SENT).map((m) => ({ role: m.role, content: m.content })),
      lang: getLang(),
      mapa_app: appMap(),
      ...(ilustrar ? { ilustrar: true } : {}),
      ...(pro ? { model: 'pro' } : {}),
      ...(conversation ? { conversation_id: conversation } : {}),
    };
    if (attachments.length) {
      body.images = attachments.map((a) => ({ b64: a.b64, mime: a.mime }));
      body.image_b64 = attachments[0]!.b64;
      body.image_mime = attachments[0]!.mime;
    }
    const answer = await postMirror(body, {
      stream,
      pro,
      signal: this.abort.signal,
      hooks: {
        onPiece: (joined) => {
          const clean = cleanInFlight(joined);
          reveal?.setTarget(clean);
          queue?.offer(clean);
        },
        onTick: () => {
          const s = this.streaming.value;
          if (this.epoch === epoch && s && !s.text) this.streaming.value = { text: '', thinking: true };
        },
      },
    });
    if (this.closed) return;
    // Another thread was opened meanwhile: its screen is not this turn's place.
    if (epoch !== this.epoch) return;
    if (queue) {
      if (answer.reply && !answer.soft_error && !answer.vision_failed)
        queue.complete(takeScenes(answer.reply).text);
      else this.stopListening();
    }
    this.applyAnswer(answer, text, attachments, ilustrar, reveal, { presence, voiced, listen, conversation });
  }

  private applyAnswer(
    a: TurnAnswer,
    text: string,
    attachments: Attachment[],
    ilustrar: boolean,
    reveal: Revealer | null,
    how: { presence: boolean; voiced: boolean; listen: boolean; conversation: string | null },
  ): void {
    const { presence, voiced, listen } = how;
    const finish = () => {
      this.pending.value = false;
      this.streaming.value = null;
      this.reveal = null;
    };
    if (presence && (a.vision_failed || typeof a.reply !== 'string' || !a.reply)) this.ceremony.value = null;
    if (a.vision_failed) {
      reveal?.cancel();
      finish();
      this.setMessages(this.messages.value.slice(0, -1));
      this.giveBack.value = { text, attachments };
      if (a.reply) this.showNote({ key: null, text: a.reply }, 6000);
      else this.showNote({ key: 'espejo.img.ilegible' }, 6000);
      return;
    }
    if (typeof a.stored_user_content === 'string') {
      const list = [...this.messages.value];
      for (let i = list.length - 1; i >= 0; i--)
        if (list[i]!.role === 'user') {
          list[i] = { ...list[i]!, content: a.stored_user_content };
          break;
        }
      this.setMessages(list);
    }
    // A new conversation started after this turn was sent: the thread the turn went to is not
    // the one the member writes in now, so its id neither opens nor ends the new conversation.
    const startedSince = this.startNew && how.conversation !== 'new';
    if (typeof a.conversation_id === 'string' && !startedSince) {
      this.setOpen(a.conversation_id);
      this.startNew = false;
    }
    if (typeof a.reply !== 'string' || !a.reply) {
      reveal?.cancel();
      finish();
      this.presenceVoice.value = false;
      this.append({ role: 'assistant', content: t(softText(a)), soft: true });
      if (a.error !== 'rate_limited') this.retry.value = { text, attachments };
      return;
    }
    const soft = a.soft_error === true;
    const { text: shown, scenes, genCut } = takeScenes(a.reply);
    const reply: ChatMessage = { role: 'assistant', content: shown, ...(soft ? { soft } : {}) };
    if (!soft && scenes.length) {
      reply.genImgs = scenes.map(() => null);
      reply.genCut = genCut;
    } else if (!soft && ilustrar) {
      reply.genNota = a.ilustrar_eco === false ? 'eco' : 'sin';
    }
    const land = () => {
      finish();
      this.append(reply);
      feedback('espejoReflejo');
      if (reply.genImgs) void this.draw(reply, scenes);
    };
    if (listen && !soft) {
      this.stopLooking = lookFor(
        () => findReply(this.messages.value, shown),
        (m) => {
          this.stopLooking = null;
          this.openVeil(m.content);
        },
      );
    }
    if (presence) {
      finish();
      this.append(reply);
      const c: Extract<Ceremony, { state: 'reveal' }> = {
        state: 'reveal',
        text: shown,
        cta: soft ? null : callToAction(shown),
      };
      if (reply.genNota) c.note = t(reply.genNota === 'eco' ? 'espejo.img.noViajo' : 'espejo.img.sinEscenas');
      if (voiced) {
        this.presenceVoice.value = false;
        if (soundOn()) c.voice = true;
        else c.note = t('espejo.presVoz.sinSonido');
      }
      this.ceremony.value = c;
      if (c.voice) void this.readInPresence(c);
      if (reply.genImgs) void this.draw(reply, scenes);
    } else if (reveal) {
      reveal.setTarget(cleanInFlight(a.reply));
      reveal.finish(land);
    } else {
      this.typeIn(shown, land);
    }
  }

  /** A plain reply typed in over min(480, 120 + 1.1 × length) ms, then appended. */
  private typeIn(text: string, done: () => void): void {
    const total = Math.min(480, 120 + 1.1 * text.length);
    const started = performance.now();
    const epoch = this.epoch;
    let lastEnd = 0;
    const step = () => {
      if (this.closed || epoch !== this.epoch) return;
      const upTo = Math.min(text.length, Math.ceil(((performance.now() - started) / total) * text.length));
      if (/[.!?…]\s/.test(text.slice(lastEnd, upTo))) haptic('light');
      lastEnd = upTo;
      this.streaming.value = { text: text.slice(0, upTo), thinking: false };
      if (upTo >= text.length) done();
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  /** Draws a reply's scenes in parallel, each filling its own slot. */
  private async draw(reply: ChatMessage, scenes: string[]): Promise<void> {
    const conv = this.openId.value;
    const lang = getLang();
    const slots: Array<string | null> = scenes.map(() => null);
    await Promise.all(
      scenes.map(async (scene, i) => {
        let ref = await illustrate(scene, lang);
        if (ref === PICTURES_SPENT) {
          this.picturesSpent = true;
          this.imageMode.value = false;
          ref = 'x';
        }
        slots[i] = ref;
        if (ref !== 'x') this.countPicture();
        const shown = ref === 'x' ? 'x' : ((await resolveImage(ref)) ?? 'x');
        this.setMessages(
          this.messages.value.map((m) => {
            if (m !== reply) return m;
            reply = { ...m, genImgs: m.genImgs!.map((g, k) => (k === i ? shown : g)) };
            return reply;
          }),
        );
        if (this.uid && conv) keepGenImgs(this.uid, conv, reply.content, slots);
      }),
    );
  }

  private countPicture(): void {
    const u = this.usage.value;
    if (typeof u !== 'object' || u === null) return;
    this.usage.value = { ...u, imagenes_dia: (u.imagenes_dia ?? 0) + 1 };
  }
}
