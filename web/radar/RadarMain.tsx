// The Radar main view: the hexagon of the six pillars with its insight panel and shortcuts,
// the probes opened from its nodes, the trajectory, and the pages of its dock.
import './radar.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { record } from '../core/blackbox';
import { emit, on } from '../core/events';
import { featureByKey, overlayOf, placeOf, type FeatureManifest } from '../core/features';
import { gateway } from '../core/gateway/client';
import { useHomeState } from '../core/gateway/homeState';
import { recordNav } from '../core/gateway/nav';
import { getLang, useT } from '../core/i18n';
import { lazy, LazyLayer, useLazy } from '../core/loader';
import { sleep } from '../core/sleep';
import { lsGet } from '../core/storage';
import { useEscape } from '../core/ui/escape';
import { Sheet } from '../core/ui/Sheet';
import { parseBank, questionCount } from './bank';
import { breathVars } from './breath';
import { pendingCeremony, presentPendingCeremony } from './ceremony';
import { LAST_UID_KEY, cooldownRemainingMs, isFieldReady } from './cycle';
import { cue, isNarrow } from './feedback';
import { getLightIndex, useLightIndex } from './lightIndex';
import { PILLARS, pillarById, type PillarId } from './pillars';
import { radarController } from './radarState';
import { cycleIndex, runningIndex } from './scores';
import { answeredCount, readProbeProgressLocal } from './probeProgress';
import { isCovered, useCovered } from './useCovered';
import { useMember } from './useMember';
import { AccessTiles, tileNeedsMember } from './view/AccessTiles';
import { CountdownPill, FieldReadyBand } from './view/CountdownPill';
import { Hexagon, type Partial } from './view/Hexagon';
import { InsightPanel } from './view/InsightPanel';
import { RadarDock, pageFromHash, stepDock, type DockPage } from './view/RadarDock';
import { CeremonyHost } from './ceremony/CeremonyHost';
import { FieldReadyNotice } from './fieldReady/FieldReadyNotice';
import { ZeroNodeHost } from './zeroNode/ZeroNodeHost';

export interface RadarMainProps {
  page: 'radar' | 'modulos' | 'decodificador';
  hideDock?: boolean;
}

const TERMS_KEY = 'hcy_terms_accepted';
const HINT_DELAY_MS = 1200;
const AUTH_MODAL_DELAY_MS = 260;
const ACCESS_AFTER_COVER_MS = 140;

const radar = radarController();
// The probe and its gates load when a pillar is first opened; a pointer over the hexagon or a
// focused node fetches them ahead, so the opening looks as quick as before.
const PILLAR_PROBE = lazy('sonda', () => import('./probe/PillarProbe').then((m) => m.PillarProbe));
const preloadProbe = (): void => void PILLAR_PROBE.load().catch(() => undefined);
// The trajectory chart loads with the dock page that draws it, like the other dock pages.
const TRAJECTORY_CHART = lazy('trayectoria-grafico', () =>
  import('./trajectory/TrajectoryChart').then((m) => m.TrajectoryChart),
);
const backend = gateway.configured ? gateway : null;
// Whether any light index was known when the page started (the first-touch hint depends on it).
const indexKnownAtStart = getLightIndex() !== null;

