// Errors of the sign-in service, shaped as its client library reports them: a list of
// entries with `code`, `message` and `longMessage`.
import type { ServiceErrorEntry } from './types';

export class ServiceError extends Error {
  readonly errors: ServiceErrorEntry[];
  readonly status: number;

  constructor(status: number, errors: ServiceErrorEntry[]) {
    super(errors[0]?.longMessage || errors[0]?.message || `HTTP ${status}`);
    this.name = 'ServiceError';
    this.status = status;
    this.errors = errors;
  }

  get code(): string {
    return this.errors[0]?.code ?? '';
  }
}

interface RawEntry {
  code?: unknown;
  message?: unknown;
  long_message?: unknown;
  longMessage?: unknown;
  meta?: unknown;
}

export function errorFromBody(status: number, body: unknown): ServiceError {
  const raw = (body as { errors?: unknown } | null)?.errors;
  const entries: ServiceErrorEntry[] = Array.isArray(raw)
    ? (raw as RawEntry[]).map((e) => ({
        code: typeof e?.code === 'string' ? e.code : 'unknown',
        message: typeof e?.message === 'string' ? e.message : '',
        longMessage:
          typeof e?.long_message === 'string'
            ? e.long_message
            : typeof e?.longMessage === 'string'
              ? e.longMessage
              : undefined,
        ...(e?.meta && typeof e.meta === 'object' ? { meta: e.meta as Record<string, unknown> } : {}),
      }))
    : [];
  if (entries.length === 0) entries.push({ code: 'unknown', message: `HTTP ${status}` });
  return new ServiceError(status, entries);
}

export function localError(code: string, message: string): ServiceError {
  return new ServiceError(0, [{ code, message, longMessage: message }]);
}
