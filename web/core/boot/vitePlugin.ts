// Build step that puts the frame watchdog inline in the page head, as the first script of
// the page: the animation engine takes its frame-request function once when it loads, so
// the wrapper must be in place before any module runs.
import type { Plugin } from 'vite';
import { installFrameWatchdog } from './frameWatchdog';

const MARKER = '<!-- hcy:frame-watchdog -->';

/** The inline script text: the watchdog function applied to the page's window. */
export function watchdogScript(): string {
  return `(${installFrameWatchdog.toString()})(window);`;
}

export function hcyBootPlugin(): Plugin {
  return {
    name: 'hcy-boot',
    transformIndexHtml: {
      order: 'pre',
      handler(html, ctx) {
        if (html.includes(MARKER)) return html.replace(MARKER, `<script>${watchdogScript()}</script>`);
        // The application page must carry the watchdog; other pages are left alone.
        if (ctx.path === '/index.html') throw new Error(`index.html lacks the marker ${MARKER}`);
        return html;
      },
    },
  };
}
