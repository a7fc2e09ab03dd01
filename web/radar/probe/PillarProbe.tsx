// What an opened pillar shows: its rest countdown, its sealed card, or its probe. One module
// so that the Radar loads all three together when a pillar is first opened, not at start.
import type { PillarId } from '../pillars';
import { CooldownView, SealedCard } from './PillarGates';
import { ProbeView, type ProbeViewProps } from './ProbeView';

export interface PillarProbeProps extends ProbeViewProps {
  view: 'cooldown' | 'sealed' | 'probe';
  lastCycleTs: number | null;
  scanned: readonly PillarId[];
}

export function PillarProbe({ view, lastCycleTs, scanned, ...probe }: PillarProbeProps) {
  if (view === 'cooldown') return <CooldownView pillar={probe.pillar} lastCycleTs={lastCycleTs} onBack={probe.onBack} />;
  if (view === 'sealed') return <SealedCard pillar={probe.pillar} scanned={scanned} onBack={probe.onBack} />;
  return <ProbeView key={probe.pillar.id} {...probe} />;
}
