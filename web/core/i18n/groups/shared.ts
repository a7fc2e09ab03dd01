import { defineGroup } from '../group';

// Processing messages, shown in order during a probe's processing animation.
const texts = defineGroup({
  es: {
    'shared.proc.0': 'Midiendo termodinámica...',
    'shared.proc.1': 'Calculando frecuencia...',
    'shared.proc.2': 'Escaneando campo toroidal...',
    'shared.proc.3': 'Evaluando flujo cuántico...',
    'shared.proc.4': 'Sintetizando resultado...',
    'shared.proc.5': 'Generando holograma...',
  },
  en: {
    'shared.proc.0': 'Measuring thermodynamics...',
    'shared.proc.1': 'Calculating frequency...',
    'shared.proc.2': 'Scanning toroidal field...',
    'shared.proc.3': 'Evaluating quantum flow...',
    'shared.proc.4': 'Synthesizing result...',
    'shared.proc.5': 'Generating hologram...',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
