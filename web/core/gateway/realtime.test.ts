import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { _resetRealtime, ping, subscribe, type SocketLike } from './realtime';

class FakeSocket implements SocketLike {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: Array<{ topic: string; event: string; payload: Record<string, unknown>; ref: string }> = [];
  onopen: ((ev: Event) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.drop();
  }
  open() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  drop() {
    this.readyState = 3;
    this.onclose?.(new Event('close') as CloseEvent);
  }
  receive(frame: unknown) {
    this.onmessage?.(new MessageEvent('message', { data: JSON.stringify(frame) }));
  }
  events() {
    return this.sent.map((f) => `${f.event} ${f.topic}`);
  }
}

const BASE = 'https://db.test';
const KEY = 'anon key/1';
let sessionToken: string | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  sessionToken = null;
  _resetRealtime(
    (url) => new FakeSocket(url),
    async () => sessionToken,
  );
});

// Joins wait for the session token, which answers in a microtask here.
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};
afterEach(() => vi.useRealTimers());

const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

describe('realtime doorbell', () => {
  it('opens one socket per page at the realtime address', async () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    subscribe(BASE, KEY, 'dm-2', () => {});
    ping(BASE, KEY, 'grp-3');
    expect(FakeSocket.all).toHaveLength(1);
    expect(last().url).toBe('wss://db.test/realtime/v1/websocket?apikey=anon%20key%2F1&vsn=1.0.0');
  });

  it('queues frames until the socket opens, joining every channel first', async () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    ping(BASE, KEY, 'nota-1', { id: 1 });
    const socket = last();
    socket.open();
    await settle();
    expect(socket.events()).toEqual(['phx_join realtime:nota-1', 'broadcast realtime:nota-1']);
    const join = socket.sent[0]!;
    expect(join.payload).toEqual({
      config: { broadcast: { self: false, ack: false }, presence: { key: '' }, postgres_changes: [] },
      access_token: KEY,
    });
    expect(socket.sent[1]!.payload).toEqual({ type: 'broadcast', event: 'ping', payload: { id: 1 } });
  });

  it('hands broadcasts to every listener of the topic and survives a throwing one', async () => {
    const got: unknown[] = [];
    subscribe(BASE, KEY, 'dm-9', () => {
      throw new Error('bad listener');
    });
    subscribe(BASE, KEY, 'dm-9', (p) => got.push(p));
    subscribe(BASE, KEY, 'dm-10', () => got.push('wrong channel'));
    const socket = last();
    socket.open();
    await settle();
    socket.receive({
      topic: 'realtime:dm-9',
      event: 'broadcast',
      payload: { type: 'broadcast', event: 'ping', payload: { n: 1 } },
      ref: null,
    });
    socket.receive({
      topic: 'realtime:dm-9',
      event: 'broadcast',
      payload: { type: 'broadcast', event: 'ping' },
      ref: null,
    });
    expect(got).toEqual([{ n: 1 }, {}]);
  });

  it('marks a channel joined only on an ok reply to its join', async () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    const socket = last();
    socket.open();
    await settle();
    const ref = socket.sent[0]!.ref;
    socket.receive({ topic: 'realtime:nota-1', event: 'phx_reply', payload: { status: 'error' }, ref });
    // a failed join is tried again on the next ping or subscription
    ping(BASE, KEY, 'nota-1');
    await settle();
    expect(socket.events()).toEqual([
      'phx_join realtime:nota-1',
      'phx_join realtime:nota-1',
      'broadcast realtime:nota-1',
    ]);
    socket.receive({
      topic: 'realtime:nota-1',
      event: 'phx_reply',
      payload: { status: 'ok' },
      ref: socket.sent[1]!.ref,
    });
    ping(BASE, KEY, 'nota-1');
    expect(socket.events().filter((e) => e.startsWith('phx_join'))).toHaveLength(2);
  });

  it('sends a heartbeat every 25 s while open', async () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    const socket = last();
    socket.open();
    await settle();
    vi.advanceTimersByTime(25_000 * 2);
    expect(socket.sent.filter((f) => f.topic === 'phoenix' && f.event === 'heartbeat')).toHaveLength(2);
    socket.drop();
    vi.advanceTimersByTime(25_000);
    expect(socket.sent.filter((f) => f.event === 'heartbeat')).toHaveLength(2);
  });

  it('leaves and forgets a channel when its last listener goes', async () => {
    const offA = subscribe(BASE, KEY, 'grp-1', () => {});
    const offB = subscribe(BASE, KEY, 'grp-1', () => {});
    const socket = last();
    socket.open();
    await settle();
    offA();
    expect(socket.events()).not.toContain('phx_leave realtime:grp-1');
    offB();
    offB();
    expect(socket.events().filter((e) => e === 'phx_leave realtime:grp-1')).toHaveLength(1);
  });

  it('reconnects after 1,500 ms while a channel has listeners and joins it again', async () => {
    subscribe(BASE, KEY, 'orbita-5', () => {});
    const first = last();
    first.open();
    await settle();
    first.drop();
    vi.advanceTimersByTime(1_499);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.all).toHaveLength(2);
    const second = last();
    second.open();
    await settle();
    expect(second.events()).toEqual(['phx_join realtime:orbita-5']);
  });

  it('does not keep a reconnect loop alive for a channel only pinged', async () => {
    ping(BASE, KEY, 'nota-7', {});
    const socket = last();
    socket.open();
    await settle();
    expect(socket.events()).toEqual(['phx_join realtime:nota-7', 'broadcast realtime:nota-7']);
    socket.drop();
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('does not reconnect once every listener is gone', async () => {
    const off = subscribe(BASE, KEY, 'dm-1', () => {});
    const socket = last();
    socket.open();
    await settle();
    off();
    socket.drop();
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('ignores a socket that cannot be created and garbage frames', async () => {
    _resetRealtime(() => {
      throw new Error('blocked');
    });
    expect(() => subscribe(BASE, KEY, 'x', () => {})).not.toThrow();
    expect(() => ping(BASE, KEY, 'x')).not.toThrow();
    _resetRealtime((url) => new FakeSocket(url));
    subscribe(BASE, KEY, 'y', () => {});
    last().open();
    expect(() => last().onmessage?.(new MessageEvent('message', { data: '{oops' }))).not.toThrow();
  });

  it("joins with the member's session token, asked for again at each join, and the public key without one", async () => {
    subscribe(BASE, KEY, 'nota-user-ana', () => {});
    const first = last();
    sessionToken = 'token-1';
    first.open();
    await settle();
    expect(first.sent[0]!.payload.access_token).toBe('token-1');
    first.drop();
    sessionToken = 'token-2';
    vi.advanceTimersByTime(1_500);
    last().open();
    await settle();
    expect(last().sent[0]!.payload.access_token).toBe('token-2');
    last().drop();
    sessionToken = null;
    vi.advanceTimersByTime(1_500);
    last().open();
    await settle();
    expect(last().sent[0]!.payload.access_token).toBe(KEY);
  });

  it('sends nothing for a join whose socket closed while the token was asked for', async () => {
    subscribe(BASE, KEY, 'dm-user-ana', () => {});
    const first = last();
    first.open();
    first.drop();
    await settle();
    expect(first.sent).toEqual([]);
  });
});
