// The floating tab bar: four visible tabs, the Holoteca submenu, pressing and sliding
// across tabs, and the Núcleo tab's press-and-hold sign-out gesture.
import type { ReadonlySignal } from '@preact/signals';
import type { ComponentType } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../core/i18n';
import { BodyPortal } from '../core/ui/BodyPortal';
import { IconCalibracion, IconDecodificador, IconLibrary, IconCore, IconRadar, IconSalir, Sigil } from './icons';
import { signOutFromTabBar } from './longPressSignout';
import { currentTab, selectTab } from './shellState';
import * as G from './signoutGesture';
import { BAR_TABS, HOLOTECA_SUBS, isShellTab, type BarTab } from './tabs';

/** Movement that turns a press into a slide across tabs. */
export const SLIDE_AFTER_PX = 6;
/** Grace for moving between the Holoteca tab and its submenu. */
export const SUBMENU_CLOSE_MS = 120;
const TARGET_SIZE = 44;
const TARGET_GAP = 12;

const ICONS: Record<BarTab, ComponentType<{ class?: string }>> = {
  radar: IconRadar,
  holoteca: IconLibrary,
  decodificador: IconDecodificador,
  nucleo: IconCore,
};

interface Press {
  pointerId: number;
  startX: number;
  startY: number;
  moved: boolean;
  under: string;
}

interface TargetView {
  x: number;
  y: number;
  over: boolean;
}

function tabAt(x: number, y: number): { el: Element | null; tab: string | null } {
  const el = document.elementFromPoint(x, y);
  const tabEl = el?.closest('[data-hcy-tab]') ?? null;
  return { el, tab: tabEl?.getAttribute('data-hcy-tab') ?? null };
}

function vibrate(ms: number): void {
  try {
    navigator.vibrate?.(ms);
  } catch {
    /* no vibration on this machine */
  }
}