export function RadarMain({ page, hideDock = false }: RadarMainProps) {
  const t = useT();
  const member = useMember();
  const memberId = member.id;
  const signedIn = memberId !== null;
  const narrow = isNarrow();
  const rootRef = useRef<HTMLDivElement>(null);

  const [dockPage, setDockPage] = useState<DockPage>(page);
  const [probe, setProbe] = useState<PillarId | null>(null);
  // What the opened pillar shows, decided when it opens: a cycle sealed while its probe is
  // still processing must not swap the probe for the rest view.
  const [probeView, setProbeView] = useState<'cooldown' | 'sealed' | 'probe'>('probe');
  const [procBusy, setProcBusy] = useState(false);
  // The key of the feature whose overlay is open.
  const [overlay, setOverlay] = useState<string | null>(null);
  const [gate, setGate] = useState<{ context: string } | null>(null);
  const [now, setNow] = useState(Date.now());
  const [hintReady, setHintReady] = useState(false);
  const [termsAccepted, setTermsAccepted] = useState(() => lsGet(TERMS_KEY) === '1');
  const scoresArrived = useRef(false);

  const scores = radar.scores.value;
  const scanned = radar.scanned.value;
  const lastCycleTs = radar.lastCycleTs.value;
  const loaded = radar.loaded.value;
  const remaining = cooldownRemainingMs(lastCycleTs, now);
  const cooldown = remaining > 0;
  const cIndex = cycleIndex(scores);
  const rIndex = runningIndex(scores);
  const fieldReady = isFieldReady(scanned, radar.lastCompleteTs.value, now);
  const light = useLightIndex();
  const home = useHomeState(memberId);
  const unread = typeof home?.unread === 'number' ? home.unread : 0;
  if (rIndex !== null) scoresArrived.current = true;

  // ---- page from the shell and the address -------------------------------------------
  useEffect(() => setDockPage(page), [page]);

  const covered = (): boolean => isCovered(rootRef.current);
  const hidden = useCovered(rootRef);

  function navigate(next: DockPage): void {
    if (next === dockPage) return;
    if (hideDock && next !== 'recalibracion') emit('hcy-goto-tab', { tab: next });
    setDockPage(next);
  }

  useEffect(() => {
    const fromHash = () => {
      try {
        const next = pageFromHash(window.location.hash);
        if (next !== 'radar' || window.location.hash) navigate(next);
      } catch {
        /* no address to read */
      }
    };
    fromHash();
    const offNav = on('hcy-navigate', fromHash);
    window.addEventListener('hashchange', fromHash);
    return () => {
      offNav();
      window.removeEventListener('hashchange', fromHash);
    };
  }, []);

  // ---- loading ----------------------------------------------------------------------
  useEffect(() => {
    void radar.loadBank();
    // Calibration's library and progress follow the member from the Radar's start, so its
    // page opens on them; its code loads after the first screen.
    void import('./calibration/store').then((m) => m.startCalibrationData());
  }, []);

  useEffect(() => {
    if (!member.known) {
      // Until the sign-in service answers, show what the last member left on this device.
      const last = lsGet(LAST_UID_KEY);
      if (last) radar.showCache(last);
      return;
    }
    void radar.loadWithRetries(memberId, member.knownAtStart, sleep);
  }, [member.known, memberId]);

  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState === 'visible' && member.known) void radar.load(memberId);
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, [member.known, memberId]);

  useEffect(() => on('hcy-signout-complete', () => radar.signOutReset()), []);

  // The countdown re-renders every second while a cycle rests.
  useEffect(() => {
    if (!cooldown && !lastCycleTs && !radar.lastCompleteTs.value) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [cooldown, lastCycleTs]);

  // ---- first-touch hint ----------------------------------------------------------------
  useEffect(() => on('hcy-terms-accepted', () => setTermsAccepted(true)), []);
  useEffect(() => {
    if (!loaded) return;
    const timer = setTimeout(() => setHintReady(true), HINT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loaded]);
  const showTouchHint =
    hintReady &&
    cIndex === null &&
    rIndex === null &&
    !indexKnownAtStart &&
    !scoresArrived.current &&
    termsAccepted;

  // ---- probe bank and partial progress -------------------------------------------------
  const lang = getLang();
  const bank = useMemo(() => parseBank(radar.bankRows.value, lang), [radar.bankRows.value, lang]);
  const progressVersion = radar.progressVersion.value;
  const partial = useMemo(() => {
    const out = {} as Record<PillarId, Partial | null>;
    for (const p of PILLARS) {
      const total = questionCount(p, bank);
      const prog = memberId && total > 0 ? readProbeProgressLocal(memberId, p.probeKey) : null;
      out[p.id] = prog ? { done: answeredCount(prog, total), total } : null;
    }
    return out;
  }, [bank, memberId, progressVersion, probe, lang]);

  // ---- sign-in prompt -------------------------------------------------------------------
  function askForMember(context: string): void {
    if (signedIn) return;
    if (narrow) setGate({ context });
    else emit('hcy-open-auth-modal', { view: 'login' });
  }
  useEffect(
    () => on('hcy-request-auth-gate', (d) => askForMember(d?.context ?? 'general')),
    [signedIn, narrow],
  );
  useEffect(() => {
    if (signedIn) setGate(null);
  }, [signedIn]);

  // ---- opening pillars ------------------------------------------------------------------
  function openPillar(id: PillarId): void {
    if (!loaded || probe) return;
    radar.beforeOpen();
    const resting = cooldownRemainingMs(radar.lastCycleTs.value, Date.now()) > 0;
    setProbeView(resting ? 'cooldown' : radar.scanned.value.includes(id) ? 'sealed' : 'probe');
    cue('avance');
    flyGhost(rootRef.current, id);
    setProbe(id);
  }

  function closeProbe(): void {
    setProbe(null);
    setProcBusy(false);
    radar.progressVersion.value += 1;
  }

  // ---- overlays and shortcuts ------------------------------------------------------------
  /** What a feature's tile does, after the sign-in prompt where it needs a member. */
  function activate(feature: FeatureManifest): void {
    const opens = feature.tile?.opens;
    if (!opens) return;
    if (tileNeedsMember(feature, narrow) && !signedIn) {
      askForMember('general');
      return;
    }
    if (opens === 'overlay') {
      setOverlay(feature.key);
      return;
    }
    setOverlay(null);
    if ('tab' in opens) emit('hcy-goto-tab', { tab: opens.tab });
    else navigate(opens.radarPage);
  }

  function openTile(feature: FeatureManifest): void {
    cue('toque');
    activate(feature);
  }

  useEffect(
    () =>
      on('hcy-abrir-acceso', (d) => {
        const feature = d?.clave ? featureByKey(d.clave) : null;
        if (!feature?.tile) return;
        if (!covered()) {
          activate(feature);
          return;
        }
        emit('hcy-goto-tab', { tab: 'radar' });
        const started = Date.now();
        const wait = () => {
          if (!covered()) setTimeout(() => activate(feature), ACCESS_AFTER_COVER_MS);
          else if (Date.now() - started < 3000) requestAnimationFrame(wait);
        };
        requestAnimationFrame(wait);
      }),
    [signedIn, dockPage],
  );

  // The Mirror button asks for the Mirror, which opens over this view (brought into sight first).
  useEffect(
    () =>
      on('hcy-open-oraculo', () => {
        if (!featureByKey('espejo')?.overlay) return;
        if (covered()) emit('hcy-goto-tab', { tab: 'radar' });
        setOverlay('espejo');
      }),
    [],
  );

  // An opened overlay is recorded once per page load under its feature's sublayer.
  useEffect(() => {
    const sublayer = overlay ? featureByKey(overlay)?.navSublayer : null;
    if (sublayer && memberId) recordNav('radar', sublayer);
  }, [overlay]);

  // "Go back": the open overlay first, then an open probe.
  useEffect(
    () =>
      on('hcy-atras', (d) => {
        if (covered()) return;
        if (overlay) setOverlay(null);
        else if (probe && !procBusy) closeProbe();
        else return;
        if (d) d.atendido = true;
      }),
    [overlay, probe, procBusy],
  );

  // The Radar tab pressed again returns the Radar to its main page.
  useEffect(
    () =>
      on('hcy-tab-tapped', (d) => {
        if (d?.tab !== 'radar' || procBusy) return;
        setOverlay(null);
        if (probe) closeProbe();
        navigate('radar');
      }),
    [procBusy, probe, dockPage],
  );

  // Escape: the innermost thing first (the shared stack gives the newest layer the key).
  useEscape(() => navigate('radar'), dockPage !== 'radar' && !probe && !overlay);
  useEscape(() => closeProbe(), probe !== null && !procBusy);

  // Left and right arrows walk the dock, except over a probe, a prompt or processing.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      if (probe || gate || procBusy || overlay || covered()) return;
      const target = e.target as HTMLElement | null;
      if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      e.preventDefault();
      navigate(stepDock(dockPage, e.key === 'ArrowRight' ? 1 : -1, narrow));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [probe, gate, procBusy, overlay, dockPage, narrow]);

  // The ceremony of a sealed cycle waits for the main view, in sight, with no probe open.
  const ceremonyWaiting = pendingCeremony.value !== null;
  useEffect(() => {
    if (ceremonyWaiting && dockPage === 'radar' && !probe && !hidden) presentPendingCeremony();
  }, [ceremonyWaiting, dockPage, probe, hidden]);

  // ---- drawing ---------------------------------------------------------------------------
  const Calibration = useLazy(dockPage === 'modulos' ? placeOf('radar:modulos') : null);
  const Decoder = useLazy(dockPage === 'decodificador' ? placeOf('radar:decodificador') : null);
  const Trajectory = useLazy(dockPage === 'recalibracion' ? TRAJECTORY_CHART : null);
  const overlayView = overlay ? overlayOf(overlay) : null;

  const probePillar = probe ? pillarById(probe) : null;
  const Probe = useLazy(probePillar ? PILLAR_PROBE : null);

  return (
    <div
      ref={rootRef}
      class={`hcy-radar rd-page--${dockPage}${probe ? ' has-probe' : ''}`}
      style={breathVars(light)}
      data-testid="radar-main"
      data-loaded={loaded ? '1' : '0'}
      data-member={memberId ? '1' : '0'}
      data-ceremonia-pendiente={ceremonyWaiting ? '1' : '0'}
    >
      <div class="rd-aura" aria-hidden="true" />

      {dockPage === 'radar' && (
        <main class="rd-home" aria-hidden={probe ? 'true' : undefined}>
          <div class="rd-stage">
            <div class="rd-hex-wrap" onPointerEnter={preloadProbe} onFocusCapture={preloadProbe}>
              <div class="rd-above">
                {cooldown ? (
                  <CountdownPill remainingMs={remaining} />
                ) : fieldReady ? (
                  <FieldReadyBand />
                ) : null}
              </div>
              <Hexagon
                scores={scores}
                scanned={scanned}
                cooldown={cooldown}
                partial={partial}
                fieldReady={fieldReady && !cooldown}
                cycleIndex={cIndex}
                ignition={radar.ignition.value}
                resonanceKey={radar.resonanceKey.value}
                narrow={narrow}
                interactive={!probe && !overlay}
                onNodeClick={openPillar}
              />
              <div class="rd-hint" aria-live="polite">
                {cIndex === null && rIndex !== null && (
                  <span class="rd-hint__text" data-testid="rd-hint-pilares">
                    {t('radar.hint.pilares', { n: countScores(scores) })}
                  </span>
                )}
                {showTouchHint && (
                  <span class="rd-hint__text rd-hint__text--touch" data-testid="rd-hint-toca">
                    {t('radar.hint.tocaNodo')}
                  </span>
                )}
              </div>
            </div>
            {!narrow && <InsightPanel scores={scores} runningIndex={rIndex} cooldownMs={remaining} />}
          </div>
          <AccessTiles unread={unread} onOpen={openTile} />
        </main>
      )}

      {dockPage === 'recalibracion' && (
        <main class="rd-subpage rd-subpage--tray">
          {Trajectory && <Trajectory history={radar.history.value} scores={scores} />}
        </main>
      )}
      {dockPage === 'modulos' && <main class="rd-subpage">{Calibration && <Calibration />}</main>}
      {dockPage === 'decodificador' && <main class="rd-subpage">{Decoder && <Decoder />}</main>}

      {probePillar && (
        <div class="rd-probe-layer" role="dialog" aria-modal="true" aria-label={t(probePillar.labelKey)}>
          {Probe && (
            <Probe
              view={probeView}
              lastCycleTs={lastCycleTs}
              scanned={scanned}
              pillar={probePillar}
              bank={bank}
              lang={lang}
              memberId={memberId}
              backend={backend}
              signedIn={signedIn}
              onSealed={(score) => radar.sealPillar(probePillar.id, score)}
              onProcChange={setProcBusy}
              onComplete={() => closeProbe()}
              onBack={closeProbe}
            />
          )}
        </div>
      )}

      {overlayView && <LazyLayer of={overlayView} onClose={() => setOverlay(null)} />}

      {!hideDock && <RadarDock page={dockPage} narrow={narrow} onSelect={navigate} />}
      <CeremonyHost />
      <ZeroNodeHost enabled={dockPage === 'radar'} covered={covered} />
      <FieldReadyNotice
        memberId={memberId}
        ready={fieldReady}
        lastCycleTs={radar.lastCompleteTs.value}
        onScan={() => {
          emit('hcy-goto-tab', { tab: 'radar' });
          navigate('radar');
        }}
      />

      {gate && (
        <Sheet onClose={() => setGate(null)} label={t('esc.gate.titulo')}>
          <div class="rd-gatesheet">
            <h2>{t('esc.gate.titulo')}</h2>
            <p>{gate.context === 'sonda' ? t('esc.gate.body.default') : t('esc.gate.body.general')}</p>
            <button type="button" class="rd-btn rd-btn--primary" onClick={() => openAuth('login')}>
              {t('esc.gate.iniciarSesion')}
            </button>
            <button type="button" class="rd-btn rd-btn--ghost" onClick={() => openAuth('register')}>
              {t('esc.gate.activarNodo')}
            </button>
            <button type="button" class="rd-btn rd-btn--link" onClick={() => setGate(null)}>
              {t('esc.gate.seguirExplorando')}
            </button>
          </div>
        </Sheet>
      )}
    </div>
  );

  function openAuth(view: 'login' | 'register'): void {
    setGate(null);
    setTimeout(() => emit('hcy-open-auth-modal', { view }), AUTH_MODAL_DELAY_MS);
  }
}

