// Registers the ceremony screen with the Radar's queue and shows a presented ceremony.
import { useEffect, useState } from 'preact/hooks';
import { registerCeremonyPresenter, type CeremonyDetail } from '../ceremony';
import { LightCeremony } from './LightCeremony';

export function CeremonyHost() {
  const [detail, setDetail] = useState<CeremonyDetail | null>(null);
  useEffect(() => registerCeremonyPresenter((d) => setDetail(d)), []);
  if (!detail) return null;
  return <LightCeremony key={detail.at} detail={detail} onClose={() => setDetail(null)} />;
}
