// The six pillars' colours in the practices, for the dark and the light theme: the flight plan's
// tags and the chosen reality's angles.
export const PILLAR_COLOURS = {
  fisico: { dark: '#00C2FF', light: '#0E7490' },
  mental: { dark: '#9D7BFF', light: '#6D28D9' },
  emocional: { dark: '#FF7EB6', light: '#BE1B72' },
  financiero: { dark: '#FFC24B', light: '#A96B0E' },
  vector: { dark: '#4ADE9E', light: '#0E8A5F' },
  orbita: { dark: '#F97362', light: '#B23A2E' },
} as const satisfies Record<string, { dark: string; light: string }>;
