// The trajectory as its own panel: loads the member's history (view cache first, then the
// server) and draws it. The Radar's trajectory tile opens it in an overlay; My Core embeds it.
import { useEffect, useState } from 'preact/hooks';
import { gateway } from '../../core/gateway/client';
import { useT } from '../../core/i18n';
import { viewCache } from '../../core/viewCache';
import type { ScanRecord } from '../cycle';
import { overlayHistory } from '../trajectory';
import { TrajectoryChart } from './TrajectoryChart';

export function TrajectoryPanel({ memberId }: { memberId: string | null }) {
  const t = useT();
  const cacheKey = memberId ? `trayectoria:${memberId}` : null;
  const [rows, setRows] = useState<ScanRecord[] | null>(() =>
    cacheKey ? (viewCache.get<ScanRecord[]>(cacheKey) ?? null) : [],
  );

  useEffect(() => {
    if (!memberId || !cacheKey) {
      setRows([]);
      return;
    }
    let live = true;
    setRows(viewCache.get<ScanRecord[]>(cacheKey) ?? null);
    void gateway.action<unknown>('get_my_scan_history', { p_limit: 120 }).then((answer) => {
      if (!live) return;
      if (Array.isArray(answer)) {
        viewCache.set(cacheKey, answer);
        setRows(answer as ScanRecord[]);
      } else setRows((prev) => prev ?? []);
    });
    return () => {
      live = false;
    };
  }, [memberId]);

  if (rows === null) {
    return (
      <div class="rd-tray rd-tray--loading" data-testid="rd-tray-loading">
        <span class="rd-spinner" aria-hidden="true" />
        <p class="rd-muted">{t('firma.tray.sintonizando')}</p>
      </div>
    );
  }
  const { history, scores } = overlayHistory(rows);
  return <TrajectoryChart history={history} scores={scores} />;
}
