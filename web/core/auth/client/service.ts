// Our own sign-in client library: the calls the program relies on, implemented against the
// local sign-in service's frontend API. Resources keep their identity and update in place,
// as the hosted library's do, so screens may hold on to `client.signIn` between steps.
import { errorFromBody, localError, ServiceError } from './errors';
import { FrontendApi } from './fapi';
import type {
  AttemptStatus,
  ServiceClient,
  ServiceSession,
  ServiceState,
  ServiceUser,
  SignInAttempt,
  SignInCreateParams,
  SignInService,
  SignInServiceOptions,
  SignUpAttempt,
} from './types';

interface UserJson {
  id: string;
  primary_email_address_id?: string | null;
  email_addresses?: Array<{ id: string; email_address: string }>;
}

interface SessionJson {
  id: string;
  status: string;
  user?: UserJson | null;
  last_active_token?: { jwt?: string } | null;
}

interface SignInJson {
  id: string;
  status: string;
  identifier?: string | null;
  created_session_id?: string | null;
}

interface SignUpJson {
  id: string;
  status: string;
  email_address?: string | null;
  created_session_id?: string | null;
}

interface ClientJson {
  id: string;
  sessions?: SessionJson[];
  sign_in?: SignInJson | null;
  sign_up?: SignUpJson | null;
  last_active_session_id?: string | null;
}

/** Seconds of life a cached session token must still have to be handed out. */
const TOKEN_MARGIN_S = 10;

function jwtExpiry(jwt: string): number {
  try {
    const part = jwt.split('.')[1] ?? '';
    const json = JSON.parse(atob(part.replace(/-/g, '+').replace(/_/g, '/'))) as { exp?: unknown };
    return typeof json.exp === 'number' ? json.exp : 0;
  } catch {
    return 0;
  }
}

function toUser(json: UserJson | null | undefined): ServiceUser | null {
  if (!json || typeof json.id !== 'string') return null;
  const primary =
    json.email_addresses?.find((e) => e.id === json.primary_email_address_id) ??
    json.email_addresses?.[0] ??
    null;
  return { id: json.id, primaryEmailAddress: primary ? { emailAddress: primary.email_address } : null };
}

function isGone(err: unknown): boolean {
  return err instanceof ServiceError && (err.status === 401 || err.status === 404);
}

class SessionResource implements ServiceSession {
  id: string;
  status = 'active';
  user: ServiceUser | null = null;
  private token: string | null = null;
  private tokenExp = 0;
  private pendingToken: Promise<string | null> | null = null;

  constructor(
    private readonly owner: TalmerisSignIn,
    json: SessionJson,
  ) {
    this.id = json.id;
    this.update(json);
  }

  update(json: SessionJson): void {
    this.status = json.status;
    this.user = toUser(json.user) ?? this.user;
    const jwt = json.last_active_token?.jwt;
    if (jwt) this.keepToken(jwt);
  }

  private keepToken(jwt: string): void {
    this.token = jwt;
    this.tokenExp = jwtExpiry(jwt);
  }

  async getToken(options?: { skipCache?: boolean }): Promise<string | null> {
    if (this.status !== 'active') return null;
    const fresh = this.token && this.tokenExp - Date.now() / 1000 > TOKEN_MARGIN_S;
    if (!options?.skipCache && fresh) return this.token;
    if (this.pendingToken) return this.pendingToken;
    this.pendingToken = (async () => {
      try {
        const { response } = await this.owner.api.request<{ jwt?: string }>(
          'POST',
          `/client/sessions/${this.id}/tokens`,
        );
        if (!response?.jwt) return null;
        this.keepToken(response.jwt);
        return response.jwt;
      } catch (err) {
        if (isGone(err)) {
          await this.owner.refreshClient();
          return null;
        }
        throw err;
      } finally {
        this.pendingToken = null;
      }
    })();
    return this.pendingToken;
  }

  async touch(): Promise<ServiceSession> {
    try {
      const { response, client } = await this.owner.api.request<SessionJson>(
        'POST',
        `/client/sessions/${this.id}/touch`,
      );
      if (response) this.update(response);
      this.owner.applyClient(client);
    } catch (err) {
      if (isGone(err)) await this.owner.refreshClient();
      throw err;
    }
    return this;
  }

  async end(): Promise<ServiceSession> {
    const { response, client } = await this.owner.api.request<SessionJson>(
      'POST',
      `/client/sessions/${this.id}/end`,
    );
    if (response) this.update(response);
    this.owner.applyClient(client);
    return this;
  }
}

class SignInResource implements SignInAttempt {
  id: string | null = null;
  status: AttemptStatus = null;
  identifier: string | null = null;
  createdSessionId: string | null = null;

