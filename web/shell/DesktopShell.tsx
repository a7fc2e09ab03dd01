// The frame of the wide layout: the sky, the views of the current tab (the Radar main
// view always mounted beneath), and the always-mounted layers in drawing order.
import '../core/ui/styles.css';
import './shell.css';
import { computed, effect } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { emit, on } from '../core/events';
import { markSignInAnswered } from '../core/auth/openSignIn';
import { authState } from '../core/auth/provider';
import { placedLayers, placeOf, warmUpFeatures } from '../core/features';
import { whenIdle } from '../core/idle';
import { lazy, useLazy, WakeLayer, type Lazy, type Woken, type WokenProps } from '../core/loader';
import { handlePlayPauseKey } from './audiobookKey';
import { MirrorButton } from './MirrorButton';
import { ArrivalSeal } from './seal/ArrivalSeal';
import { currentTab, gotoTab, restoreTab } from './shellState';
import { signedIn } from './signedIn';
import { StarField } from './StarField';
import { TabBar } from './TabBar';
import { coreSectionFor, radarPageFor, type ShellTab } from './tabs';
import { UpdatePill } from './update/UpdatePill';
import { useLightTheme } from './useLightTheme';

// The sign-in window loads, with its texts, on the first request for it.
const SIGN_IN_WINDOW = lazy(
  'acceso',
  () => import('./auth/AuthModal').then((m) => m.AuthModal),
  () => import('./auth/texts'),
);
const SIGN_IN_EVENTS = ['hcy-open-auth-modal', 'hcy-request-auth-gate'] as const;

/** The request is answered at once, so the sign-in service does not open its own window meanwhile. */
function answerSignIn({ name }: Woken): void {
  if (name === 'hcy-open-auth-modal') markSignInAnswered();
}

function backToRadar(): void {
  gotoTab({ tab: 'radar' });
}

function RadarLayer({ tab }: { tab: ShellTab }) {
  const Radar = useLazy(placeOf('radar'));
  const page = radarPageFor(tab);
  const hidden = page === null;
  return (
    <div
      class={`hcy-view hcy-view-radar${hidden ? ' is-hidden' : ''}`}
      data-hcy-view="radar"
      aria-hidden={hidden ? 'true' : undefined}
      // Hidden under another tab: not drawn, not clickable, not reachable by keyboard or assistive technology.
      {...(hidden ? { inert: true } : {})}
    >
      {Radar && <Radar page={page ?? 'radar'} hideDock />}
    </div>
  );
}

function LibraryLayer() {
  const Holoteca = useLazy(placeOf('holoteca'));
  return (
    <div class="hcy-view" data-hcy-view="holoteca">
      {Holoteca && <Holoteca />}
    </div>
  );
}

function CoreLayer({ tab }: { tab: ShellTab }) {
  const Nucleo = useLazy(placeOf('nucleo'));
  const only = coreSectionFor(tab);
  return (
    <div class="hcy-view" data-hcy-view={tab}>
      {Nucleo && (only ? <Nucleo only={only} onBack={backToRadar} /> : <Nucleo />)}
    </div>
  );
}

const memberId = computed(() => authState.value.userId);

function MountedLayer({ of }: { of: Lazy<WokenProps> }) {
  const Layer = useLazy(of);
  return Layer ? <Layer /> : null;
}

export function DesktopShell() {
  const tab = currentTab.value;
  const member = signedIn();
  const light = useLightTheme();
  const [mirrorOpen, setMirrorOpen] = useState(false);
  const [raised, setRaised] = useState(false);
  const [audioBarOff, setAudioBarOff] = useState(false);

  useEffect(() => {
    restoreTab();
    const offs = [
      on('hcy-goto-tab', gotoTab),
      on('hcy-espejo-abierto', () => setMirrorOpen(true)),
      on('hcy-espejo-cerrado', () => setMirrorOpen(false)),
      on('hcy-sigilo-encima', (d) => setRaised(!!d?.on)),
      on('hcy-audiobar-off', () => setAudioBarOff(true)),
      on('hcy-audiobar-on', () => setAudioBarOff(false)),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  // Features fill their caches for the member who signs in, once the page has painted.
  useEffect(
    () =>
      effect(() => {
        const id = memberId.value;
        return id ? whenIdle(() => void warmUpFeatures(id)) : undefined;
      }),
    [],
  );

  // Counts and badges may have moved while the window was out of sight.
  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState === 'visible') emit('hcy-home-refresh');
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      handlePlayPauseKey(e, audioBarOff);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [audioBarOff]);

  const overRadar =
    tab === 'holoteca' ? (
      <LibraryLayer />
    ) : coreSectionFor(tab) !== null || tab === 'nucleo' ? (
      <CoreLayer key={tab} tab={tab} />
    ) : null;

  return (
    <div class={`hcy-shell${light ? ' is-light' : ' is-dark'}`} data-hcy-shell="" data-hcy-tab-current={tab}>
      {/* Two slots: one child changing type would let the views' div be matched in its place and remounted. */}
      {light && <div class="hcy-aura" aria-hidden="true" />}
      {!light && <StarField />}
      <div class="hcy-views">
        <RadarLayer tab={tab} />
        {overRadar}
      </div>
      <TabBar signedIn={member} />
      <MirrorButton mirrorOpen={mirrorOpen} raised={raised} />
      {radarPageFor(tab) === 'radar' && <UpdatePill />}
      <WakeLayer of={SIGN_IN_WINDOW} events={SIGN_IN_EVENTS} onWake={answerSignIn} />
      {placedLayers().map(({ of, events, ready }) =>
        events ? (
          <WakeLayer key={of.name} of={of} events={events} ready={ready} />
        ) : (
          <MountedLayer key={of.name} of={of} />
        ),
      )}
      <ArrivalSeal />
    </div>
  );
}

export default DesktopShell;
