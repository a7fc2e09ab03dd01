import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { t } from '../../core/i18n';
import type { TurnAnswer } from './transport';

// Each call waits until the test answers it.
const calls: Array<{ body: Record<string, unknown>; answer: (a: TurnAnswer) => void }> = [];
vi.mock('./transport', () => ({
  canStream: () => false,
  postMirror: (body: Record<string, unknown>) =>
    new Promise<TurnAnswer>((resolve) => calls.push({ body, answer: resolve })),
}));
vi.mock('../commands/appMap', () => ({ appMap: () => [] }));
let sound = true;
vi.mock('../../core/sensory', () => ({ feedback: () => () => {}, haptic: () => {}, soundOn: () => sound }));
const spoken: string[] = [];
let voiceAnswer: Record<string, unknown> = { estado: 'ok' };
vi.mock('../voice/engine', () => ({
  speak: async (text: string) => (spoken.push(text), voiceAnswer),
  prefetch: async () => true,
  stop: () => {},
}));

let drawn = 'x';
vi.mock('../voice/images', () => ({
  PICTURES_SPENT: 'cupo',
  illustrate: async () => drawn,
  resolveImage: async (ref: string) => ref,
}));

const { MirrorSession } = await import('./session');

const turns = () => calls.filter((c) => c.body.mode === undefined);
const flush = () => new Promise((r) => setTimeout(r, 0));
// The plain reply is typed in over a few frames.
const typed = () => new Promise((r) => setTimeout(r, 700));

beforeEach(() => {
  calls.length = 0;
  spoken.length = 0;
  sound = true;
  drawn = 'x';
  voiceAnswer = { estado: 'ok' };
  localStorage.clear();
});

/** A session with the empty thread `hilo_a` open. */
async function inThreadA() {
  const s = new MirrorSession('user_ana');
  s.switchTo('hilo_a');
  calls.shift()!.answer({ ok: true, conversation_id: 'hilo_a', messages: [] });
  await flush();
  return s;
}

describe('a pending turn', () => {
  it('is not shown in another thread opened meanwhile, nor moves the open id back', async () => {
    const s = await inThreadA();
    s.send('¿Somos seres eternos?');
    s.switchTo('hilo_b');
    calls
      .find((c) => c.body.mode === 'history' && c.body.conversation_id === 'hilo_b')!
      .answer({
        ok: true,
        conversation_id: 'hilo_b',
        messages: [{ role: 'user', content: 'Otro hilo' }],
      });
    await flush();
    turns()[0]!.answer({ ok: true, reply: 'Respuesta del hilo A', conversation_id: 'hilo_a' });
    await typed();
    expect(s.openId.value).toBe('hilo_b');
    expect(s.messages.value.map((m) => m.content)).toEqual(['Otro hilo']);
    expect(s.pending.value).toBe(false);
  });

  it('stays on screen when the member picks the open thread again', async () => {
    const s = await inThreadA();
    s.send('¿Somos seres eternos?');
    s.switchTo('hilo_a');
    expect(calls.filter((c) => c.body.mode === 'history')).toHaveLength(0);
    turns()[0]!.answer({ ok: true, reply: 'Sí.', conversation_id: 'hilo_a' });
    await typed();
    expect(s.messages.value.map((m) => m.content)).toEqual(['¿Somos seres eternos?', 'Sí.']);
  });

  it('lands in a new conversation started meanwhile, which stays new: the id it brings is the old thread', async () => {
    const s = await inThreadA();
    s.send('Hola');
    s.startNewConversation();
    turns()[0]!.answer({ ok: true, reply: 'Un reflejo.', conversation_id: 'hilo_a' });
    await typed();
    expect(s.openId.value).toBeNull();
    expect(s.messages.value.map((m) => m.content)).toEqual(['Un reflejo.']);
    s.send('Empiezo aquí');
    expect(turns()[1]!.body.conversation_id).toBe('new');
    turns()[1]!.answer({ ok: true, reply: 'Nuevo.', conversation_id: 'hilo_nuevo' });
    await typed();
    expect(s.openId.value).toBe('hilo_nuevo');
  });

  it('goes with its thread when the member deletes that thread from the drawer', async () => {
    const s = await inThreadA();
    s.send('¿Somos seres eternos?');
    s.remove('hilo_a');
    expect(calls.find((c) => c.body.mode === 'clear')?.body.conversation_id).toBe('hilo_a');
    expect(s.pending.value).toBe(false);
    turns()[0]!.answer({ ok: true, reply: 'Respuesta del hilo A', conversation_id: 'hilo_a' });
    await typed();
    expect(s.messages.value).toEqual([]);
    expect(s.openId.value).toBeNull();
    s.send('Empiezo de nuevo');
    expect(turns()[1]!.body.conversation_id).toBe('new');
  });
});

