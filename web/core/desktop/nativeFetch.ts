// fetch() through the desktop program's native HTTP client: free of the page's origin
// rules (any header, Origin included), https addresses only, the answer's body streamed
// back chunk by chunk, cancellable through an AbortSignal.
import { invoke } from './bridge';

interface SentAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyChunk {
  data: string; // Base64
  done: boolean;
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

/** Request body as bytes plus the content type the body implies (form data, text...). */
async function bodyBytes(
  body: BodyInit | null | undefined,
): Promise<{ bytes: Uint8Array | null; type: string | null }> {
  if (body == null) return { bytes: null, type: null };
  const wrapped = new Response(body);
  return { bytes: new Uint8Array(await wrapped.arrayBuffer()), type: wrapped.headers.get('content-type') };
}

export async function nativeFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw abortError(signal);

  // A plain Headers object accepts every name, Origin included (a Request would drop it).
  const headers = new Headers(init.headers);
  const method = (init.method ?? 'GET').toUpperCase();
  const { bytes, type } = await bodyBytes(init.body);
  if (type && !headers.has('content-type')) headers.set('content-type', type);

  const rid = await invoke<number>('http.fetch', {
    method,
    url,
    headers: [...headers.entries()].map(([name, value]) => [name.toLowerCase(), value]),
    body: bytes ? toBase64(bytes) : null,
  });

  let finished = false;
  const cancel = (op: 'http.fetch_cancel' | 'http.fetch_cancel_body') => {
    if (finished) return;
    finished = true;
    invoke(op, { rid }).catch(() => undefined);
  };

  let onAbort: (() => void) | undefined;
  const aborted = new Promise<never>((_, reject) => {
    if (!signal) return;
    onAbort = () => {
      cancel('http.fetch_cancel');
      reject(abortError(signal));
    };
    signal.addEventListener('abort', onAbort, { once: true });
  });
  aborted.catch(() => undefined);

  let answer: SentAnswer;
  try {
    answer = await Promise.race([invoke<SentAnswer>('http.fetch_send', { rid }), aborted]);
  } catch (err) {
    if (onAbort) signal?.removeEventListener('abort', onAbort);
    throw err instanceof Error || err instanceof DOMException ? err : new TypeError(String(err));
  }
  if (onAbort) signal?.removeEventListener('abort', onAbort);

  let body: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUS.has(answer.status) || method === 'HEAD') {
    cancel('http.fetch_cancel_body');
  } else {
    body = new ReadableStream<Uint8Array>({
      start(controller) {
        signal?.addEventListener(
          'abort',
          () => {
            cancel('http.fetch_cancel_body');
            try {
              controller.error(abortError(signal));
            } catch {
              // already closed
            }
          },
          { once: true },
        );
      },
      async pull(controller) {
        if (finished) return;
        try {
          const chunk = await invoke<BodyChunk>('http.fetch_read_body', { rid });
          if (finished) return;
          if (chunk.data) {
            const data = fromBase64(chunk.data);
            if (data.length) controller.enqueue(data);
          }
          if (chunk.done) {
            finished = true;
            controller.close();
          }
        } catch (err) {
          finished = true;
          controller.error(new TypeError(String(err)));
        }
      },
      cancel() {
        cancel('http.fetch_cancel_body');
      },
    });
  }

  const response = new Response(body, {
    status: answer.status,
    statusText: answer.statusText,
    headers: answer.headers,
  });
  Object.defineProperty(response, 'url', { value: answer.url });
  return response;
}
