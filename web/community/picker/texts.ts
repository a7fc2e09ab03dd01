import { defineGroup } from '../../core/i18n/group';

// The crew-member picker: finding a member among one's contacts, the community or by e-mail,
// and the line each invitation answers.
const texts = defineGroup({
  es: {
    'invitar.titulo': 'Invitar a tu tripulación',
    'invitar.buscarPh': 'Nombre o correo',
    'invitar.correo': 'Invitar a {email}',
    'invitar.correoNota': 'Le llega si tiene cuenta en el Talmeris',
    'invitar.contactos': 'Tus contactos',
    'invitar.comunidad': 'En la Comunidad',
    'invitar.nadie': 'Nadie con ese nombre en la Comunidad. Prueba con su correo.',
    'invitar.escribe': 'Escribe el nombre de la persona o su correo exacto',
    'invitar.yaEsta': 'Ya está',
    'invitar.confirmar': 'Invitar ({n})',
    'invitar.listo': 'Listo',
    'invitar.tripulante': 'Tripulante',
    'invitar.elegirAria': 'Elegir a {alias}',
    'invitar.res.yaInvitado': '{alias} ya tenía una invitación',
    'invitar.res.enviada': 'Invitación enviada a {alias}',
    'invitar.res.sinCuenta': 'Ese correo no tiene cuenta en el Talmeris',
    'invitar.res.yaDentro': '{alias} ya está dentro',
    'invitar.res.lleno': 'Ya son 10: el máximo',
    'invitar.res.tuCuenta': 'Esa es tu cuenta',
    'invitar.res.noSePudo': 'No se pudo invitar a esta persona',
    'invitar.res.error': 'La señal no llegó. Intenta de nuevo.',
  },
  en: {
    'invitar.titulo': 'Invite your crew',
    'invitar.buscarPh': 'Name or e-mail',
    'invitar.correo': 'Invite {email}',
    'invitar.correoNota': 'It reaches them if they have a Talmeris account',
    'invitar.contactos': 'Your contacts',
    'invitar.comunidad': 'In the Community',
    'invitar.nadie': 'Nobody by that name in the Community. Try their e-mail.',
    'invitar.escribe': 'Type the person’s name or their exact e-mail',
    'invitar.yaEsta': 'Already in',
    'invitar.confirmar': 'Invite ({n})',
    'invitar.listo': 'Done',
    'invitar.tripulante': 'Crew member',
    'invitar.elegirAria': 'Choose {alias}',
    'invitar.res.yaInvitado': '{alias} already had an invitation',
    'invitar.res.enviada': 'Invitation sent to {alias}',
    'invitar.res.sinCuenta': 'That e-mail has no Talmeris account',
    'invitar.res.yaDentro': '{alias} is already in',
    'invitar.res.lleno': 'That makes 10: the maximum',
    'invitar.res.tuCuenta': 'That is your account',
    'invitar.res.noSePudo': 'This person could not be invited',
    'invitar.res.error': 'The signal did not get through. Try again.',
  },
});

export default texts;

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
