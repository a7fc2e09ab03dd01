#!/usr/bin/env node
// Publishes a built program as an update: the program folder (<Bundle>/<executable>) packed
// as a gzip-compressed tar, signed with minisign (prehashed), and the update manifest that
// points at it. Writes <out>/manifest.json and <out>/<Bundle>-<version>-<platform>.tar.gz.
//
//   node host/update/publish.mjs --program build/release/host/talmeris --version 1.1.49 \
//     --out build/release/publication --base-url https://localhost:8443/escritorio \
//     --key .local/keys/update.key [--platform linux-x86_64] [--notes "..."]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const options = {
  platform: 'linux-x86_64',
  bundle: 'Talmeris',
  executable: 'talmeris',
  notes: '',
};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const name = argv[i]?.replace(/^--/, '').replace(/-([a-z])/g, (_, c) => c.toUpperCase());
  if (!name || argv[i + 1] === undefined) {
    console.error(`publish: option ${argv[i]} needs a value`);
    process.exit(2);
  }
  options[name] = argv[i + 1];
}
for (const required of ['program', 'version', 'out', 'baseUrl', 'key']) {
  if (!options[required]) {
    console.error(`publish: --${required.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())} is required`);
    process.exit(2);
  }
}
if (!/^\d+\.\d+\.\d+([-+][0-9A-Za-z.-]+)?$/.test(options.version)) {
  console.error(`publish: "${options.version}" is not a semantic version`);
  process.exit(2);
}
if (!options.baseUrl.startsWith('https://')) {
  console.error('publish: the base address must be https');
  process.exit(2);
}

const archiveName = `${options.bundle}-${options.version}-${options.platform}.tar.gz`;
const notes = options.notes || `Talmeris ${options.version}`;
mkdirSync(options.out, { recursive: true });
const stage = mkdtempSync(join(tmpdir(), 'talmeris-publish-'));
try {
  // The program folder exactly as it is installed.
  const folder = join(stage, options.bundle);
  mkdirSync(folder);
  copyFileSync(options.program, join(folder, options.executable));
  chmodSync(join(folder, options.executable), 0o755);
  const archive = join(stage, archiveName);
  execFileSync('tar', ['--sort=name', '--owner=0', '--group=0', '--numeric-owner', '-C', stage, '-czf', archive, options.bundle]);

  const now = new Date();
  const timestamp = Math.floor(now.getTime() / 1000);
  const trusted = `timestamp:${timestamp}\tfile:${archiveName}`;
  execFileSync('minisign', ['-S', '-s', options.key, '-m', archive, '-x', `${archive}.minisig`, '-t', trusted], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const signature = readFileSync(`${archive}.minisig`).toString('base64');

  const manifest = {
    version: options.version,
    notes,
    pub_date: now.toISOString().replace(/\.\d{3}Z$/, 'Z'),
    platforms: {
      [options.platform]: { signature, url: `${options.baseUrl.replace(/\/+$/, '')}/${archiveName}` },
    },
  };
  // Archive first, manifest last: a reader never sees a manifest without its archive.
  copyFileSync(archive, join(options.out, `${archiveName}.tmp`));
  renameSync(join(options.out, `${archiveName}.tmp`), join(options.out, archiveName));
  writeFileSync(join(options.out, 'manifest.json.tmp'), JSON.stringify(manifest, null, 2) + '\n');
  renameSync(join(options.out, 'manifest.json.tmp'), join(options.out, 'manifest.json'));
  console.log(`publish: ${options.version} -> ${join(options.out, archiveName)}`);
} finally {
  rmSync(stage, { recursive: true, force: true });
}
