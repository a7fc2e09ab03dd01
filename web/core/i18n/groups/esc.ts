import { defineGroup } from '../group';

// Desktop dock, Radar shortcuts, cool-down units, update pill and account gate.
const texts = defineGroup({
  es: {
    'esc.dock.calibracion': 'Calibración',
    'esc.dock.trayectoria': 'Trayectoria',
    'esc.radar.acceso.sendero': 'Sendero de Luz',
    'esc.radar.acceso.comunidad': 'Comunidad',
    'esc.radar.acceso.calibracion': 'Calibración',
    'esc.radar.acceso.trayectoria': 'Trayectoria',
    'esc.radar.trayectoriaAria': 'Ver tu trayectoria',
    'esc.cooldown.dias': 'd',
    'esc.cooldown.horas': 'h',
    'esc.cooldown.minutos': 'm',
    'esc.upd.hay': 'Hay una versión nueva del Talmeris.',
    'esc.upd.reiniciar': 'Actualizar',
    'esc.upd.aplicando': 'Actualizando…',
    'esc.upd.cerrar': 'Ahora no',
    'esc.gate.titulo': 'Activación de cuenta',
    'esc.gate.body.default':
      'Ancla tu frecuencia para calibrar tu sistema de telemetría hexagonal y guardar tu Índice de Luz.',
    'esc.gate.body.general': 'Ancla tu frecuencia para guardar tu progreso y abrir todo el Talmeris.',
    'esc.gate.iniciarSesion': 'Iniciar Sesión',
    'esc.gate.activarNodo': 'Activar',
    'esc.gate.seguirExplorando': 'Seguir Explorando',
  },
  en: {
    'esc.dock.calibracion': 'Calibration',
    'esc.dock.trayectoria': 'Trajectory',
    'esc.radar.acceso.sendero': 'Path of Light',
    'esc.radar.acceso.comunidad': 'Community',
    'esc.radar.acceso.calibracion': 'Calibration',
    'esc.radar.acceso.trayectoria': 'Trajectory',
    'esc.radar.trayectoriaAria': 'View your trajectory',
    'esc.cooldown.dias': 'd',
    'esc.cooldown.horas': 'h',
    'esc.cooldown.minutos': 'm',
    'esc.upd.hay': 'There is a new version of the Talmeris.',
    'esc.upd.reiniciar': 'Update',
    'esc.upd.aplicando': 'Updating…',
    'esc.upd.cerrar': 'Not now',
    'esc.gate.titulo': 'Account Activation',
    'esc.gate.body.default':
      'Anchor your frequency to calibrate your hexagonal telemetry system and save your Light Index.',
    'esc.gate.body.general': 'Anchor your frequency to save your progress and open the full Talmeris.',
    'esc.gate.iniciarSesion': 'Sign In',
    'esc.gate.activarNodo': 'Activate',
    'esc.gate.seguirExplorando': 'Keep Exploring',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
