// Realtime doorbell: one WebSocket per page speaking Phoenix channel framing (vsn 1.0.0).
// A ping only tells the other listeners of a channel to fetch again. Joins carry the member's
// session token when one is signed in (member channels admit only their own member), else the
// public key; the token is asked for at each join, so a rejoin after a reconnect sends a fresh one.
import { getSessionToken } from '../auth/service';

type Payload = Record<string, unknown>;
export type DoorbellListener = (payload: Payload) => void;

interface Frame {
  topic: string;
  event: string;
  payload: unknown;
  ref: string | null;
}

interface Channel {
  name: string;
  topic: string;
  listeners: Set<DoorbellListener>;
  joined: boolean;
  joinRef: string | null;
  joinSent: boolean;
  // Frames for the channel held until its join has gone out (the server drops them before).
  held: string[];
}

export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: Event) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onerror: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  send(data: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => SocketLike;
export type TokenSource = () => Promise<string | null>;

const OPEN = 1;
export const HEARTBEAT_MS = 25_000;
export const RECONNECT_MS = 1_500;

let refCounter = 0;
function nextRef(): string {
  refCounter += 1;
  return String(refCounter);
}

export function realtimeUrl(baseUrl: string, key: string): string {
  return `${baseUrl.replace(/\/+$/, '').replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${encodeURIComponent(key)}&vsn=1.0.0`;
}

export class RealtimeClient {
  private socket: SocketLike | null = null;
  private readonly channels = new Map<string, Channel>();
  private heartbeat: ReturnType<typeof setInterval> | null = null;
  private reconnect: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly baseUrl: string,
    private readonly key: string,
    private readonly createSocket: SocketFactory = (url) => new WebSocket(url),
    private readonly sessionToken: TokenSource = () => getSessionToken(),
  ) {}

  subscribe(name: string, listener: DoorbellListener): () => void {
    const channel = this.channel(name);
    channel.listeners.add(listener);
    this.ensureSocket();
    this.join(channel);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      this.removeListener(name, listener);
    };
  }

  ping(name: string, data: Payload = {}): void {
    const channel = this.channel(name);
    this.ensureSocket();
    this.join(channel);
    const frame = JSON.stringify({
      topic: channel.topic,
      event: 'broadcast',
      payload: { type: 'broadcast', event: 'ping', payload: data },
      ref: nextRef(),
    });
    if (this.isOpen() && channel.joinSent) this.sendText(frame);
    else channel.held.push(frame);
  }

  /** For diagnostics and tests. */
  joinedChannels(): string[] {
    return [...this.channels.values()].filter((c) => c.joined).map((c) => c.name);
  }

  private channel(name: string): Channel {
    let channel = this.channels.get(name);
    if (!channel) {
      channel = {
        name,
        topic: `realtime:${name}`,
        listeners: new Set(),
        joined: false,
        joinRef: null,
        joinSent: false,
        held: [],
      };
      this.channels.set(name, channel);
    }
    return channel;
  }

  private removeListener(name: string, listener: DoorbellListener): void {
    const channel = this.channels.get(name);
    if (!channel) return;
    channel.listeners.delete(listener);
    if (channel.listeners.size > 0) return;
    if (this.isOpen()) this.send({ topic: channel.topic, event: 'phx_leave', payload: {}, ref: nextRef() });
    this.channels.delete(name);
  }

  private isOpen(): boolean {
    return !!this.socket && this.socket.readyState === OPEN;
  }

  // Joins are not queued: every known channel is joined again when the socket opens. The join
  // goes out once the token is known, with the frames held for the channel right behind it.
  private join(channel: Channel): void {
    if (!this.isOpen() || channel.joined || channel.joinRef) return;
    const ref = nextRef();
    const socket = this.socket;
    channel.joinRef = ref;
    void this.sessionToken()
      .catch(() => null)
      .then((token) => {
        // A reconnect or a refusal since then started another join of its own.
        if (socket !== this.socket || channel.joinRef !== ref || !this.isOpen()) return;
        this.send({
          topic: channel.topic,
          event: 'phx_join',
          payload: {
            config: { broadcast: { self: false, ack: false }, presence: { key: '' }, postgres_changes: [] },
            access_token: token ?? this.key,
          },
          ref,
        });
        channel.joinSent = true;
        const held = channel.held;
        channel.held = [];
        for (const text of held) this.sendText(text);
      });
  }

  private send(frame: Frame): void {
    this.sendText(JSON.stringify(frame));
  }

  // Best effort: a frame lost with its socket is not sent again; the close handler reconnects.
  private sendText(text: string): void {
    if (!this.isOpen()) return;
    try {
      this.socket!.send(text);
    } catch {
      /* see above */
    }
  }

  private ensureSocket(): void {
    if (this.socket) return;
    if (this.reconnect) {
      clearTimeout(this.reconnect);
      this.reconnect = null;
    }
    let socket: SocketLike;
    try {
      socket = this.createSocket(realtimeUrl(this.baseUrl, this.key));
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => this.onOpen(socket);
    socket.onclose = () => this.onClose(socket);
    socket.onerror = () => {
      /* the close that follows does the work */
    };
    socket.onmessage = (ev) => this.onMessage(ev);
  }

  private onOpen(socket: SocketLike): void {
    if (socket !== this.socket) return;
    for (const channel of this.channels.values()) {
      channel.joined = false;
      channel.joinRef = null;
      channel.joinSent = false;
      this.join(channel);
    }
    this.stopHeartbeat();
    this.heartbeat = setInterval(() => {
      this.send({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: nextRef() });
    }, HEARTBEAT_MS);
  }

  private onClose(socket: SocketLike): void {
    if (socket !== this.socket) return;
    this.socket = null;
    this.stopHeartbeat();
    for (const [name, channel] of this.channels) {
      channel.joined = false;
      channel.joinRef = null;
      channel.joinSent = false;
      if (channel.listeners.size === 0) this.channels.delete(name);
    }
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.reconnect) return;
    const wanted = [...this.channels.values()].some((c) => c.listeners.size > 0);
    if (!wanted) {
      for (const channel of this.channels.values()) channel.held = [];
      return;
    }
    this.reconnect = setTimeout(() => {
      this.reconnect = null;
      if ([...this.channels.values()].some((c) => c.listeners.size > 0)) this.ensureSocket();
    }, RECONNECT_MS);
  }

  private stopHeartbeat(): void {
    if (this.heartbeat) clearInterval(this.heartbeat);
    this.heartbeat = null;
  }

  private onMessage(ev: MessageEvent): void {
    let frame: Partial<Frame>;
    try {
      frame = JSON.parse(String(ev.data)) as Partial<Frame>;
    } catch {
      return;
    }
    if (!frame || typeof frame.topic !== 'string') return;
    const channel = [...this.channels.values()].find((c) => c.topic === frame.topic);
    if (!channel) return;
    if (frame.event === 'phx_reply') {
      const status = (frame.payload as { status?: unknown } | null)?.status;
      if (frame.ref != null && frame.ref === channel.joinRef) {
        channel.joined = status === 'ok';
        if (!channel.joined) {
          channel.joinRef = null;
          channel.joinSent = false;
        }
      }
      return;
    }
    if (frame.event === 'phx_close' || frame.event === 'phx_error') {
      channel.joined = false;
      channel.joinRef = null;
      channel.joinSent = false;
      return;
    }
    if (frame.event === 'broadcast') {
      const inner = (frame.payload as { payload?: unknown } | null)?.payload;
      const data = inner && typeof inner === 'object' ? (inner as Payload) : {};
      for (const listener of [...channel.listeners]) {
        try {
          listener(data);
        } catch {
          /* one failing listener must not silence the others */
        }
      }
    }
  }
}

