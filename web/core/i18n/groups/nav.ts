import { defineGroup } from '../group';

// Tab names and the sign-out gesture.
const texts = defineGroup({
  es: {
    'nav.radar': 'Radar',
    'nav.holoteca': 'Holoteca',
    'nav.espejo': 'Espejo',
    'nav.decodificador': 'Decodificador',
    'nav.nucleo': 'Núcleo',
    'nav.cerrarSesionAria': 'Cerrar sesión: arrastra el dedo aquí y suelta',
  },
  en: {
    'nav.radar': 'Radar',
    'nav.holoteca': 'Holotheca',
    'nav.espejo': 'Mirror',
    'nav.decodificador': 'Decoder',
    'nav.nucleo': 'Core',
    'nav.cerrarSesionAria': 'Sign out: drag your finger here and release',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
