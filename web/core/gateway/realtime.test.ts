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

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  _resetRealtime((url) => new FakeSocket(url));
});
afterEach(() => vi.useRealTimers());

const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

describe('realtime doorbell', () => {
  it('opens one socket per page at the realtime address', () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    subscribe(BASE, KEY, 'dm-2', () => {});
    ping(BASE, KEY, 'grp-3');
    expect(FakeSocket.all).toHaveLength(1);
    expect(last().url).toBe('wss://db.test/realtime/v1/websocket?apikey=anon%20key%2F1&vsn=1.0.0');
  });

  it('queues frames until the socket opens, joining every channel first', () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    ping(BASE, KEY, 'nota-1', { id: 1 });
    const socket = last();
    socket.open();
    expect(socket.events()).toEqual(['phx_join realtime:nota-1', 'broadcast realtime:nota-1']);
    const join = socket.sent[0]!;
    expect(join.payload).toEqual({
      config: { broadcast: { self: false, ack: false }, presence: { key: '' }, postgres_changes: [] },
      access_token: KEY,
    });
    expect(socket.sent[1]!.payload).toEqual({ type: 'broadcast', event: 'ping', payload: { id: 1 } });
  });

  it('hands broadcasts to every listener of the topic and survives a throwing one', () => {
    const got: unknown[] = [];
    subscribe(BASE, KEY, 'dm-9', () => {
      throw new Error('bad listener');
    });
    subscribe(BASE, KEY, 'dm-9', (p) => got.push(p));
    subscribe(BASE, KEY, 'dm-10', () => got.push('wrong channel'));
    const socket = last();
    socket.open();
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

  it('marks a channel joined only on an ok reply to its join', () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    const socket = last();
    socket.open();
    const ref = socket.sent[0]!.ref;
    socket.receive({ topic: 'realtime:nota-1', event: 'phx_reply', payload: { status: 'error' }, ref });
    // a failed join is tried again on the next ping or subscription
    ping(BASE, KEY, 'nota-1');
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

  it('sends a heartbeat every 25 s while open', () => {
    subscribe(BASE, KEY, 'nota-1', () => {});
    const socket = last();
    socket.open();
    vi.advanceTimersByTime(25_000 * 2);
    expect(socket.sent.filter((f) => f.topic === 'phoenix' && f.event === 'heartbeat')).toHaveLength(2);
    socket.drop();
    vi.advanceTimersByTime(25_000);
    expect(socket.sent.filter((f) => f.event === 'heartbeat')).toHaveLength(2);
  });

  it('leaves and forgets a channel when its last listener goes', () => {
    const offA = subscribe(BASE, KEY, 'grp-1', () => {});
    const offB = subscribe(BASE, KEY, 'grp-1', () => {});
    const socket = last();
    socket.open();
    offA();
    expect(socket.events()).not.toContain('phx_leave realtime:grp-1');
    offB();
    offB();
    expect(socket.events().filter((e) => e === 'phx_leave realtime:grp-1')).toHaveLength(1);
  });

  it('reconnects after 1,500 ms while a channel has listeners and joins it again', () => {
    subscribe(BASE, KEY, 'orbita-5', () => {});
    const first = last();
    first.open();
    first.drop();
    vi.advanceTimersByTime(1_499);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.all).toHaveLength(2);
    const second = last();
    second.open();
    expect(second.events()).toEqual(['phx_join realtime:orbita-5']);
  });

  it('does not keep a reconnect loop alive for a channel only pinged', () => {
    ping(BASE, KEY, 'nota-7', {});
    const socket = last();
    socket.open();
    expect(socket.events()).toEqual(['phx_join realtime:nota-7', 'broadcast realtime:nota-7']);
    socket.drop();
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('does not reconnect once every listener is gone', () => {
    const off = subscribe(BASE, KEY, 'dm-1', () => {});
    const socket = last();
    socket.open();
    off();
    socket.drop();
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('ignores a socket that cannot be created and garbage frames', () => {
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
});
