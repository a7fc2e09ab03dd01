// The ritual where My Core's view goes: shown for the "sendero" tab (My Core reduced to its
// ritual section). The rest of My Core is another feature's.
import { useEffect, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { on } from '../../core/events';
import type { PlaceProps } from '../../core/features';
import { RitualView } from './RitualView';

export function RitualPlace({ only, onBack }: PlaceProps['nucleo']) {
  // The view holds one member's day: after a sign-out or a change of member it starts afresh.
  const [member, setMember] = useState(currentUserId);
  useEffect(() => on('hcy-auth-changed', () => setMember(currentUserId())), []);
  return only === 'ritual' ? <RitualView key={member ?? ''} onBack={onBack} /> : null;
}