  constructor(private readonly owner: TalmerisSignIn) {}

  update(json: SignInJson | null | undefined): void {
    if (!json) return;
    this.id = json.id;
    this.status = json.status as AttemptStatus;
    this.identifier = json.identifier ?? null;
    this.createdSessionId = json.created_session_id ?? null;
  }

  private async post(path: string, body: Record<string, unknown>): Promise<SignInAttempt> {
    const { response, client } = await this.owner.api.request<SignInJson>('POST', path, body);
    this.update(response);
    this.owner.applyClient(client);
    return this;
  }

  private requireId(): string {
    if (!this.id) throw localError('sign_in_status_invalid', 'There is no sign-in attempt to continue.');
    return this.id;
  }

  create(params: SignInCreateParams): Promise<SignInAttempt> {
    const body: Record<string, unknown> = {};
    if (params.strategy && params.strategy !== 'password') body.strategy = params.strategy;
    if (params.identifier !== undefined) body.identifier = params.identifier;
    if (params.password !== undefined) body.password = params.password;
    if (params.ticket !== undefined) body.ticket = params.ticket;
    return this.post('/client/sign_ins', body);
  }

  prepareFirstFactor(params: { strategy: string }): Promise<SignInAttempt> {
    return this.post(`/client/sign_ins/${this.requireId()}/prepare_first_factor`, {
      strategy: params.strategy,
    });
  }

  attemptFirstFactor(params: { strategy: string; code?: string; password?: string }): Promise<SignInAttempt> {
    const body: Record<string, unknown> = { strategy: params.strategy };
    if (params.code !== undefined) body.code = params.code;
    if (params.password !== undefined) body.password = params.password;
    return this.post(`/client/sign_ins/${this.requireId()}/attempt_first_factor`, body);
  }

  resetPassword(params: { password: string; signOutOfOtherSessions?: boolean }): Promise<SignInAttempt> {
    const body: Record<string, unknown> = { password: params.password };
    if (params.signOutOfOtherSessions !== undefined)
      body.sign_out_of_other_sessions = params.signOutOfOtherSessions;
    return this.post(`/client/sign_ins/${this.requireId()}/reset_password`, body);
  }
}

class SignUpResource implements SignUpAttempt {
  id: string | null = null;
  status: AttemptStatus = null;
  emailAddress: string | null = null;
  createdSessionId: string | null = null;

  constructor(private readonly owner: TalmerisSignIn) {}

  update(json: SignUpJson | null | undefined): void {
    if (!json) return;
    this.id = json.id;
    this.status = json.status as AttemptStatus;
    this.emailAddress = json.email_address ?? null;
    this.createdSessionId = json.created_session_id ?? null;
  }

  private async post(path: string, body: Record<string, unknown>): Promise<SignUpAttempt> {
    const { response, client } = await this.owner.api.request<SignUpJson>('POST', path, body);
    this.update(response);
    this.owner.applyClient(client);
    return this;
  }

  private requireId(): string {
    if (!this.id) throw localError('sign_up_status_invalid', 'There is no sign-up to continue.');
    return this.id;
  }

  create(params: { emailAddress: string; password: string }): Promise<SignUpAttempt> {
    return this.post('/client/sign_ups', { email_address: params.emailAddress, password: params.password });
  }

  prepareEmailAddressVerification(params: { strategy: 'email_code' }): Promise<SignUpAttempt> {
    return this.post(`/client/sign_ups/${this.requireId()}/prepare_verification`, {
      strategy: params.strategy,
    });
  }

  attemptEmailAddressVerification(params: { code: string }): Promise<SignUpAttempt> {
    return this.post(`/client/sign_ups/${this.requireId()}/attempt_verification`, {
      strategy: 'email_code',
      code: params.code,
    });
  }
}

class ClientResource implements ServiceClient {
  id: string | null = null;
  sessions: SessionResource[] = [];
  lastActiveSessionId: string | null = null;
  readonly signIn: SignInResource;
  readonly signUp: SignUpResource;

  constructor(owner: TalmerisSignIn) {
    this.signIn = new SignInResource(owner);
    this.signUp = new SignUpResource(owner);
  }
}

export type SignInPresenter = (options?: Record<string, unknown>) => void;

export interface TalmerisSignInOptions {
  /** Base URL of the sign-in service's frontend API. */
  frontendUrl: string;
  publishableKey?: string;
}

export class TalmerisSignIn implements SignInService {
  loaded = false;
  client: ClientResource | null = null;
  session: SessionResource | null = null;
  /** This service never asks for a bot check; the sign-in window need not wait for one. */
  readonly usesBotCheck = false;
  readonly api: FrontendApi;
  readonly publishableKey: string;
  private readonly listeners = new Set<(state: ServiceState) => void>();
  private loading: Promise<void> | null = null;
  private presenter: SignInPresenter | null = null;
  private options: SignInServiceOptions = {};

