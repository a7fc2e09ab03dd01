// Build step that carries the update manifest as published among the page's files
// ("/escritorio/manifest.json"). A build folder publishes its program after linking it
// (host/update/publish.mjs writes <build>/publication/manifest.json with the signed
// archive beside it); an archive cannot hold its own signature, so the page carries the
// folder's latest publication. Before a folder has published anything, the manifest names
// the folder's version with no platform archive yet.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

export interface PublishedManifest {
  version: string;
  notes: string;
  pub_date: string;
  platforms: Record<string, { signature: string; url: string }>;
}

function readJson(file: string): unknown {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

function isManifest(value: unknown): value is PublishedManifest {
  const m = value as PublishedManifest | null;
  return (
    !!m &&
    typeof m.version === 'string' &&
    typeof m.notes === 'string' &&
    typeof m.pub_date === 'string' &&
    !!m.platforms &&
    typeof m.platforms === 'object' &&
    Object.values(m.platforms).every((p) => typeof p?.signature === 'string' && typeof p?.url === 'string')
  );
}

/** The version a CMake build folder makes (its TALMERIS_VERSION), if `folder` is one. */
export function buildFolderVersion(folder: string): string | null {
  try {
    const cache = readFileSync(join(folder, 'CMakeCache.txt'), 'utf8');
    return /^TALMERIS_VERSION:STRING=(.+)$/m.exec(cache)?.[1]?.trim() ?? null;
  } catch {
    return null;
  }
}

/** The manifest for a page written to `outDir` (a build folder's web/ folder). */
export function manifestFor(outDir: string, fallbackVersion: string, now = new Date()): PublishedManifest {
  const folder = dirname(outDir);
  const version = buildFolderVersion(folder) ?? fallbackVersion;
  const publication = join(folder, 'publication', 'manifest.json');
  const published = existsSync(publication) ? readJson(publication) : null;
  if (isManifest(published) && published.version === version) return published;
  return {
    version,
    notes: `Talmeris ${version}`,
    pub_date: now.toISOString().replace(/\.\d{3}Z$/, 'Z'),
    platforms: {},
  };
}

/** The page's version outside a build folder: the package's. */
function packageVersion(root: string): string {
  const pkg = readJson(join(root, '..', 'package.json')) as { version?: unknown } | null;
  return typeof pkg?.version === 'string' ? pkg.version : '0.0.0';
}

export function hcyUpdateManifestPlugin(): Plugin {
  let outDir = '';
  let root = '';
  return {
    name: 'hcy-update-manifest',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir;
      root = config.root;
    },
    generateBundle() {
      const manifest = manifestFor(outDir, packageVersion(root));
      this.emitFile({
        type: 'asset',
        fileName: 'escritorio/manifest.json',
        source: JSON.stringify(manifest, null, 2) + '\n',
      });
    },
  };
}
