// The local build profile (.local/profile.env) as a map, for tests that talk to the
// local services.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

export function readProfile(): Record<string, string> {
  return Object.fromEntries(
    readFileSync(`${repoRoot}.local/profile.env`, 'utf8')
      .split('\n')
      .filter((line) => /^[A-Z0-9_]+=/.test(line))
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
  );
}
