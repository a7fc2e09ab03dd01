// Built-in probe questions, used for a pillar when the probe bank has no rows for it.
// Every question has five options valued 0, 25, 50, 75, 100, from the most strained state
// to the freest. Labels read "Head. Body": the head (up to the first period) shows in bold.
// The texts load with the probe; the first screen knows only their count (`Pillar.builtinQuestionCount`).
import type { Lang, ProbeBank } from './bank';
import type { Pillar, ProbeKey } from './pillars';

export interface ProbeOption {
  label: string;
  value: number;
}

export interface ProbeQuestion {
  text: string;
  options: ProbeOption[];
}

/** One built-in question in both interface languages. */
export interface BuiltinQuestion {
  es: ProbeQuestion;
  en: ProbeQuestion;
}

const VALUES = [0, 25, 50, 75, 100] as const;

function q(esText: string, enText: string, es: readonly string[], en: readonly string[]): BuiltinQuestion {
  const opts = (labels: readonly string[]) => VALUES.map((value, i) => ({ label: labels[i] ?? '', value }));
  return { es: { text: esText, options: opts(es) }, en: { text: enText, options: opts(en) } };
}

const FISICO_QUESTIONS: readonly BuiltinQuestion[] = [
  q(
    '¿Cómo se siente tu cuerpo (tu Avatar) después de comer y durante el resto del día?',
    'How does your body (your Avatar) feel after eating and through the rest of the day?',
    [
      'Pesado y con niebla mental. Siento fatiga casi de inmediato; mi digestión me roba la energía en lugar de dármela.',
      'Siento inflamación frecuente o pesadez. Suelo depender de estimulantes (azúcar/café) para no apagarme a media tarde.',
      'Funcional. Mi energía es estable la mayor parte del tiempo, aunque a veces como por inercia o ansiedad, no por necesidad.',
      'Ligero en su mayoría. Respeto mis ventanas de alimentación, elijo alimentos que me nutren y rara vez siento bajones de energía.',
      'Energía limpia y sostenida. Mi cuerpo se siente eléctrico, vacío de densidad y operando como un superconductor.',
    ],
    [
      'Heavy and mentally foggy. I feel tired almost at once; my digestion steals my energy instead of giving it.',
      'I often feel bloated or heavy. I tend to rely on stimulants (sugar/coffee) to keep from shutting down mid-afternoon.',
      'Functional. My energy is steady most of the time, though I sometimes eat out of habit or anxiety, not need.',
      'Mostly light. I respect my eating windows, choose foods that nourish me and rarely feel energy dips.',
      'Clean, sustained energy. My body feels electric, free of density and running like a superconductor.',
    ],
  ),
  q(
    'Al despertar por la mañana, ¿cuál es el nivel de energía con el que arranca tu sistema?',
    'When you wake up in the morning, what energy level does your system start with?',
    [
      'Agotado antes de empezar. Me levanto más cansado de lo que me acosté y necesito mucho tiempo para funcionar.',
      'Arranque lento. Necesito café o el teléfono para encenderme y la pesadez me acompaña hasta media mañana.',
      'Estable pero plano. Me levanto sin grandes problemas, aunque mi energía tarda en despertar del todo.',
      'Despierto y disponible. Me levanto con claridad la mayoría de los días y mi cuerpo responde sin forzarlo.',
      'Encendido desde el primer instante. Abro los ojos con energía plena, descansado y listo para crear.',
    ],
    [
      'Drained before I start. I wake up more tired than when I went to bed and need a long time to function.',
      'Slow start. I need coffee or my phone to switch on, and the heaviness stays with me until mid-morning.',
      'Steady but flat. I get up without much trouble, though my energy takes a while to fully wake up.',
      'Awake and available. Most days I rise with clarity and my body responds without being forced.',
      'Switched on from the first instant. I open my eyes with full energy, rested and ready to create.',
    ],
  ),
  q(
    '¿Cómo gestionas la energía acumulada en tu estructura física (ejercicio, movilidad, tensión)?',
    'How do you manage the energy stored in your physical structure (exercise, mobility, tension)?',
    [
      'Estancada. Casi no me muevo; la tensión se acumula en mi cuello, espalda y mandíbula sin salida.',
      'Intermitente. Me muevo cuando puedo, pero paso largas horas sentado y el cuerpo me lo cobra.',
      'En mantenimiento. Hago algo de ejercicio a la semana, aunque sin constancia ni atención a mi movilidad.',
      'En flujo. Me muevo casi a diario, estiro y libero la tensión antes de que se convierta en dolor.',
      'Circulación total. El movimiento es parte de mi diseño; mi estructura se siente flexible, fuerte y libre.',
    ],
    [
      'Stagnant. I barely move; tension builds up in my neck, back and jaw with no way out.',
      'On and off. I move when I can, but I spend long hours sitting and my body makes me pay for it.',
      'In maintenance. I exercise a little each week, though without consistency or attention to my mobility.',
      'Flowing. I move almost every day, stretch and release tension before it turns into pain.',
      'Full circulation. Movement is part of my design; my structure feels flexible, strong and free.',
    ],
  ),
];

