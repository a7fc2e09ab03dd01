import { defineGroup } from '../group';

// Desktop shell, audiobook bar, terms gate and the layer loader's opening overlay.
const texts = defineGroup({
  es: {
    'shell.nav.calibracion': 'Calibración',
    'shell.nav.sub.biblioteca': 'Mi biblioteca',
    'shell.nav.sub.codices': 'Códices de Luz',
    'shell.nav.sub.meditaciones': 'Meditaciones',
    'shell.nav.sub.fragmentos': 'Fragmentos del Sol',
    'shell.nav.sub.codigos': 'Códigos Fuente',
    'shell.nav.sub.wallpapers': 'Anclajes Fotónicos',
    'shell.nav.logoutAria': 'Cerrar sesión: arrastra el cursor aquí y suelta',
    'shell.espejoFab.label': 'Vovire Reroduvadur',
    'shell.espejoFab.volver': 'Talmeris',
    'shell.cargando': 'Cargando…',
    'shell.audio.abrirAria': 'Abrir el reproductor del audiolibro',
    'shell.audio.pausarAria': 'Pausar',
    'shell.audio.reproducirAria': 'Reproducir',
    'shell.audio.detenerAria': 'Detener la escucha',
    'shell.audio.volumenAria': 'Volumen del audiolibro',
    'shell.audio.sub': 'Audiolibro',
    'shell.onboarding.appNombre': 'Talmeris',
    'shell.onboarding.subtitulo': 'Tu terminal de telemetría biológica y espiritual.',
    'shell.onboarding.aceptar': 'Aceptar y continuar',
    'shell.capa.abriendo': 'Abriendo…',
    'shell.capa.tarda': 'Está tardando más de lo normal.',
    'shell.capa.noAbrio': 'No se pudo abrir esta sección.',
    'shell.capa.cerrar': 'Cerrar',
    'shell.capa.reiniciar': 'Reiniciar la app',
  },
  en: {
    'shell.nav.calibracion': 'Calibration',
    'shell.nav.sub.biblioteca': 'My library',
    'shell.nav.sub.codices': 'Codices of Light',
    'shell.nav.sub.meditaciones': 'Meditations',
    'shell.nav.sub.fragmentos': 'Fragments of the Sun',
    'shell.nav.sub.codigos': 'Source Codes',
    'shell.nav.sub.wallpapers': 'Photonic Anchors',
    'shell.nav.logoutAria': 'Sign out: drag the cursor here and release',
    'shell.espejoFab.label': 'Zuvovidovar Irovid',
    'shell.espejoFab.volver': 'Talmeris',
    'shell.cargando': 'Loading…',
    'shell.audio.abrirAria': 'Open the audiobook player',
    'shell.audio.pausarAria': 'Pause',
    'shell.audio.reproducirAria': 'Play',
    'shell.audio.detenerAria': 'Stop listening',
    'shell.audio.volumenAria': 'Audiobook volume',
    'shell.audio.sub': 'Audiobook',
    'shell.onboarding.appNombre': 'Talmeris',
    'shell.onboarding.subtitulo': 'Your terminal of biological and spiritual telemetry.',
    'shell.onboarding.aceptar': 'Accept and continue',
    'shell.capa.abriendo': 'Opening…',
    'shell.capa.tarda': 'This is taking longer than usual.',
    'shell.capa.noAbrio': "This section couldn't open.",
    'shell.capa.cerrar': 'Close',
    'shell.capa.reiniciar': 'Restart the app',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
