// The surface of the sign-in service's client library that the program relies on. Our own
// client (./index.ts) implements it against the local sign-in service; a deployment may load
// the hosted service's script instead, which offers the same calls on its global object.

export interface ServiceErrorEntry {
  code: string;
  message: string;
  longMessage?: string;
  /** Details of some errors, e.g. `lockout_expires_in_seconds`. */
  meta?: Record<string, unknown>;
}

export type SessionStatus = 'active' | 'ended' | 'expired' | 'removed' | 'revoked' | 'abandoned' | string;

export interface ServiceUser {
  id: string;
  primaryEmailAddress?: { emailAddress: string } | null;
}

export interface ServiceSession {
  id: string;
  status: SessionStatus;
  user?: ServiceUser | null;
  touch(): Promise<unknown>;
  getToken(options?: { skipCache?: boolean }): Promise<string | null>;
  end(): Promise<unknown>;
}

export type AttemptStatus =
  | 'complete'
  | 'needs_identifier'
  | 'needs_first_factor'
  | 'needs_second_factor'
  | 'needs_new_password'
  | 'missing_requirements'
  | 'abandoned'
  | null;

export interface SignInCreateParams {
  identifier?: string;
  password?: string;
  strategy?: 'password' | 'ticket' | 'reset_password_email_code';
  ticket?: string;
}

export interface SignInAttempt {
  id: string | null;
  status: AttemptStatus;
  identifier: string | null;
  createdSessionId: string | null;
  create(params: SignInCreateParams): Promise<SignInAttempt>;
  attemptFirstFactor(params: { strategy: string; code?: string; password?: string }): Promise<SignInAttempt>;
  resetPassword(params: { password: string; signOutOfOtherSessions?: boolean }): Promise<SignInAttempt>;
}

export interface SignUpAttempt {
  id: string | null;
  status: AttemptStatus;
  emailAddress: string | null;
  createdSessionId: string | null;
  create(params: { emailAddress: string; password: string }): Promise<SignUpAttempt>;
  prepareEmailAddressVerification(params: { strategy: 'email_code' }): Promise<SignUpAttempt>;
  attemptEmailAddressVerification(params: { code: string }): Promise<SignUpAttempt>;
}

export interface ServiceClient {
  id: string | null;
  signIn: SignInAttempt;
  signUp: SignUpAttempt;
  sessions: ServiceSession[];
}

export interface ServiceState {
  client: ServiceClient | null;
  session: ServiceSession | null;
  user: ServiceUser | null;
}

export interface SignInServiceOptions {
  publishableKey?: string;
  afterSignOutUrl?: string;
  standardBrowser?: boolean;
}

/** What the program uses of the sign-in service's global object. */
export interface SignInService {
  readonly loaded: boolean;
  readonly client: ServiceClient | null | undefined;
  readonly session: ServiceSession | null | undefined;
  readonly user: ServiceUser | null | undefined;
  load(options?: SignInServiceOptions): Promise<void>;
  setActive(params: { session: string | ServiceSession | null }): Promise<void>;
  signOut(): Promise<void>;
  openSignIn(options?: Record<string, unknown>): void;
  addListener(listener: (state: ServiceState) => void): () => void;
}