const MENTAL_QUESTIONS: readonly BuiltinQuestion[] = [
  q(
    'Cuando necesitas sostener tu atención en silencio o en una tarea profunda, ¿cómo responde tu mente?',
    'When you need to hold your attention in silence or on a deep task, how does your mind respond?',
    [
      'Dispersión total. No puedo sostener un pensamiento más de unos segundos sin saltar al teléfono o a otra idea.',
      'Ruido constante. Logro concentrarme a ratos, pero las interrupciones internas me sacan una y otra vez.',
      'Atención funcional. Puedo concentrarme si el entorno ayuda, aunque el silencio prolongado me incomoda.',
      'Enfoque sostenido. Entro en tareas profundas con facilidad y regreso rápido cuando me distraigo.',
      'Modo láser. Mi mente se aquieta a voluntad; el silencio es mi estado natural y la atención fluye sin esfuerzo.',
    ],
    [
      "Total scatter. I can't hold a thought for more than a few seconds without jumping to my phone or another idea.",
      'Constant noise. I manage to focus at times, but inner interruptions pull me out again and again.',
      'Working attention. I can focus if my surroundings help, though long silence makes me uneasy.',
      'Sustained focus. I enter deep work easily and come back quickly when I drift.',
      'Laser mode. My mind goes quiet at will; silence is my natural state and attention flows effortlessly.',
    ],
  ),
  q(
    '¿Qué porcentaje de tu energía diaria se gasta proyectando el futuro o revisando el pasado?',
    'How much of your daily energy is spent projecting the future or going over the past?',
    [
      'Casi toda. Vivo atrapado entre lo que pasó y lo que podría pasar; el presente casi no existe.',
      'La mayor parte. Mis pensamientos se van solos a preocupaciones y recuerdos durante buena parte del día.',
      'La mitad. Alterno entre momentos presentes y largos ratos de anticipación o repaso mental.',
      'Poca. Planeo lo necesario y suelto el pasado con facilidad; la mayor parte del día estoy aquí.',
      'Ninguna innecesaria. Uso el futuro y el pasado como herramientas y regreso al presente a voluntad.',
    ],
    [
      'Nearly all of it. I live trapped between what happened and what might happen; the present barely exists.',
      'Most of it. My thoughts drift on their own to worries and memories for much of the day.',
      'About half. I switch between present moments and long stretches of anticipation or mental replay.',
      'Little. I plan what is needed and let go of the past easily; most of the day I am here.',
      "None that isn't needed. I use the future and the past as tools and return to the present at will.",
    ],
  ),
  q(
    'Cuando un problema o bloqueo se presenta en tu realidad, ¿cómo lo procesa tu arquitectura mental?',
    'When a problem or a block shows up in your reality, how does your mental architecture process it?',
    [
      'Colapso. Me paralizo, doy vueltas sin salida y el problema ocupa toda mi mente durante días.',
      'Rumiación. Busco soluciones, pero la preocupación me nubla y tardo mucho en actuar.',
      'Análisis funcional. Termino resolviendo, aunque con desgaste y algo de ansiedad en el proceso.',
      'Claridad táctica. Separo lo que puedo controlar, defino un paso concreto y lo ejecuto.',
      'Procesamiento cuántico. Veo el bloqueo como información; la solución aparece con calma y sin fricción.',
    ],
    [
      'Collapse. I freeze, go round in circles and the problem fills my whole mind for days.',
      'Rumination. I look for solutions, but worry clouds me and I take a long time to act.',
      'Working analysis. I get it solved in the end, though with strain and some anxiety along the way.',
      'Tactical clarity. I separate what I can control, define one concrete step and carry it out.',
      'Quantum processing. I see the block as information; the solution appears calmly and without friction.',
    ],
  ),
];