describe('opening', () => {
  it('lets the thread still loading go when the member starts a new conversation meanwhile', async () => {
    const s = new MirrorSession('user_ana');
    s.open();
    s.startNewConversation();
    expect(s.tuning.value).toBe(false);
    calls
      .find((c) => c.body.mode === 'history')!
      .answer({ ok: true, conversation_id: 'hilo_viejo', messages: [{ role: 'user', content: 'Viejo' }] });
    await flush();
    expect(s.messages.value).toEqual([]);
    expect(s.openId.value).toBeNull();
  });
});

describe('a failed turn', () => {
  it.each([
    ['timeout', { error: 'timeout' }, 'The reflection took longer', true],
    ['network', { error: 'network' }, 'Your node lost its link', true],
    ['rate_limited', { ok: false, error: 'rate_limited' }, "today's limit of reflections", false],
    ['deep limit', { ok: false, error: 'rate_limited', profundo: true }, 'deep reflections', false],
    ['global limit', { ok: false, error: 'rate_limited', reason: 'global_limit' }, 'crowded', false],
  ])('%s: a soft notice, and a retry slot only when worth retrying', async (_n, answer, words, retry) => {
    const s = new MirrorSession('user_ana');
    s.send('Pregunta');
    turns()[0]!.answer(answer as TurnAnswer);
    await flush();
    const last = s.messages.value.at(-1)!;
    expect(last.soft).toBe(true);
    expect(last.content).toContain(words);
    expect(s.retry.value !== null).toBe(retry);
  });

  it('is retried with the same text, not repeated in the history sent', async () => {
    const s = new MirrorSession('user_ana');
    s.send('Primera');
    turns()[0]!.answer({ ok: true, reply: 'R1', conversation_id: 'h' });
    await typed();
    s.send('Segunda');
    turns()[1]!.answer({ error: 'timeout' });
    await flush();
    s.retryLast();
    const again = turns()[2]!.body;
    expect(again.message).toBe('Segunda');
    expect(again.history).toEqual([
      { role: 'user', content: 'Primera' },
      { role: 'assistant', content: 'R1' },
    ]);
    expect(s.messages.value.map((m) => m.content)).toEqual(['Primera', 'R1', 'Segunda']);
  });

  it.each([
    ['no draft: the question becomes it', null, 'Pregunta perdida'],
    ['a draft of its own: kept', 'Otra cosa', 'Otra cosa'],
  ])('waits as the draft when the Mirror closes; %s', async (_n, draft, kept) => {
    if (draft) localStorage.setItem('hcy-espejo-borrador-user_ana', draft);
    const s = new MirrorSession('user_ana');
    s.send('Pregunta perdida');
    turns()[0]!.answer({ error: 'network' });
    await flush();
    s.close();
    expect(localStorage.getItem('hcy-espejo-borrador-user_ana')).toBe(kept);
  });

  it('gives an unreadable picture back to the composer and keeps nothing', async () => {
    const s = new MirrorSession('user_ana');
    s.send('Mira esto');
    turns()[0]!.answer({ ok: false, vision_failed: true, reply: 'No pude leer esa imagen.' });
    await flush();
    expect(s.messages.value).toEqual([]);
    expect(s.giveBack.value).toEqual({ text: 'Mira esto', attachments: [] });
    expect(s.note.value?.text).toBe('No pude leer esa imagen.');
  });
});

describe('sending', () => {
  it('does nothing while a turn is pending', () => {
    const s = new MirrorSession('user_ana');
    expect(s.send('Una')).toBe(true);
    expect(s.send('Dos')).toBe(false);
    expect(turns()).toHaveLength(1);
  });

  it('sends nothing without the consent to AI processing', () => {
    localStorage.setItem('hcy-ai-on', '0');
    return import('../context/consent').then(({ setAiAllowed }) => {
      setAiAllowed(false);
      const s = new MirrorSession('user_ana');
      expect(s.send('Hola')).toBe(false);
      expect(turns()).toHaveLength(0);
      expect(s.note.value?.key).toBe('ajustes.ia.aviso');
      setAiAllowed(true);
    });
  });
});