export function TabBar({ signedIn }: { signedIn: ReadonlySignal<boolean> }) {
  const t = useT();
  const tab = currentTab.value;
  const [hover, setHover] = useState<string | null>(null);
  const [submenu, setSubmenu] = useState(false);
  const [target, setTarget] = useState<TargetView | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const press = useRef<Press | null>(null);
  const gesture = useRef<G.GestureState>(G.IDLE);
  const armTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const targetEl = useRef<HTMLDivElement>(null);
  const nucleoEl = useRef<HTMLButtonElement>(null);
  const detach = useRef<(() => void) | null>(null);

  const keepSubmenu = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const openSubmenu = () => {
    keepSubmenu();
    setSubmenu(true);
  };
  const closeSubmenuSoon = () => {
    // While a press that reached the Holoteca is held, its submenu waits for the release.
    if (press.current?.under === 'holoteca') return;
    keepSubmenu();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setSubmenu(false);
    }, SUBMENU_CLOSE_MS);
  };
  const closeSubmenuNow = () => {
    keepSubmenu();
    setSubmenu(false);
  };

  const pick = (sub: string) => {
    closeSubmenuNow();
    selectTab('holoteca', sub, signedIn.value);
  };

  // ---- sign-out gesture -------------------------------------------------------------
  const clearArmTimer = () => {
    if (armTimer.current) clearTimeout(armTimer.current);
    armTimer.current = null;
  };
  const resetGesture = () => {
    clearArmTimer();
    gesture.current = G.IDLE;
    setTarget(null);
  };
  const overTarget = (x: number, y: number): boolean => {
    const g = gesture.current;
    if (g.phase !== 'armed') return false;
    const r = targetEl.current?.getBoundingClientRect();
    if (!r || r.width === 0) return false;
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    // Once over, the grown target keeps the pointer a little further out.
    const reach = (TARGET_SIZE / 2) * (g.over ? 1.18 : 1);
    return Math.hypot(x - cx, y - cy) <= reach;
  };
  const checkArm = () => {
    armTimer.current = null;
    const g = G.tick(gesture.current, Date.now());
    gesture.current = g;
    if (g.phase === 'armed') {
      const r = nucleoEl.current?.getBoundingClientRect();
      if (r) setTarget({ x: r.left + r.width / 2, y: r.bottom + TARGET_GAP + TARGET_SIZE / 2, over: false });
      vibrate(20);
      return;
    }
    const wait = G.msUntilArm(g, Date.now());
    if (wait !== null) armTimer.current = setTimeout(checkArm, Math.max(wait, 1));
  };

  // ---- pressing and sliding ---------------------------------------------------------
  const endPress = () => {
    detach.current?.();
    detach.current = null;
    press.current = null;
  };

  const onMove = (e: PointerEvent) => {
    const p = press.current;
    if (!p || e.pointerId !== p.pointerId) return;
    const g = G.move(gesture.current, { x: e.clientX, y: e.clientY }, overTarget(e.clientX, e.clientY));
    if (gesture.current.phase !== 'idle' && g.phase === 'idle') resetGesture();
    else {
      gesture.current = g;
      if (g.phase === 'armed') setTarget((cur) => (cur && cur.over !== g.over ? { ...cur, over: g.over } : cur));
    }
    if (!p.moved && Math.hypot(e.clientX - p.startX, e.clientY - p.startY) > SLIDE_AFTER_PX) p.moved = true;
    if (!p.moved || gesture.current.phase === 'armed') return;
    const { tab: under } = tabAt(e.clientX, e.clientY);
    if (under && under !== p.under && isShellTab(under)) {
      p.under = under;
      selectTab(under, undefined, signedIn.value);
      if (under === 'holoteca') openSubmenu();
      else closeSubmenuNow();
    }
  };

  const onUp = (e: PointerEvent) => {
    const p = press.current;
    if (!p || e.pointerId !== p.pointerId) return;
    endPress();
    const armed = gesture.current.phase === 'armed';
    const { outcome } = G.release(gesture.current, overTarget(e.clientX, e.clientY));
    resetGesture();
    if (outcome === 'signout') {
      void signOutFromTabBar();
      return;
    }
    const { el, tab: onTab } = tabAt(e.clientX, e.clientY);
    // The submenu was held open for the press; away from it and its tab it now closes.
    if (!el?.closest('.hcy-submenu') && onTab !== 'holoteca') closeSubmenuSoon();
    if (armed || !p.moved) return;
    const entry = el?.closest('[data-hcy-sub]');
    if (entry) {
      pick(entry.getAttribute('data-hcy-sub') ?? '');
      return;
    }
    if (onTab) return;
    const other = el?.closest('button, a, [role="button"], [data-drag-target]');
    if (other instanceof HTMLElement) other.click();
  };

  const onCancel = (e: PointerEvent) => {
    if (press.current && e.pointerId !== press.current.pointerId) return;
    endPress();
    resetGesture();
  };

  const onTabPointerDown = (name: BarTab, e: PointerEvent) => {
    if (e.button !== 0 || press.current) return;
    press.current = { pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, moved: false, under: name };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    detach.current = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
    };
    if (name === 'nucleo') {
      resetGesture();
      gesture.current = G.press(signedIn.value, Date.now(), { x: e.clientX, y: e.clientY });
      if (gesture.current.phase === 'pressed') armTimer.current = setTimeout(checkArm, G.ARM_AFTER_MS);
    }
    selectTab(name, undefined, signedIn.value);
    if (name === 'holoteca') openSubmenu();
  };

  // A pointer press already selected the tab; only keyboard (and scripted) clicks select here.
  const onTabClick = (name: BarTab, e: MouseEvent) => {
    if (e.detail !== 0) return;
    selectTab(name, undefined, signedIn.value);
  };

  const onTabKey = (name: BarTab, e: KeyboardEvent) => {
    if (name !== 'holoteca') return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      openSubmenu();
      requestAnimationFrame(() => (document.querySelector('[data-hcy-sub]') as HTMLElement | null)?.focus());
    } else if (e.key === 'Escape') closeSubmenuNow();
  };

  useEffect(
    () => () => {
      endPress();
      clearArmTimer();
      keepSubmenu();
    },
    [],
  );

  const lit = (name: string) => name === tab || name === hover || (name === 'holoteca' && submenu);

  return (
    <>
      <nav class="hcy-tabbar" data-hcy-tabbar="" onContextMenu={(e) => press.current && e.preventDefault()}>
        <div class="hcy-tabbar-mark" aria-hidden="true">
          <Sigil size={30} />
          <span class="hcy-tabbar-word">{t('llegada.wordmark')}</span>
        </div>
        <div class="hcy-tabbar-tabs">
          {BAR_TABS.map((name) => {
            const Icon = ICONS[name];
            const withSub = name === 'holoteca';
            return (
              <div class="hcy-tab-slot" key={name}>
                <button
                  type="button"
                  ref={name === 'nucleo' ? nucleoEl : undefined}
                  class={`hcy-tab${lit(name) ? ' is-lit' : ''}${name === tab ? ' is-current' : ''}`}
                  data-hcy-tab={name}
                  aria-current={name === tab ? 'page' : undefined}
                  aria-haspopup={withSub ? 'menu' : undefined}
                  aria-expanded={withSub ? submenu : undefined}
                  onPointerDown={(e) => onTabPointerDown(name, e)}
                  onClick={(e) => onTabClick(name, e)}
                  onKeyDown={(e) => onTabKey(name, e)}
                  onPointerEnter={() => {
                    setHover(name);
                    if (withSub) openSubmenu();
                  }}
                  onPointerLeave={() => {
                    setHover((h) => (h === name ? null : h));
                    if (withSub) closeSubmenuSoon();
                  }}
                >
                  <Icon class="hcy-tab-icon" />
                  <span class="hcy-tab-label">{t(`nav.${name}`)}</span>
                  <span class="hcy-tab-glow" aria-hidden="true" />
                </button>
                {withSub && submenu && (
                  <div
                    class="hcy-submenu"
                    role="menu"
                    onPointerEnter={keepSubmenu}
                    onPointerLeave={closeSubmenuSoon}
                    onKeyDown={(e) => {
                      if (e.key === 'Escape') closeSubmenuNow();
                    }}
                    onFocusOut={(e) => {
                      const next = e.relatedTarget as Node | null;
                      if (!next || !(e.currentTarget as HTMLElement).contains(next)) closeSubmenuSoon();
                    }}
                  >
                    {HOLOTECA_SUBS.map((sub, i) => (
                      <button
                        type="button"
                        role="menuitem"
                        class="hcy-submenu-item"
                        data-hcy-sub={sub}
                        key={sub}
                        style={{ animationDelay: `${i * 22}ms` }}
                        onClick={() => pick(sub)}
                      >
                        <span class="hcy-submenu-dot" aria-hidden="true" />
                        {t(`shell.nav.sub.${sub}`)}
                      </button>
                    ))}
                  </div>
                )}
              </div>
            );
          })}
          {tab === 'modulos' && (
            <div class="hcy-tab-slot">
              <span class="hcy-tab is-lit is-current hcy-tab-context" aria-current="page">
                <IconCalibracion class="hcy-tab-icon" />
                <span class="hcy-tab-label">{t('shell.nav.calibracion')}</span>
                <span class="hcy-tab-glow" aria-hidden="true" />
              </span>
            </div>
          )}
        </div>
        <div class="hcy-tabbar-end" aria-hidden="true" />
      </nav>
      {target && (
        <BodyPortal>
          <div
            ref={targetEl}
            class={`hcy-signout-target${target.over ? ' is-over' : ''}`}
            role="button"
            aria-label={t('shell.nav.logoutAria')}
            data-hcy-signout=""
            style={{ left: `${target.x - TARGET_SIZE / 2}px`, top: `${target.y - TARGET_SIZE / 2}px` }}
          >
            <IconSalir class="hcy-signout-icon" />
          </div>
        </BodyPortal>
      )}
    </>
  );
}
