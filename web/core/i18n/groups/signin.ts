import { defineGroup } from '../group';

// The sign-in texts needed from the first screen: the terms gate's legal line (Spanish in both
// languages), the callback page, and social and ticket sign-in failures. The medical notice's
// texts load with it (shell/auth/medical/texts.ts).
const texts = defineGroup({
  es: {
    'auth.callback.tituloProcesando': 'Sincronizando frecuencia',
    'auth.callback.tituloOk': 'Anclado al Núcleo',
    'auth.callback.tituloError': 'Identificación fallida',
    'auth.callback.subProcesando': 'Anclando tu identificación al Núcleo. En segundos vuelves al Domo.',
    'auth.callback.subOk': 'Tu sesión quedó activa. Volviendo al Domo.',
    'auth.callback.errSinTicket': 'Callback sin ticket.',
    'auth.callback.errTicket': 'El ticket no pudo procesarse.',
    'auth.callback.errEstado': 'Este regreso no corresponde a un inicio de sesión abierto aquí.',
    'auth.callback.errClerkTiempo': 'Clerk no se inicializó a tiempo.',
    'auth.social.errNavegador': 'No se pudo abrir el navegador para iniciar sesión ({detalle})',
    'auth.ticket.noDisponible': 'Acceso no disponible: {motivo}.',
    'auth.ticket.sinCliente': 'cargó pero se quedó sin cliente',
    'auth.ticket.sinArranque': 'cargó y no terminó de arrancar',
    'auth.ticket.sinMotor': 'su motor no cargó',
    'auth.ticket.invalido': 'Ticket inválido o expirado (status: {status})',
    'auth.ticket.desconocido': 'desconocido',
    'auth.terminos.marcaAria': 'Talmeris',
    'auth.terminos.espanol': 'Español',
    'auth.terminos.english': 'English',
    'auth.terminos.legalInicio': 'Al continuar aceptas nuestros',
    'auth.terminos.servicio': 'Términos de Servicio',
    'auth.terminos.la': ', la',
    'auth.terminos.privacidad': 'Política de Privacidad',
    'auth.terminos.el': ', el',
    'auth.terminos.aviso': 'Aviso médico y fuentes',
    'auth.terminos.legalFin':
      ', y el procesamiento por inteligencia artificial de las funciones que la usan.',
  },
  en: {
    'auth.callback.tituloProcesando': 'Syncing frequency',
    'auth.callback.tituloOk': 'Anchored to the Core',
    'auth.callback.tituloError': 'Identification failed',
    'auth.callback.subProcesando':
      "Anchoring your identification to the Core. In seconds you'll return to the Domo.",
    'auth.callback.subOk': 'Your session is active. Returning to the Domo.',
    'auth.callback.errSinTicket': 'Callback without a ticket.',
    'auth.callback.errTicket': "The ticket couldn't be processed.",
    'auth.callback.errEstado': "This return doesn't match a sign-in started here.",
    'auth.callback.errClerkTiempo': "Clerk didn't initialize in time.",
    'auth.social.errNavegador': "Couldn't open the browser to sign in ({detalle})",
    'auth.ticket.noDisponible': 'Sign-in unavailable: {motivo}.',
    'auth.ticket.sinCliente': 'it loaded but has no client',
    'auth.ticket.sinArranque': "it loaded and didn't finish starting",
    'auth.ticket.sinMotor': "its engine didn't load",
    'auth.ticket.invalido': 'Invalid or expired ticket (status: {status})',
    'auth.ticket.desconocido': 'unknown',
    'auth.terminos.marcaAria': 'Talmeris',
    'auth.terminos.espanol': 'Español',
    'auth.terminos.english': 'English',
    'auth.terminos.legalInicio': 'Al continuar aceptas nuestros',
    'auth.terminos.servicio': 'Términos de Servicio',
    'auth.terminos.la': ', la',
    'auth.terminos.privacidad': 'Política de Privacidad',
    'auth.terminos.el': ', el',
    'auth.terminos.aviso': 'Aviso médico y fuentes',
    'auth.terminos.legalFin':
      ', y el procesamiento por inteligencia artificial de las funciones que la usan.',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
