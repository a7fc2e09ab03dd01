// What the browser tests share to talk to the local services directly: their addresses
// (overridable for services started by hand), a JSON POST client trusting the local
// certificate, and the e-mail codes in the outbox.
import { readdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { readProfile } from './profile';

const profile = readProfile();
export const SIGNIN_URL = process.env.HCY_E2E_SIGNIN_URL ?? profile.HCY_PUBLIC_SIGNIN_URL!;
export const DB_URL = process.env.HCY_E2E_DB_URL ?? profile.HCY_PUBLIC_SUPABASE_URL!;
export const WEB_ORIGIN = process.env.HCY_E2E_WEB_ORIGIN ?? profile.HCY_PUBLIC_WEB_ORIGIN!;
export const ANON_KEY = profile.HCY_PUBLIC_SUPABASE_ANON_KEY!;
export const CA = readFileSync(profile.HCY_TLS_CERT!);

export interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Record<string, unknown>;
}

export function call(url: string, body: unknown, headers: Record<string, string>): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const req = request(url, { method: 'POST', ca: CA, headers: { 'Content-Type': 'application/json', ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => (text += chunk));
      res.on('end', () => {
        let parsed: Record<string, unknown> = {};
        try {
          parsed = JSON.parse(text) as Record<string, unknown>;
        } catch {
          /* an empty or non-JSON body stays {} */
        }
        resolve({ status: res.statusCode ?? 0, headers: res.headers, body: parsed });
      });
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

export function outboxCode(address: string): string | null {
  const dir = join(process.env.HCY_E2E_DATA_DIR ?? '', 'outbox');
  try {
    const last = readdirSync(dir)
      .filter((n) => n.endsWith(`-verify_email-${address}.txt`))
      .sort()
      .at(-1);
    return last ? (/^Code:\s*(\d+)/m.exec(readFileSync(join(dir, last), 'utf8'))?.[1] ?? null) : null;
  } catch {
    return null;
  }
}
