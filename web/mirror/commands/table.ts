// Every place and action that can be reached by voice or by name, in the one order shared by
// the voice node's matching, its help card and the app map the Mirror and the voice intents
// receive. Static data: only the texts of the label (`voz.d.<id>`) and synopsis (`voz.s.<id>`)
// keys follow the language. Triggers are written without accents, as they are matched.

export type CommandAction =
  | { kind: 'tab'; tab: string; sub?: string }
  | { kind: 'evento'; nombre: string }
  | { kind: 'acceso'; clave: string }
  | { kind: 'nucleo'; clave: string }
  | { kind: 'deco'; clave: string }
  | { kind: 'medallas' }
  | { kind: 'mensajes' }
  | { kind: 'simulador'; clave: string }
  | { kind: 'ajuste'; que: AjusteQue }
  | { kind: 'sistema'; que: SistemaQue };

export type AjusteQue =
  | 'nocturno-on'
  | 'nocturno-off'
  | 'tema-claro'
  | 'tema-oscuro'
  | 'tema-cambia'
  | 'sonido-on'
  | 'sonido-off'
  | 'haptica-on'
  | 'haptica-off';
export type SistemaQue = 'atras' | 'idioma-es' | 'idioma-en' | 'ayuda' | 'apagar';

export interface Command {
  id: string;
  triggers: { es: readonly string[]; en: readonly string[] };
  action: CommandAction;
  system: boolean;
}

type Row = [id: string, action: CommandAction, es: string, en: string, system?: true];

const tab = (t: string, sub?: string): CommandAction =>
  sub === undefined ? { kind: 'tab', tab: t } : { kind: 'tab', tab: t, sub };
const acceso = (clave: string): CommandAction => ({ kind: 'acceso', clave });
const deco = (clave: string): CommandAction => ({ kind: 'deco', clave });
const simulador = (clave: string): CommandAction => ({ kind: 'simulador', clave });
const nucleo = (clave: string): CommandAction => ({ kind: 'nucleo', clave });
const ajuste = (que: AjusteQue): CommandAction => ({ kind: 'ajuste', que });
const sistema = (que: SistemaQue): CommandAction => ({ kind: 'sistema', que });