  constructor(options: TalmerisSignInOptions) {
    this.api = new FrontendApi(options.frontendUrl);
    this.publishableKey = options.publishableKey ?? '';
  }

  get user(): ServiceUser | null {
    return this.session?.status === 'active' ? (this.session.user ?? null) : null;
  }

  get afterSignOutUrl(): string {
    return this.options.afterSignOutUrl ?? '/';
  }

  load(options?: SignInServiceOptions): Promise<void> {
    if (options) this.options = { ...this.options, ...options };
    if (this.loaded) return Promise.resolve();
    if (!this.loading) {
      this.loading = (async () => {
        try {
          await this.api.request('GET', '/environment');
          const { response } = await this.api.request<ClientJson | null>('GET', '/client');
          this.client = this.client ?? new ClientResource(this);
          this.applyClient(response, true);
          this.loaded = true;
          this.notify();
        } finally {
          this.loading = null;
        }
      })();
    }
    return this.loading;
  }

  /** Re-reads the client from the service (after a session vanished server-side). */
  async refreshClient(): Promise<void> {
    try {
      const { response } = await this.api.request<ClientJson | null>('GET', '/client');
      this.applyClient(response ?? { id: '', sessions: [] });
    } catch {
      /* unreachable service: keep what we know */
    }
  }

  /**
   * Takes the client an answer carried. The session in use only changes on load (the last
   * active one), through setActive, or when it is no longer among the active sessions.
   */
  applyClient(raw: unknown, adoptLastActive = false): void {
    const client = this.client ?? (this.client = new ClientResource(this));
    const json = raw && typeof raw === 'object' ? (raw as ClientJson) : null;
    const before = this.snapshot();
    const known = new Map(client.sessions.map((s) => [s.id, s]));
    client.id = json?.id || null;
    client.lastActiveSessionId = json?.last_active_session_id ?? null;
    client.sessions = (json?.sessions ?? []).map((s) => {
      const existing = known.get(s.id) ?? (this.session?.id === s.id ? this.session : null);
      if (existing) {
        existing.update(s);
        return existing;
      }
      return new SessionResource(this, s);
    });
    if (json?.sign_in) client.signIn.update(json.sign_in);
    if (json?.sign_up) client.signUp.update(json.sign_up);

    const active = (id: string | null | undefined) =>
      (id && client.sessions.find((s) => s.id === id && s.status === 'active')) || null;
    if (adoptLastActive) this.session = active(client.lastActiveSessionId);
    else if (this.session) this.session = active(this.session.id);
    if (this.snapshot() !== before) this.notify();
  }

  private snapshot(): string {
    return `${this.client?.id ?? ''}|${this.session?.id ?? ''}|${this.session?.status ?? ''}|${this.user?.id ?? ''}`;
  }

  async setActive(params: { session: string | ServiceSession | null }): Promise<void> {
    const id = typeof params.session === 'string' ? params.session : (params.session?.id ?? null);
    if (!id) {
      this.session = null;
      this.notify();
      return;
    }
    const { response, client } = await this.api.request<SessionJson>('POST', `/client/sessions/${id}/touch`);
    this.applyClient(client);
    const chosen = this.client?.sessions.find((s) => s.id === id) ?? null;
    if (!chosen || response?.status !== 'active') {
      throw errorFromBody(404, { errors: [{ code: 'resource_not_found', message: 'Session not found.' }] });
    }
    this.session = chosen;
    this.notify();
  }

  async signOut(): Promise<void> {
    const { response } = await this.api.request<ClientJson>('DELETE', '/client/sessions');
    this.session = null;
    this.applyClient(response);
    this.notify();
  }

  /** The service's own sign-in window; the shell registers how to show it. */
  openSignIn(options?: Record<string, unknown>): void {
    if (this.presenter) this.presenter(options);
    else console.warn('[HCY] No hay ventana de acceso registrada.');
  }

  setSignInPresenter(presenter: SignInPresenter | null): void {
    this.presenter = presenter;
  }

  addListener(listener: (state: ServiceState) => void): () => void {
    this.listeners.add(listener);
    if (this.loaded) this.call(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private state(): ServiceState {
    return { client: this.client, session: this.session, user: this.user };
  }

  private call(listener: (state: ServiceState) => void): void {
    try {
      listener(this.state());
    } catch (err) {
      console.error(err);
    }
  }

  private notify(): void {
    for (const listener of [...this.listeners]) this.call(listener);
  }
}