function countScores(s: Record<PillarId, number | null>): number {
  return PILLARS.filter((p) => s[p.id] !== null).length;
}

/** A ghost of the node flies to the probe's title as the probe opens. */
function flyGhost(root: HTMLElement | null, id: PillarId): void {
  try {
    const node = root?.querySelector(`.rd-node[data-pillar="${id}"] .rd-node__disc`);
    if (!node || typeof (node as Element).getBoundingClientRect !== 'function') return;
    const from = node.getBoundingClientRect();
    const ghost = document.createElement('div');
    ghost.className = 'rd-ghost';
    ghost.style.left = `${from.left}px`;
    ghost.style.top = `${from.top}px`;
    ghost.style.width = `${from.width}px`;
    ghost.style.height = `${from.height}px`;
    document.body.appendChild(ghost);
    const toX = window.innerWidth / 2 - (from.left + from.width / 2);
    const toY = 150 - (from.top + from.height / 2);
    const anim = ghost.animate?.(
      [
        { transform: 'translate(0, 0) scale(1)', opacity: 0.95 },
        { transform: `translate(${toX}px, ${toY}px) scale(0.6)`, opacity: 0 },
      ],
      { duration: 520, easing: 'cubic-bezier(0.22, 1, 0.36, 1)' },
    );
    const done = () => ghost.remove();
    if (anim) anim.onfinish = done;
    setTimeout(done, 700);
  } catch (err) {
    record('radar:ghost', String(err));
  }
}

export default RadarMain;
