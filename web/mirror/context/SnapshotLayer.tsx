// The shell's place for the living-context view: open from each `hcy-espejo-contexto` (the
// one that woke this layer included) until closed.
import { useEffect, useState } from 'preact/hooks';
import { on } from '../../core/events';
import type { WokenProps } from '../../core/loader';
import { SnapshotView } from './SnapshotView';

export function SnapshotLayer({ woken }: WokenProps) {
  const [open, setOpen] = useState(woken?.name === 'hcy-espejo-contexto');
  useEffect(() => on('hcy-espejo-contexto', () => setOpen(true)), []);
  return open ? <SnapshotView onClose={() => setOpen(false)} /> : null;
}
