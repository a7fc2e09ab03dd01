import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TalmerisBridge } from '../desktop';

// The host's side as the bridge shows it: the languages with a model, a session per start
// (or a refusal), and its events sent by the test.
function fakeHost(languages: string[]) {
  const calls: { op: string; args: Record<string, unknown> }[] = [];
  const handlers = new Set<(payload: unknown) => void>();
  let session = 0;
  const bridge: TalmerisBridge = {
    invoke(op, args = {}) {
      calls.push({ op, args: args as Record<string, unknown> });
      if (op === 'speech.languages') return Promise.resolve(languages);
      if (op === 'speech.start')
        return hasModel(String((args as { lang: string }).lang), languages)
          ? Promise.resolve({ session: ++session })
          : Promise.reject('language-not-supported');
      return Promise.resolve(null);
    },
    listen(event, handler) {
      if (event === 'speech://event') handlers.add(handler);
      return Promise.resolve(() => handlers.delete(handler));
    },
  };
  const send = (payload: object) => handlers.forEach((h) => h(payload));
  return { bridge, calls, send };
}

let hasModel: (tag: string, languages: readonly string[]) => boolean;

async function load(languages: string[]) {
  const host = fakeHost(languages);
  window.__talmerisBridge = host.bridge;
  vi.resetModules();
  const native = await import('./native');
  hasModel = native.hasModel;
  const i18n = await import('../i18n');
  const recognition = await import('./recognition');
  i18n.setLang('en');
  await native.installNativeRecognition();
  return { host, i18n, recognition };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the host recogniser behind SpeechRecognition', () => {
  beforeEach(() => {
    hasModel = (tag, languages) => languages.includes(tag.toLowerCase());
  });
  afterEach(() => {
    delete window.__talmerisBridge;
    for (const name of ['SpeechRecognition', 'webkitSpeechRecognition'])
      delete (window as unknown as Record<string, unknown>)[name];
  });

  it('is offered only while the page language has a model', async () => {
    const { i18n, recognition } = await load(['en-us']);
    expect(recognition.recognitionAvailable()).toBe(true);
    i18n.setLang('es');
    expect(recognition.recognitionAvailable()).toBe(false);
    expect(
      (window as unknown as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition,
    ).toBeUndefined();
    i18n.setLang('en');
    expect(recognition.recognitionAvailable()).toBe(true);
    const Scripted = class {};
    (window as unknown as { SpeechRecognition: unknown }).SpeechRecognition = Scripted;
    expect((window as unknown as { SpeechRecognition: unknown }).SpeechRecognition).toBe(Scripted);
  });

  it.each([
    ['en-US', ['en-us'], true],
    ['en', ['en-us'], true],
    ['en-GB', ['en-us'], true],
    ['es-MX', ['en-us'], false],
    ['es-MX', ['es'], true],
    ['en-US', [], false],
  ])('%s with models %j: %s', async (tag, languages, expected) => {
    const { hasModel: covers } = await import('./native');
    expect(covers(tag, languages)).toBe(expected);
  });

  it('gives the phrase as it is heard, utterance after utterance, until the host ends it or the page stops', async () => {
    const { host, recognition } = await load(['en-us']);
    const heard: string[] = [];
    const ended = vi.fn();
    recognition.listen({ lang: 'en-US', onTranscript: (t) => heard.push(t), onEnd: ended });
    await flush();
    expect(host.calls.at(-1)).toEqual({ op: 'speech.start', args: { lang: 'en-US', continuous: true } });
    host.send({ session: 7, type: 'result', transcript: 'not ours', final: true }); // another session
    for (const [transcript, final] of [
      ['hel', false],
      ['hello world', false],
      ['hello world', true],
      ['again', false],
      ['again now', true],
    ] as const)
      host.send({ session: 1, type: 'result', transcript, final });
    expect(heard).toEqual([
      'hel',
      'hello world',
      'hello world',
      'hello world again',
      'hello world again now',
    ]);
    host.send({ session: 1, type: 'error', error: 'no-speech' });
    host.send({ session: 1, type: 'end' });
    expect(ended).toHaveBeenCalledWith('no-speech');

    const stop = recognition.listen({ lang: 'en-US', onTranscript: () => undefined });
    await flush();
    stop!();
    await flush();
    expect(host.calls.at(-1)).toEqual({ op: 'speech.stop', args: { session: 2 } });
  });

  it('keeps the standard shape: capture start, result index, final flags, interim results only when asked', async () => {
    const { host } = await load(['en-us']);
    const Ctor = (window as unknown as { SpeechRecognition: new () => Record<string, unknown> })
      .SpeechRecognition;
    const r = new Ctor();
    const seen: [number, string[], boolean[]][] = [];
    r.onresult = (e: { resultIndex: number; results: { isFinal: boolean; 0: { transcript: string } }[] }) =>
      seen.push([e.resultIndex, e.results.map((x) => x[0].transcript), e.results.map((x) => x.isFinal)]);
    (r.start as () => void)();
    await flush();
    const capturing = vi.fn();
    r.onaudiostart = capturing;
    host.send({ session: 1, type: 'audiostart' });
    expect(capturing).toHaveBeenCalledOnce();
    host.send({ session: 1, type: 'result', transcript: 'hello', final: false });
    host.send({ session: 1, type: 'result', transcript: 'hello world', final: true });
    expect(seen).toEqual([[0, ['hello world'], [true]]]);
    expect(() => (r.start as () => void)()).toThrow();
  });

  it('reports a language without a model as an error, then ends', async () => {
    await load(['en-us']);
    const Ctor = (window as unknown as { SpeechRecognition: new () => Record<string, unknown> })
      .SpeechRecognition;
    const r = new Ctor();
    const order: string[] = [];
    r.lang = 'es-MX';
    r.onerror = (e: { error: string }) => order.push(e.error);
    r.onend = () => order.push('end');
    (r.start as () => void)();
    await flush();
    expect(order).toEqual(['language-not-supported', 'end']);
  });
});
