// Dictation's fidelity score and speed records.
import { currentUserId, getSessionToken } from '../../core/auth';
import { gateway } from '../../core/gateway';

export async function dictationFidelity(original: string, dictado: string): Promise<number | null> {
  const token = await getSessionToken();
  if (!token) return null;
  const answer = await gateway.fn<{ fidelidad?: unknown }>('dictado-fidelidad', { token, original, dictado });
  return typeof answer?.fidelidad === 'number' ? answer.fidelidad : null;
}

export interface DictationAttempt {
  ppm: number;
  palabras: number;
  segundos: number;
  fidelidad: number | null;
}

export async function saveDictationRecord(a: DictationAttempt): Promise<boolean> {
  const uid = currentUserId();
  if (!uid) return false;
  const answer = await gateway.rpc<{ ok?: boolean }>('save_dictado_record', {
    p_clerk_user_id: uid,
    p_ppm: a.ppm,
    p_palabras: a.palabras,
    p_segundos: a.segundos,
    p_fidelidad: a.fidelidad,
  });
  return answer?.ok === true;
}

export interface DictationRecords {
  mejor_ppm: number | null;
  intentos: number;
  ultimas: (DictationAttempt & { created_at: string })[];
}

export async function dictationRecords(): Promise<DictationRecords | null> {
  const uid = currentUserId();
  if (!uid) return null;
  const answer = await gateway.rpc<DictationRecords & { ok?: boolean }>('get_dictado_records', {
    p_clerk_user_id: uid,
  });
  return answer?.ok ? answer : null;
}