// Triggers are comma-separated here only to keep the table readable; none contains a comma.
const ROWS: readonly Row[] = [
  [
    'radar',
    tab('radar'),
    'radar, talmeris, escanear, medir mi energia, pilares, pantalla principal, inicio, vuelve al inicio',
    'radar, talmeris, scan, measure my energy, pillars, home screen, home, go home',
  ],
  [
    'calibracion',
    acceso('calibracion'),
    'calibracion, calibraciones, mis protocolos, tomos de calibracion',
    'calibration, calibrations, my protocols, calibration volumes',
  ],
  [
    'trayectoria',
    acceso('trayectoria'),
    'trayectoria, mi progreso, mi historial, como voy, grafica',
    'trajectory, my progress, my history, how am i doing, chart',
  ],
  [
    'rachas',
    acceso('rachas'),
    'rachas, contador de rachas, mis rachas, cuantos dias llevo',
    'streaks, streak counter, my streaks, how many days',
  ],
  [
    'bitacora',
    acceso('bitacora'),
    'bitacora, mis notas, escribir una nota, cuaderno, apuntes',
    'journal, my notes, write a note, notebook',
  ],
  [
    'planvuelo',
    acceso('planvuelo'),
    'plan de vuelo, mis misiones, mis pendientes, que tengo hoy, mis tareas',
    'flight plan, my missions, my to do, what do i have today, my tasks',
  ],
  [
    'realidad',
    acceso('realidad'),
    'realidad elegida, tablero de vision, mi vision, mi destino',
    'chosen reality, vision board, my vision, my destination',
  ],
  [
    'decodificadores',
    tab('decodificador'),
    'decodificadores, decodificador, decodificar',
    'decoders, decoder, decode',
  ],
  [
    'alimentos',
    deco('materia'),
    'decodificador de alimentos, alimentos, escanear comida, escanear un producto, que tiene esta comida',
    'food decoder, food, scan food, scan a product, what is in this food',
  ],
  [
    'suenos',
    deco('suenos'),
    'decodificador de suenos, mis suenos, descifrar un sueno, sone algo',
    'dream decoder, my dreams, decode a dream, i had a dream',
  ],
  ['crop', deco('crop'), 'crop circles, circulos de cultivo, crop', 'crop circles, crop'],
  [
    'espejo',
    { kind: 'evento', nombre: 'hcy-open-oraculo' },
    'espejo, vovire reroduvadur, hablar con el espejo, quiero hablar, hazme un reflejo',
    'mirror, zuvovidovar irovid, talk to the mirror, i want to talk, reflect me',
  ],
  ['holoteca', tab('holoteca', 'dashboard'), 'holoteca', 'holotheca'],
  [
    'codices',
    tab('holoteca', 'codices'),
    'codices, codices de luz, tienda de libros, comprar un libro',
    'codices, codices of light, book store, buy a book',
  ],
  [
    'biblioteca',
    tab('holoteca', 'biblioteca'),
    'mi biblioteca, mis libros, mis codices, leer un libro, escuchar un audiolibro, audiolibro',
    'my library, my books, my codices, read a book, listen to an audiobook, audiobook',
  ],
  [
    'meditaciones',
    tab('holoteca', 'meditaciones'),
    'meditaciones, meditar, una meditacion, quiero meditar',
    'meditations, meditate, a meditation, i want to meditate',
  ],
  ['codigos', tab('holoteca', 'codigos'), 'codigos fuente, codigos', 'source codes, codes'],
  [
    'fragmentos',
    tab('holoteca', 'fragmentos'),
    'fragmentos, fragmentos del sol, transmisiones, ver un video',
    'fragments, fragments of the sun, transmissions, watch a video',
  ],
  [
    'simuladores',
    tab('holoteca', 'simuladores'),
    'simuladores, simulador, quiero jugar, juegos',
    'simulators, simulator, i want to play, games',
  ],
  [
    'navegante',
    simulador('navegante'),
    'navegante de la red, navegante, jugar al navegante',
    'network navigator, navigator, play the navigator',
  ],
  [
    'orbitas',
    simulador('orbitas'),
    'sincronizador de orbitas, orbitas, jugar orbitas',
    'orbit synchronizer, orbits, play orbits',
  ],
  [
    'anclajes',
    tab('holoteca', 'wallpapers'),
    'anclajes fotonicos, anclajes, fondos de pantalla, wallpapers',
    'photonic anchors, anchors, wallpapers, backgrounds',
  ],
  [
    'nucleo',
    tab('nucleo', 'dashboard'),
    'mi nucleo, nucleo, mi perfil, mi cuenta',
    'my core, core, my profile, my account',
  ],
  [
    'sendero',
    tab('sendero'),
    'sendero de luz, sendero, mis rituales, mi dia, ritual diario',
    'path of light, path, my rituals, my day, daily ritual',
  ],
  ['avatar', tab('nucleo', 'nova'), 'mi avatar, avatar de luz, avatar', 'my avatar, light avatar, avatar'],
  [
    'medallas',
    { kind: 'medallas' },
    'mis medallas, medallas, constelaciones, mis logros',
    'my medals, medals, constellations, my achievements',
  ],
  [
    'comunidad',
    tab('comunidad'),
    'comunidad, explorar la red, otros tripulantes, constelacion de la red',
    'community, explore the network, other crew, network constellation',
  ],
  [
    'mensajes',
    { kind: 'mensajes' },
    'mis mensajes, mensajes, conversaciones, bandeja',
    'my messages, messages, conversations, inbox',
  ],
  [
    'firma',
    tab('nucleo', 'firma'),
    'mi firma de luz, mi firma, mi identidad',
    'my light signature, my signature, my identity',
  ],
  [
    'ajustes',
    tab('nucleo', 'ajustes'),
    'ajustes, configuracion, preferencias, opciones',
    'settings, configuration, preferences, options',
  ],
  [
    'cristalizacion',
    nucleo('cristalizacion'),
    'camara de cristalizacion, cristalizacion, cristalizar, tienda del avatar, gastar mis fotones, comprar elementos',
    'crystallization chamber, crystallization, crystallize, avatar store, spend my photons, buy elements',
  ],
  [
    'campoSolar',
    nucleo('campo'),
    'campo solar, la luz de todos, el campo colectivo',
    "solar field, everyone's light, the collective field",
  ],
  [
    'nocturnoOn',
    ajuste('nocturno-on'),
    'modo nocturno, activa el modo nocturno, enciende el modo nocturno, brasa solar',
    'night mode, turn on night mode, enable night mode',
  ],
  [
    'nocturnoOff',
    ajuste('nocturno-off'),
    'apaga el modo nocturno, quita el modo nocturno, desactiva el modo nocturno',
    'turn off night mode, disable night mode, night mode off',
  ],
  [
    'temaClaro',
    ajuste('tema-claro'),
    'modo luminico, tema claro, apariencia luminica, modo dia, cambia el tema a claro',
    'light mode, light theme, day mode, switch the theme to light',
  ],
  [
    'temaOscuro',
    ajuste('tema-oscuro'),
    'modo oscuro, tema oscuro, apariencia oscura, cambia el tema a oscuro',
    'dark mode, dark theme, dark appearance, switch the theme to dark',
  ],
  [
    'temaCambia',
    ajuste('tema-cambia'),
    'cambia la apariencia, cambia de apariencia, cambia el tema, cambia de tema',
    'change the appearance, switch appearance, change the theme, switch theme',
  ],
  [
    'sonidoOn',
    ajuste('sonido-on'),
    'activa el sonido, enciende el sonido, sonido encendido, con sonido',
    'turn on the sound, enable sound, sound on',
  ],
  [
    'sonidoOff',
    ajuste('sonido-off'),
    'apaga el sonido, quita el sonido, desactiva el sonido, sonido apagado',
    'turn off the sound, disable sound, sound off, mute the sound',
  ],
  [
    'hapticaOn',
    ajuste('haptica-on'),
    'activa la vibracion, enciende la vibracion, activa la haptica, enciende la haptica, activar haptica, haptica encendida, con vibracion',
    'turn on vibration, enable haptics, turn on haptics, vibration on',
  ],
  [
    'hapticaOff',
    ajuste('haptica-off'),
    'apaga la vibracion, quita la vibracion, desactiva la haptica, apaga la haptica, desactivar haptica, haptica apagada, sin vibracion',
    'turn off vibration, disable haptics, turn off haptics, vibration off',
  ],
  [
    'atras',
    sistema('atras'),
    'atras, regresa, regresar, volver, vuelve, salir de aqui, cierra esto, cierra, retroceder, un paso atras',
    'back, go back, return, get out of here, close this, close, step back, previous',
    true,
  ],
  [
    'idiomaEn',
    sistema('idioma-en'),
    'cambia a ingles, ponlo en ingles, idioma ingles',
    'switch to english, speak english, english language',
    true,
  ],
  [
    'idiomaEs',
    sistema('idioma-es'),
    'cambia a espanol, ponlo en espanol, idioma espanol',
    'switch to spanish, speak spanish, spanish language',
    true,
  ],
  [
    'ayuda',
    sistema('ayuda'),
    'ayuda, que puedo decir, que comandos hay, no se que decir',
    'help, what can i say, what commands, i dont know what to say',
    true,
  ],
  [
    'apagarVoz',
    sistema('apagar'),
    'deja de escuchar, dejar de escuchar, para de escuchar, ya no escuches, apaga el microfono, apagar el microfono, cierra el microfono, apaga la escucha, termina la escucha, ya no me escuches, listo gracias',
    'stop listening, quit listening, turn off the microphone, turn off listening, close the microphone, stop the microphone, that is all thanks',
    true,
  ],
];

const phrases = (list: string): readonly string[] => Object.freeze(list.split(', '));

/** The command table, in its order. */
export const COMMANDS: readonly Command[] = Object.freeze(
  ROWS.map(([id, action, es, en, system]) =>
    Object.freeze({
      id,
      action,
      triggers: Object.freeze({ es: phrases(es), en: phrases(en) }),
      system: system === true,
    }),
  ),
);

const byId = new Map(COMMANDS.map((c) => [c.id, c]));

export function commandById(id: string): Command | null {
  return byId.get(id) ?? null;
}
