// Build step that carries the program's dark app icon among the page's files as
// "/assets/appicon-dark-128-<hash>.png", like the files the page imports itself.
import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

export function hcyAppIconPlugin(iconFile: string): Plugin {
  return {
    name: 'hcy-app-icon',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', name: 'appicon-dark-128.png', source: readFileSync(iconFile) });
    },
  };
}
