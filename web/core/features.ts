// The features of the page, each described by the `feature.tsx` manifest in its own folder
// (found by one glob in web/features.ts). The Radar's tiles and overlays, the shell's views
// and layers and the nav records derive from the manifests, so a new feature touches only
// its own folder. A feature's code and texts load when first shown; the manifest itself is
// in the first chunk and stays small: a key, a label, an icon and where it appears.
import type { ComponentType, JSX } from 'preact';
import type { HcyEventName } from './events';
import { hasPending, type PendingSlot } from './handover';
import { addGroup, type TextGroup, type TextKey } from './i18n';
import { lazy, type Lazy, type TextsImporter, type WokenProps } from './loader';

type Load<P> = () => Promise<ComponentType<P>>;

export interface OverlayProps {
  onClose: () => void;
}

/** The places of the shell and the Radar that a feature can fill, with the props each gets. */
export interface PlaceProps {
  /** The Radar main view, always mounted beneath the other tabs. */
  radar: { page: 'radar' | 'modulos' | 'decodificador'; hideDock: boolean };
  /** The pages of the Radar's dock. */
  'radar:modulos': object;
  'radar:decodificador': object;
  /** The views of the Library and My Core tabs (My Core reduced to one section for "sendero" and "comunidad"). */
  holoteca: object;
  nucleo: { only?: 'ritual' | 'comunidad'; onBack?: () => void };
  /** Sections other features add to My Core's settings, in manifest order. */
  'nucleo:ajustes': object;
  /** Layers the shell keeps mounted (bars, celebrations), drawn in manifest order. */
  layer: WokenProps;
}
export type Place = keyof PlaceProps;

/** What a tile does: open the feature's overlay, go to a shell tab, or turn the Radar's dock. */
export type TileOpens = 'overlay' | { tab: string } | { radarPage: 'modulos' | 'decodificador' };

export interface FeatureManifest {
  /** The wire key: the tile's `data-tile`, the `clave` of `hcy-abrir-acceso`. */
  key: string;
  /** Its name (tile label, dialog label): a key of a group loaded at start or of `entryTexts`. */
  labelKey: TextKey;
  /** The few texts shown before its code loads, such as its tile's label. */
  entryTexts?: TextGroup;
  /** Its line icon on the 24-unit grid, drawn in the current colour. */
  icon?: JSX.Element;
  /** Its shortcut below the Radar. `member`: who may open it ("narrow": signed in on narrow screens only). */
  tile?: {
    order: number;
    opens: TileOpens;
    member: 'always' | 'narrow' | 'never';
    ariaKey?: TextKey;
    badge?: 'unread';
  };
  /** The layer it opens over the Radar. */
  overlay?: Load<OverlayProps>;
  /** The `record_nav_event` sublayer (layer "radar") its overlay records when it opens. */
  navSublayer?: string;
  /** The places it fills. */
  places?: { [K in Place]?: Load<PlaceProps[K]> };
  /** Its texts, loaded with its code. */
  texts?: TextsImporter;
  /** A layer that only listens until one of these events, or a request left in `slot`, needs it: its code loads then. */
  layerWakesOn?: { events: readonly HcyEventName[]; slot?: PendingSlot };
  /** Start-up work for a signed-in member (such as filling its view cache), loaded and run once the page is idle. */
  warmUp?: () => Promise<(memberId: string) => Promise<unknown>>;
}

export function defineFeature(manifest: FeatureManifest): FeatureManifest {
  return manifest;
}

let registry: readonly FeatureManifest[] = [];
const lazies = new Map<string, Lazy<never>>();

/** Installs the manifests (once, at start) and their entry texts. A repeated key is refused. */
export function registerFeatures(manifests: readonly FeatureManifest[]): void {
  const seen = new Set<string>();
  for (const m of manifests) {
    if (seen.has(m.key)) throw new Error(`two features use the key ${m.key}`);
    seen.add(m.key);
    if (m.entryTexts) addGroup(m.entryTexts);
  }
  registry = manifests;
  lazies.clear();
}

export function features(): readonly FeatureManifest[] {
  return registry;
}

export function featureByKey(key: string): FeatureManifest | null {
  return registry.find((m) => m.key === key) ?? null;
}

/** The features with a tile, in tile order. */
export function tileFeatures(): FeatureManifest[] {
  return registry.filter((m) => m.tile).sort((a, b) => a.tile!.order - b.tile!.order);
}

function lazyOf<P>(id: string, m: FeatureManifest, load: Load<P>): Lazy<P> {
  let l = lazies.get(id) as Lazy<P> | undefined;
  if (!l) {
    l = lazy<P>(id, load, m.texts);
    lazies.set(id, l as Lazy<never>);
  }
  return l;
}

/** The overlay of the feature `key`, or null when it has none. */
export function overlayOf(key: string): Lazy<OverlayProps> | null {
  const m = featureByKey(key);
  return m?.overlay ? lazyOf(m.key, m, m.overlay) : null;
}

/** Every feature's view for `place`, in manifest order. */
export function placed<K extends Place>(place: K): Lazy<PlaceProps[K]>[] {
  return registry.flatMap((m) => {
    const load = m.places?.[place] as Load<PlaceProps[K]> | undefined;
    return load ? [lazyOf(`${m.key}@${place}`, m, load)] : [];
  });
}

/** The shell's layers, each with the events that load it when it only listens until then. */
export function placedLayers(): { of: Lazy<WokenProps>; events?: readonly HcyEventName[]; ready?: () => boolean }[] {
  return registry.flatMap((m) => {
    const load = m.places?.layer;
    if (!load) return [];
    const of = lazyOf(`${m.key}@layer`, m, load);
    const wake = m.layerWakesOn;
    if (!wake) return [{ of }];
    const slot = wake.slot;
    return [{ of, events: wake.events, ready: slot ? () => hasPending(slot) : undefined }];
  });
}

/** Runs every feature's start-up work for `memberId`; a failure is only that feature's loss. */
export function warmUpFeatures(memberId: string): Promise<unknown> {
  return Promise.allSettled(registry.flatMap((m) => (m.warmUp ? [m.warmUp().then((run) => run(memberId))] : [])));
}

/** The one view for `place`, or null while no feature fills it. */
export function placeOf<K extends Place>(place: K): Lazy<PlaceProps[K]> | null {
  return placed(place)[0] ?? null;
}