describe('automatic listening', () => {
  it('reads the reply aloud without its illustration markers, or says the sound is off', async () => {
    const s = new MirrorSession('user_ana');
    s.setAutoVoice(true);
    s.send('Hola');
    turns()[0]!.answer({
      ok: true,
      reply: 'Primera parte.\n\n⟦GEN:mar⟧\n\nSegunda parte.',
      conversation_id: 'h',
    });
    await typed();
    expect(spoken.join(' ')).toContain('Primera parte.');
    expect(spoken.join(' ')).not.toContain('GEN');

    sound = false;
    s.send('Otra');
    expect(s.note.value?.key).toBe('espejo.presVoz.sinSonido');
  });
});

describe('automatic listening out of voice time', () => {
  it('shows the voice-limit card, until the next message', async () => {
    voiceAnswer = { estado: 'error', limite: 'mes' };
    const s = new MirrorSession('user_ana');
    s.setAutoVoice(true);
    s.send('Hola');
    turns()[0]!.answer({ ok: true, reply: 'Un reflejo.', conversation_id: 'h' });
    await typed();
    expect(s.voiceLimit.value).toBe('mes');
    s.send('Otra');
    expect(s.voiceLimit.value).toBeNull();
  });
});

describe('presence with voice', () => {
  it('reads the armed reply aloud in presence, once; with the sound off it says so instead', async () => {
    const s = new MirrorSession('user_ana');
    s.armPresenceVoice();
    expect(s.presence.value).toBe(true);
    s.send('Hola');
    expect(s.ceremony.value).toEqual({ state: 'waiting' });
    turns()[0]!.answer({ ok: true, reply: 'Un reflejo **claro**.', conversation_id: 'h' });
    await flush();
    expect(s.ceremony.value).toMatchObject({ state: 'reveal', voice: true });
    expect(spoken).toEqual(['Un reflejo claro.']);
    expect(s.presenceVoice.value).toBe(false);

    s.send('Otra');
    turns()[1]!.answer({ ok: true, reply: 'Sin voz esta vez.', conversation_id: 'h' });
    await flush();
    expect(s.ceremony.value).toMatchObject({ state: 'reveal', text: 'Sin voz esta vez.' });
    expect(s.ceremony.value).not.toHaveProperty('voice');

    sound = false;
    s.armPresenceVoice();
    s.send('Y otra');
    turns()[2]!.answer({ ok: true, reply: 'Callado.', conversation_id: 'h' });
    await flush();
    expect(s.ceremony.value).toMatchObject({ note: t('espejo.presVoz.sinSonido') });
    expect(spoken).toHaveLength(1);
  });
});

describe('illustrations', () => {
  it("a scene refused for the day's pictures turns image mode off and keeps it off", async () => {
    const s = new MirrorSession('user_ana');
    s.toggleImageMode();
    expect(s.imageMode.value).toBe(true);
    drawn = 'cupo';
    s.send('Hola');
    turns()[0]!.answer({ ok: true, reply: 'Un reflejo.\n\n⟦GEN:mar⟧', conversation_id: 'h' });
    await typed();
    expect(s.messages.value.at(-1)!.genImgs).toEqual(['x']);
    expect(s.imageMode.value).toBe(false);
    s.toggleImageMode();
    expect(s.imageMode.value).toBe(false);
    expect(s.note.value?.key).toBe('espejo.img.topeDia');
  });
});

describe('send and listen', () => {
  afterEach(() => void vi.useRealTimers());

  it('opens the veil on the reply once it is on screen and reads it; a soft reply never opens it', async () => {
    vi.useFakeTimers();
    const s = new MirrorSession('user_ana');
    s.send('Léemelo', [], true);
    turns()[0]!.answer({ ok: true, reply: 'Lo que ves en ti es **luz**.', conversation_id: 'h' });
    await vi.advanceTimersByTimeAsync(379);
    expect(s.veil.value).toBeNull();
    await vi.advanceTimersByTimeAsync(700);
    expect(s.veil.value).toBe('Lo que ves en ti es **luz**.');
    expect(spoken).toEqual(['Lo que ves en ti es luz.']);
    s.closeVeil();

    s.send('Otra vez', [], true);
    turns()[1]!.answer({ ok: true, reply: 'Un aviso del canal.', soft_error: true, conversation_id: 'h' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.messages.value.at(-1)).toMatchObject({ content: 'Un aviso del canal.', soft: true });
    expect(s.veil.value).toBeNull();
    expect(spoken).toHaveLength(1);
  });
});