const clients = new Map<string, RealtimeClient>();
let socketFactory: SocketFactory | undefined;
let tokenSource: TokenSource | undefined;

/** Tests swap the socket implementation and start from a clean page state. */
export function _resetRealtime(factory?: SocketFactory, token?: TokenSource): void {
  clients.clear();
  socketFactory = factory;
  tokenSource = token;
  refCounter = 0;
}

function clientFor(baseUrl: string, key: string): RealtimeClient | null {
  if (!baseUrl || !key) return null;
  const id = `${baseUrl}|${key}`;
  let client = clients.get(id);
  if (!client) {
    client = new RealtimeClient(baseUrl, key, socketFactory, tokenSource);
    clients.set(id, client);
  }
  return client;
}

/** Listen on a channel; returns the unsubscribe function. Never throws. */
export function subscribe(
  baseUrl: string,
  key: string,
  channel: string,
  listener: DoorbellListener,
): () => void {
  try {
    const client = clientFor(baseUrl, key);
    return client ? client.subscribe(channel, listener) : () => {};
  } catch {
    return () => {};
  }
}

/** Ring a channel's doorbell for every other client on it. Never throws. */
export function ping(baseUrl: string, key: string, channel: string, payload: Payload = {}): void {
  try {
    clientFor(baseUrl, key)?.ping(channel, payload);
  } catch {
    /* best effort */
  }
}
