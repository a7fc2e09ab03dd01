// Design tokens shared by every screen. The same values exist as CSS custom properties in
// styles.css (--hcy-*); use whichever the component needs, never a private copy.

/** The dark cosmos: the default appearance. */
export const colors = {
  bg: '#000000',
  bgRaised: '#05070C',
  surface: 'rgba(10, 16, 26, 0.72)',
  surfaceSolid: '#0A101A',
  ink: '#FFFFFF',
  inkSoft: 'rgba(255, 255, 255, 0.72)',
  inkFaint: 'rgba(255, 255, 255, 0.42)',
  hairline: 'rgba(255, 255, 255, 0.08)',
  accent: '#00E5FF',
  accentSoft: 'rgba(0, 229, 255, 0.10)',
  accentBorder: 'rgba(0, 229, 255, 0.32)',
  accentGlow: '0 0 24px rgba(0, 229, 255, 0.35)',
  gold: '#D4A843',
  goldSoft: 'rgba(212, 168, 67, 0.12)',
  goldBorder: 'rgba(212, 168, 67, 0.36)',
  dream: '#A78BFA',
  crit: '#FF5C5C',
  critSoft: 'rgba(255, 92, 92, 0.12)',
  ok: '#4ADE80',
} as const;

/** The light appearance's named colours. */
export const lightPalette = {
  bg: 'linear-gradient(180deg, #F8FBFE 0%, #F1F6FB 52%, #EDF2F7 100%)',
  bgSolid: '#F2F6FA',
  aura:
    'radial-gradient(circle at 86% -8%, rgba(214,158,60,0.16), rgba(214,158,60,0) 46%), radial-gradient(circle at 10% 112%, rgba(14,116,144,0.10), rgba(14,116,144,0) 46%)',
  ink: '#16283A',
  inkSoft: '#41556B',
  inkFaint: '#7C8B9C',
  accent: '#0E7490',
  accentInk: '#0B5C73',
  accentSoft: 'rgba(14,116,144,0.10)',
  accentBorder: 'rgba(14,116,144,0.30)',
  gold: '#A96B0E',
  goldSoft: 'rgba(169,107,14,0.12)',
  goldBorder: 'rgba(169,107,14,0.32)',
  dream: '#6D28D9',
  dreamSoft: 'rgba(109,40,217,0.10)',
  dreamBorder: 'rgba(109,40,217,0.30)',
  crit: '#B3372F',
  critSoft: 'rgba(179,55,47,0.12)',
  glass: 'rgba(255,255,255,0.66)',
  glassSolid: '#FFFFFF',
  hairline: 'rgba(22,40,58,0.10)',
  shadow: '0 10px 30px rgba(23,42,58,0.08)',
  shadowSoft: '0 6px 18px rgba(23,42,58,0.06)',
} as const;

export const font = {
  family: "'Inter', 'Inter Offline', system-ui, -apple-system, 'Segoe UI', sans-serif",
  thin: 100,
  extraLight: 200,
  light: 300,
  regular: 400,
  medium: 500,
  semibold: 600,
} as const;

/** Type scale in px; titles use the thin weights. */
export const type = {
  display: { size: 56, weight: 100, tracking: '0.02em' },
  title: { size: 34, weight: 200, tracking: '0.01em' },
  heading: { size: 22, weight: 200, tracking: '0.01em' },
  body: { size: 15, weight: 300, tracking: '0' },
  small: { size: 13, weight: 400, tracking: '0.01em' },
  caption: { size: 11, weight: 500, tracking: '0.14em' },
} as const;

/** Stacking levels shared by all screens. */
export const z = {
  tabBar: 900,
  layer: 1000,
  sheet: 1100,
  mirrorButton: 1200,
  mirrorButtonRaised: 1252,
  updatePill: 1240,
  openingOverlay: 1250,
  audioBars: 1280,
  medicalNotice: 1300,
  toast: 1320,
  confirm: 1340,
  mirrorButtonOverMirror: 2147483200,
  termsGate: 2147483600,
  arrivalSeal: 2147483630,
} as const;

/** Motion durations in ms. */
export const motion = {
  instant: 120,
  quick: 180,
  base: 280,
  slow: 450,
  fade: 560,
  nightFilter: 550,
  easing: 'cubic-bezier(0.22, 1, 0.36, 1)',
} as const;
