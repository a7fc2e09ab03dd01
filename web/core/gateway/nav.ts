// Navigation record: each (layer, sublayer) pair is sent at most once per page load.
import { gateway } from './client';

export type NavPlatform = 'web-escritorio' | 'web-movil';

const sent = new Set<string>();

export function navPlatform(userAgent: string, width: number): NavPlatform {
  const phone = /iPhone|iPod/i.test(userAgent) || /Android.*Mobile/i.test(userAgent);
  const tablet = !phone && (/iPad|Tablet/i.test(userAgent) || /Android/i.test(userAgent));
  if (phone || (tablet && width < 1024) || width < 768) return 'web-movil';
  return 'web-escritorio';
}

function currentPlatform(): NavPlatform {
  try {
    return navPlatform(navigator.userAgent || '', window.innerWidth || 1024);
  } catch {
    return 'web-escritorio';
  }
}

export function recordNav(layer: string, sublayer?: string | null): void {
  const id = `${layer}\u0000${sublayer ?? ''}`;
  if (sent.has(id)) return;
  sent.add(id);
  void gateway
    .action('record_nav_event', {
      p_layer: layer,
      p_sublayer: sublayer ?? null,
      p_platform: currentPlatform(),
    })
    .catch(() => null);
}

export function _resetNav(): void {
  sent.clear();
}
