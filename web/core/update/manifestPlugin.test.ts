// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { manifestFor } from './manifestPlugin';

let folder = '';
const published = {
  version: '1.1.50',
  notes: 'Talmeris 1.1.50',
  pub_date: '2026-12-15T12:00:00Z',
  platforms: {
    'linux-x86_64': {
      signature: 'c2ln',
      url: 'https://localhost:8443/escritorio/Talmeris-1.1.50-linux-x86_64.tar.gz',
    },
  },
};

beforeEach(() => {
  folder = mkdtempSync(join(tmpdir(), 'hcy-manifest-'));
  mkdirSync(join(folder, 'publication'));
});
afterEach(() => rmSync(folder, { recursive: true, force: true }));

describe('the update manifest carried by the page', () => {
  it("is the build folder's publication of its own version", () => {
    writeFileSync(join(folder, 'CMakeCache.txt'), 'X:BOOL=ON\nTALMERIS_VERSION:STRING=1.1.50\n');
    writeFileSync(join(folder, 'publication', 'manifest.json'), JSON.stringify(published));
    expect(manifestFor(join(folder, 'web'), '1.1.49')).toEqual(published);
  });

  it('names the version without an archive before anything is published', () => {
    writeFileSync(join(folder, 'CMakeCache.txt'), 'TALMERIS_VERSION:STRING=1.1.50\n');
    const m = manifestFor(join(folder, 'web'), '1.1.49', new Date('2026-12-15T12:00:00.123Z'));
    expect(m).toEqual({
      version: '1.1.50',
      notes: 'Talmeris 1.1.50',
      pub_date: '2026-12-15T12:00:00Z',
      platforms: {},
    });
  });

  it('ignores a publication of another version or a damaged one', () => {
    writeFileSync(join(folder, 'publication', 'manifest.json'), JSON.stringify(published));
    expect(manifestFor(join(folder, 'web'), '1.1.49').version).toBe('1.1.49');
    writeFileSync(join(folder, 'CMakeCache.txt'), 'TALMERIS_VERSION:STRING=1.1.50\n');
    writeFileSync(join(folder, 'publication', 'manifest.json'), '{"version":"1.1.50"');
    expect(manifestFor(join(folder, 'web'), '1.1.49').platforms).toEqual({});
  });
});
