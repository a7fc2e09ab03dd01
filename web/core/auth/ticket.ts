// Sign in with a one-time ticket (the end of a social sign-in).
import { t } from '../i18n';
import { getService } from './service';

const CLIENT_CHECKS = 8;
const CLIENT_CHECK_MS = 250;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Completes a sign-in from a ticket and makes its session active; throws with a message. */
export async function signInWithTicket(ticket: string): Promise<void> {
  for (let i = 0; i < CLIENT_CHECKS && !getService()?.client; i++) {
    if (i < CLIENT_CHECKS - 1) await wait(CLIENT_CHECK_MS);
  }
  const service = getService();
  const client = service?.client;
  if (!service || !client) {
    const reason = !service
      ? 'auth.ticket.sinMotor'
      : service.loaded
        ? 'auth.ticket.sinCliente'
        : 'auth.ticket.sinArranque';
    throw new Error(t('auth.ticket.noDisponible', { motivo: t(reason) }));
  }
  const attempt = await client.signIn.create({ strategy: 'ticket', ticket });
  if (attempt.status === 'complete' && attempt.createdSessionId) {
    await service.setActive({ session: attempt.createdSessionId });
    return;
  }
  throw new Error(t('auth.ticket.invalido', { status: attempt.status || t('auth.ticket.desconocido') }));
}