const EMOCIONAL_QUESTIONS: readonly BuiltinQuestion[] = [
  q(
    'Cuando una situación externa sale mal, te critican o recibes un impacto inesperado, ¿cómo reacciona tu cuerpo y tu emoción?',
    'When something outside goes wrong, you are criticised or you take an unexpected blow, how do your body and emotions react?',
    [
      'Explosión o derrumbe. Reacciono de inmediato y la emoción me domina durante horas o días.',
      'Reacción intensa. Me contengo por fuera, pero por dentro me quedo agitado mucho tiempo.',
      'Sacudida pasajera. Siento el golpe con fuerza, aunque logro recuperarme en el mismo día.',
      'Observación. Noto la emoción en mi cuerpo, respiro y elijo mi respuesta antes de actuar.',
      'Centro inmóvil. El impacto pasa a través de mí como información; mi campo permanece estable.',
    ],
    [
      'Explosion or collapse. I react at once and the emotion rules me for hours or days.',
      'Strong reaction. I hold it in on the outside, but inside I stay stirred up for a long time.',
      'Passing jolt. I feel the hit strongly, though I manage to recover the same day.',
      'Observation. I notice the emotion in my body, breathe and choose my response before acting.',
      'Still centre. The impact passes through me as information; my field stays steady.',
    ],
  ),
  q(
    '¿Qué tanto depende tu paz interior de la validación de las personas que te rodean?',
    'How much does your inner peace depend on the approval of the people around you?',
    [
      'Por completo. Si alguien se molesta conmigo o no me aprueba, pierdo mi centro por completo.',
      'Mucho. Busco aprobación con frecuencia y las opiniones ajenas pesan más que la mía.',
      'A veces. Me afecta la opinión de ciertas personas, aunque en general sé quién soy.',
      'Poco. Valoro lo que otros piensan, pero mi paz se sostiene en mi propio criterio.',
      'Nada. Mi paz es soberana; la validación externa es bienvenida pero no la necesito.',
    ],
    [
      "Completely. If someone is upset with me or doesn't approve, I lose my centre entirely.",
      "A lot. I often seek approval and other people's opinions weigh more than my own.",
      "Sometimes. Some people's opinions affect me, though on the whole I know who I am.",
      'Little. I value what others think, but my peace rests on my own judgement.',
      "Not at all. My peace is sovereign; outside approval is welcome but I don't need it.",
    ],
  ),
  q(
    'Cuando experimentas dolor emocional profundo, ¿cómo lo procesa tu arquitectura interna?',
    'When you go through deep emotional pain, how does your inner architecture process it?',
    [
      'Lo entierro. Evito sentirlo a toda costa y se manifiesta después como enfermedad o explosión.',
      'Me arrastra. Lo siento, pero me hundo en él durante mucho tiempo sin saber cómo salir.',
      'Lo atravieso lento. Me permito sentirlo y con el tiempo lo dejo ir, aunque deja huella.',
      'Lo integro. Lo siento sin resistencia, busco su lección y lo suelto con conciencia.',
      'Lo transmuto. El dolor se convierte en combustible; lo atravieso y salgo con más luz.',
    ],
    [
      'I bury it. I avoid feeling it at all costs and it comes out later as illness or an outburst.',
      'It drags me down. I feel it, but I sink into it for a long time without knowing how to get out.',
      'I get through it slowly. I let myself feel it and in time I let it go, though it leaves a mark.',
      'I integrate it. I feel it without resistance, look for its lesson and release it consciously.',
      'I transmute it. Pain becomes fuel; I pass through it and come out with more light.',
    ],
  ),
];

