// The database service as the page reaches it: one client holds the service's address and
// public key, so screens name only the action, procedure, table or function they want.
// Every call answers null on failure and never throws.
import { settings } from '../config';
import { joinUrl } from './http';
import { callFunction, sbGet, sbRpc, type FunctionOptions } from './rpc';
import { userAction, type ActionParams } from './userAction';

export interface Gateway {
  /** The service's address ('' when this build has none). */
  readonly baseUrl: string;
  /** Whether this build has both the address and the key. */
  readonly configured: boolean;
  /** A `user-action` for the signed-in member. */
  action<T = unknown>(action: string, params?: ActionParams): Promise<T | null>;
  /** A stored procedure (one naming a member goes with the member's session token). */
  rpc<T = unknown>(name: string, body?: unknown): Promise<T | null>;
  /** A table read (`query` is the address's query string). */
  table<T = unknown>(table: string, query?: string): Promise<T | null>;
  /** A named server function with a JSON body. */
  fn<T = unknown>(name: string, body: unknown, options?: FunctionOptions): Promise<T | null>;
  /** The address of a named server function. */
  functionUrl(name: string): string;
}

export function createGateway(baseUrl: string, key: string): Gateway {
  return {
    baseUrl,
    configured: baseUrl !== '' && key !== '',
    action: (action, params) => userAction(baseUrl, key, action, params),
    rpc: (name, body) => sbRpc(baseUrl, key, name, body),
    table: (table, query) => sbGet(baseUrl, key, table, query),
    fn: (name, body, options) => callFunction(baseUrl, key, name, body, options),
    functionUrl: (name) => joinUrl(baseUrl, `/functions/v1/${name}`),
  };
}

/** The client of this build's service. */
export const gateway: Gateway = createGateway(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY);
