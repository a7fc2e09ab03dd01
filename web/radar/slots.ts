// Screens of other features that the Radar opens, each loaded on demand from its own
// folder. A feature that is not built yet has no file: its slot stays empty.
import { slot } from '../core/slots';

export { useSlot } from '../core/slots';

export interface OverlayProps {
  onClose: () => void;
}

/**
 * Practice overlays opened by the access tiles: the `*Layer.tsx` of each practice folder,
 * its named or default export, given `onClose`.
 */
export const PRACTICE_SLOTS = {
  rachas: slot<OverlayProps>('rachas', 'StreaksLayer', import.meta.glob('../practice/streaks/*Layer.tsx')),
  bitacora: slot<OverlayProps>(
    'bitacora',
    'JournalLayer',
    import.meta.glob('../practice/journal/*Layer.tsx'),
  ),
  planvuelo: slot<OverlayProps>(
    'planvuelo',
    'FlightPlanLayer',
    import.meta.glob('../practice/flightplan/*Layer.tsx'),
  ),
  realidad: slot<OverlayProps>(
    'realidad',
    'RealityLayer',
    import.meta.glob('../practice/reality/*Layer.tsx'),
  ),
} as const;

/** The calibration page (dock "modulos") and the decoder page. */
export const CALIBRATION_SLOT = slot<object>(
  'calibracion',
  'CalibrationPage',
  import.meta.glob('./calibration/CalibrationPage.tsx'),
);
export const DECODER_SLOT = slot<object>(
  'decodificador',
  'DecodersHub',
  import.meta.glob('../decoders/DecodersHub.tsx'),
);