const FINANCIERO_QUESTIONS: readonly BuiltinQuestion[] = [
  q(
    'En el momento de hacer un pago importante o invertir, ¿qué sensación domina tu sistema nervioso?',
    'When you make an important payment or an investment, what feeling rules your nervous system?',
    [
      'Pánico. Siento un nudo en el estómago y la sensación de que el dinero nunca va a regresar.',
      'Ansiedad. Pago, pero con culpa y revisando una y otra vez si fue la decisión correcta.',
      'Cautela. Lo hago con cierta tensión, aunque confío en que puedo sostenerlo.',
      'Confianza. Pago con tranquilidad y veo el dinero como energía que circula.',
      'Expansión. Cada intercambio se siente como una inversión en mi evolución; el flujo regresa multiplicado.',
    ],
    [
      'Panic. I feel a knot in my stomach and the sense that the money will never come back.',
      'Anxiety. I pay, but with guilt, checking again and again whether it was the right call.',
      'Caution. I do it with some tension, though I trust I can sustain it.',
      'Confidence. I pay calmly and see money as energy that circulates.',
      'Expansion. Every exchange feels like an investment in my evolution; the flow comes back multiplied.',
    ],
  ),
  q(
    '¿Cómo percibes tu capacidad para generar ingresos?',
    'How do you see your ability to generate income?',
    [
      'Bloqueada. Siento que no importa lo que haga, el dinero no llega o se escapa de inmediato.',
      'Limitada. Dependo de una sola fuente y me da miedo perderla; no veo otras opciones.',
      'Estable. Genero lo suficiente para cubrir lo necesario, aunque me cuesta crecer.',
      'En crecimiento. Veo oportunidades con claridad y sé que puedo crear nuevas fuentes.',
      'Ilimitada. El valor que aporto se traduce en abundancia; los ingresos llegan por múltiples canales.',
    ],
    [
      "Blocked. I feel that whatever I do, money doesn't come or slips away at once.",
      "Limited. I depend on a single source and I'm afraid of losing it; I see no other options.",
      "Steady. I earn enough to cover what's needed, though growing is hard for me.",
      'Growing. I see opportunities clearly and know I can create new sources.',
      'Limitless. The value I bring turns into abundance; income arrives through many channels.',
    ],
  ),
  q(
    'Cuando piensas en tu situación financiera frente a lo que deseas materializar, ¿cuál es tu estado base?',
    'When you weigh your finances against what you want to bring into being, what is your base state?',
    [
      'Escasez. Lo que deseo se siente imposible; vivo en modo supervivencia.',
      'Frustración. Veo la distancia entre donde estoy y donde quiero estar, y me pesa.',
      'Neutralidad. Acepto mi situación actual, aunque no siento impulso para cambiarla.',
      'Dirección. Tengo un plan claro y avanzo con pasos concretos hacia lo que deseo.',
      'Certeza. Lo que deseo ya está en camino; actúo desde la abundancia, no desde la carencia.',
    ],
    [
      'Scarcity. What I want feels impossible; I live in survival mode.',
      'Frustration. I see the gap between where I am and where I want to be, and it weighs on me.',
      'Neutral. I accept where I am now, though I feel no drive to change it.',
      'Direction. I have a clear plan and move towards what I want with concrete steps.',
      'Certainty. What I want is already on its way; I act from abundance, not from lack.',
    ],
  ),
];

/** The built-in questions of each pillar. */
export const BUILTIN_QUESTIONS: Readonly<Record<ProbeKey, readonly BuiltinQuestion[]>> = {
  FISICO: FISICO_QUESTIONS,
  MENTAL: MENTAL_QUESTIONS,
  EMOCIONAL: EMOCIONAL_QUESTIONS,
  FINANCIERO: FINANCIERO_QUESTIONS,
  VECTOR: [],
  ORBITA: [],
};

/** The bank's questions for a pillar, else its built-in ones in the interface language. */
export function questionsFor(pillar: Pillar, bank: ProbeBank | null, lang: Lang): ProbeQuestion[] {
  const fromBank = bank?.get(pillar.probeKey);
  if (fromBank && fromBank.length > 0) return fromBank;
  return BUILTIN_QUESTIONS[pillar.probeKey].map((q) => q[lang]);
}
