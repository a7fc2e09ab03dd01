// Voice samples for the picker: the file carried with the page when there is one (a HEAD
// asks), else the voice service's own sample. One sample plays at a time.
import { settings } from '../../core/config';
import { commonHeaders } from '../../core/gateway';

const sources = new Map<string, string>();
let playing: { id: string; audio: HTMLAudioElement } | null = null;

async function sourceOf(id: string, lang: 'es' | 'en'): Promise<string> {
  const name = `${id}.${lang}`;
  const known = sources.get(name);
  if (known) return known;
  const file = `/voces/${name}.mp3`;
  let src = '';
  try {
    const head = await fetch(file, { method: 'HEAD' });
    if (head.ok && (head.headers.get('content-type') ?? '').includes('audio')) src = file;
  } catch {
    src = '';
  }
  if (!src) {
    const res = await fetch(`${settings.SUPABASE_URL}/functions/v1/espejo-voz`, {
      method: 'POST',
      headers: commonHeaders(settings.SUPABASE_ANON_KEY),
      body: JSON.stringify({ modo: 'muestra', voice_id: id, lang }),
    });
    if (!(res.headers.get('content-type') ?? '').includes('audio')) {
      let why = `HTTP ${res.status}`;
      try {
        const body = (await res.json()) as { detalle?: unknown; error?: unknown };
        why = String(body.detalle ?? body.error ?? why);
      } catch {
        /* the status says it */
      }
      throw new Error(why);
    }
    src = URL.createObjectURL(await res.blob());
  }
  sources.set(name, src);
  return src;
}

export function stopSample(): void {
  playing?.audio.pause();
  playing = null;
}

/** Plays the sample of `id`; answers null when it started, else the reason (120 characters). */
export async function playSample(id: string, lang: 'es' | 'en', onEnd: () => void): Promise<string | null> {
  stopSample();
  try {
    const audio = new Audio(await sourceOf(id, lang));
    playing = { id, audio };
    audio.onended = () => {
      if (playing?.audio === audio) playing = null;
      onEnd();
    };
    await audio.play();
    return null;
  } catch (err) {
    playing = null;
    return (err instanceof Error ? err.message : String(err)).slice(0, 120);
  }
}
