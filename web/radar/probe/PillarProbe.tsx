// What an opened pillar shows: its rest countdown, its sealed card, or its probe. One module
// so that the Radar loads all three together when a pillar is first opened, not at start.
// The built-in question texts come along here too: the first screen only counts them.
import type { Lang, ProbeBank } from '../bank';
import { questionsFor } from '../builtinQuestions';
import type { PillarId } from '../pillars';
import { CooldownView, SealedCard } from './PillarGates';
import { ProbeView, type ProbeViewProps } from './ProbeView';

export interface PillarProbeProps extends Omit<ProbeViewProps, 'questions'> {
  view: 'cooldown' | 'sealed' | 'probe';
  bank: ProbeBank;
  lang: Lang;
  lastCycleTs: number | null;
  scanned: readonly PillarId[];
}

export function PillarProbe({ view, lastCycleTs, scanned, bank, lang, ...probe }: PillarProbeProps) {
  if (view === 'cooldown') return <CooldownView pillar={probe.pillar} lastCycleTs={lastCycleTs} onBack={probe.onBack} />;
  if (view === 'sealed') return <SealedCard pillar={probe.pillar} scanned={scanned} onBack={probe.onBack} />;
  return <ProbeView key={probe.pillar.id} {...probe} questions={questionsFor(probe.pillar, bank, lang)} />;
}
