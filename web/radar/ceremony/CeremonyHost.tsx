// Registers the ceremony screen with the Radar's queue and shows a presented ceremony. The
// screen's code loads as soon as a ceremony is queued, so it is there when the ceremony plays.
import { useEffect, useState } from 'preact/hooks';
import { lazy, useLazy } from '../../core/loader';
import { pendingCeremony, registerCeremonyPresenter, type CeremonyDetail } from '../ceremony';

const LIGHT_CEREMONY = lazy('ceremonia', () => import('./LightCeremony').then((m) => m.LightCeremony));

export function CeremonyHost() {
  const [detail, setDetail] = useState<CeremonyDetail | null>(null);
  const queued = pendingCeremony.value !== null;
  const Ceremony = useLazy(queued || detail ? LIGHT_CEREMONY : null);
  useEffect(() => registerCeremonyPresenter((d) => setDetail(d)), []);
  if (!detail || !Ceremony) return null;
  return <Ceremony key={detail.at} detail={detail} onClose={() => setDetail(null)} />;
}
