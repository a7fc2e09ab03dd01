import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TalmerisBridge } from './bridge';

type Handler = (args: Record<string, unknown>) => unknown;

/** A fake of the bridge the host injects, answering like the native side would. */
function fakeBridge(handlers: Record<string, Handler>) {
  const calls: { op: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const bridge: TalmerisBridge = {
    invoke(op, args = {}) {
      calls.push({ op, args: args as Record<string, unknown> });
      const handler = handlers[op];
      if (!handler) return Promise.reject(`refused: ${op} is not allowed`);
      try {
        return Promise.resolve(handler(args as Record<string, unknown>));
      } catch (err) {
        return Promise.reject(String(err));
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return Promise.resolve(() => listeners.get(event)!.delete(handler));
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
  return { bridge, calls, emit };
}

const b64 = (text: string) => btoa(text);

/** Native HTTP side: one open request whose body arrives in the given chunks. */
function httpHandlers(
  chunks: string[],
  answer: Partial<{ status: number; headers: [string, string][] }> = {},
) {
  let rid = 0;
  let index = 0;
  return {
    'http.fetch': (args: Record<string, unknown>) => {
      if (!String(args.url).startsWith('https://')) throw 'refused: http.fetch only reaches https addresses';
      return ++rid;
    },
    'http.fetch_send': () => ({
      status: answer.status ?? 200,
      statusText: 'OK',
      url: 'https://signin.example/v1/client',
      headers: answer.headers ?? [
        ['content-type', 'text/plain'],
        ['authorization', 'tok'],
      ],
      rid,
    }),
    'http.fetch_read_body': () =>
      index < chunks.length ? { data: b64(chunks[index++]!), done: false } : { data: '', done: true },
    'http.fetch_cancel': () => null,
    'http.fetch_cancel_body': () => null,
  };
}

async function load() {
  vi.resetModules();
  return import('./index');
}

beforeEach(() => {
  delete window.__talmerisBridge;
});
afterEach(() => {
  delete window.__talmerisBridge;
});

describe('isDesktop', () => {
  it('is false in a plain browser and helpers reject', async () => {
    const desktop = await load();
    expect(desktop.isDesktop()).toBe(false);
    await expect(desktop.invoke('app.version')).rejects.toBe('not running in the desktop program');
    await expect(desktop.nativeFetch('https://x.example/')).rejects.toBe(
      'not running in the desktop program',
    );
  });

  it('is computed once: a bridge added later does not change the answer', async () => {
    const desktop = await load();
    expect(desktop.isDesktop()).toBe(false);
    window.__talmerisBridge = fakeBridge({}).bridge;
    expect(desktop.isDesktop()).toBe(false);
  });

  it('is true when the host injected the bridge', async () => {
    window.__talmerisBridge = fakeBridge({}).bridge;
    expect((await load()).isDesktop()).toBe(true);
  });
});

describe('invoke and listen', () => {
  it('passes the operation and arguments and answers the result', async () => {
    const fake = fakeBridge({ 'window.set_fullscreen': () => null, 'app.version': () => '1.1.49' });
    window.__talmerisBridge = fake.bridge;
    const desktop = await load();
    await expect(desktop.invoke('app.version')).resolves.toBe('1.1.49');
    await desktop.invoke('window.set_fullscreen', { value: true });
    expect(fake.calls.at(-1)).toEqual({ op: 'window.set_fullscreen', args: { value: true } });
  });

  it('turns a refusal into a rejected error string', async () => {
    window.__talmerisBridge = fakeBridge({}).bridge;
    const desktop = await load();
    await expect(desktop.invoke('window.set_size', { width: 1 })).rejects.toBe(
      'refused: window.set_size is not allowed',
    );
  });

  it('delivers native events until unlistened', async () => {
    const fake = fakeBridge({});
    window.__talmerisBridge = fake.bridge;
    const desktop = await load();
    const seen: unknown[] = [];
    const stop = await desktop.listen<string[]>(desktop.DESKTOP_EVENTS.deepLink, (urls) => seen.push(urls));
    fake.emit('deep-link://new-url', ['com.halcyra.talmeris://oauth-callback?ticket=t']);
    stop();
    fake.emit('deep-link://new-url', ['ignored']);
    expect(seen).toEqual([['com.halcyra.talmeris://oauth-callback?ticket=t']]);
  });
});

describe('nativeFetch', () => {
  it('sends method, every header (Origin included) and the body, and streams the answer', async () => {
    const fake = fakeBridge(httpHandlers(['{"a":', '1}']));
    window.__talmerisBridge = fake.bridge;
    const { nativeFetch } = await load();
    const res = await nativeFetch('https://signin.example/v1/client', {
      method: 'post',
      headers: { Origin: 'https://web.example', 'X-Thing': 'y' },
      body: 'héllo',
    });
    const sent = fake.calls.find((c) => c.op === 'http.fetch')!.args;
    expect(sent.method).toBe('POST');
    expect(sent.url).toBe('https://signin.example/v1/client');
    expect(sent.headers).toEqual(
      expect.arrayContaining([
        ['origin', 'https://web.example'],
        ['x-thing', 'y'],
        ['content-type', 'text/plain;charset=UTF-8'],
      ]),
    );
    expect(new TextDecoder().decode(Uint8Array.from(atob(String(sent.body)), (c) => c.charCodeAt(0)))).toBe(
      'héllo',
    );
    expect(res.status).toBe(200);
    expect(res.headers.get('authorization')).toBe('tok');
    expect(res.url).toBe('https://signin.example/v1/client');
    expect(await res.json()).toEqual({ a: 1 });
    expect(fake.calls.filter((c) => c.op === 'http.fetch_read_body')).toHaveLength(3);
  });

  it('sends no body for a GET and gives a null body for 204', async () => {
    const fake = fakeBridge(httpHandlers([], { status: 204, headers: [] }));
    window.__talmerisBridge = fake.bridge;
    const { nativeFetch } = await load();
    const res = await nativeFetch('https://signin.example/v1/client');
    expect(fake.calls[0]!.args.body).toBeNull();
    expect(res.status).toBe(204);
    expect(res.body).toBeNull();
    expect(fake.calls.some((c) => c.op === 'http.fetch_cancel_body')).toBe(true);
  });

  it('rejects when the native side refuses the address', async () => {
    window.__talmerisBridge = fakeBridge(httpHandlers([])).bridge;
    const { nativeFetch } = await load();
    await expect(nativeFetch('http://plain.example/')).rejects.toMatch('only reaches https');
  });

  it('cancels the request when aborted before the answer', async () => {
    let release: (v: unknown) => void = () => undefined;
    const handlers = {
      ...httpHandlers([]),
      'http.fetch_send': () => new Promise((resolve) => (release = resolve)),
    };
    const fake = fakeBridge(handlers);
    window.__talmerisBridge = fake.bridge;
    const { nativeFetch } = await load();
    const controller = new AbortController();
    const pending = nativeFetch('https://signin.example/', { signal: controller.signal });
    await vi.waitFor(() => expect(fake.calls.some((c) => c.op === 'http.fetch_send')).toBe(true));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake.calls.some((c) => c.op === 'http.fetch_cancel')).toBe(true);
    release({ status: 200, statusText: '', url: '', headers: [], rid: 1 });
  });

  it('cancels the body when the reader stops early', async () => {
    const fake = fakeBridge(httpHandlers(['a', 'b', 'c']));
    window.__talmerisBridge = fake.bridge;
    const { nativeFetch } = await load();
    const res = await nativeFetch('https://signin.example/');
    const reader = res.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(fake.calls.some((c) => c.op === 'http.fetch_cancel_body')).toBe(true);
  });

  it('does not call the native side when already aborted', async () => {
    const fake = fakeBridge(httpHandlers([]));
    window.__talmerisBridge = fake.bridge;
    const { nativeFetch } = await load();
    const controller = new AbortController();
    controller.abort();
    await expect(nativeFetch('https://signin.example/', { signal: controller.signal })).rejects.toBeDefined();
    expect(fake.calls).toHaveLength(0);
  });
});
