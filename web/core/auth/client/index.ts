// The one module that provides the sign-in service's client library to the page. Here it is
// our own library talking to the sign-in service's frontend API; a deployment that uses the
// hosted service would load its script here instead and hand back its global object.
import { settings } from '../../config';
import { getService } from '../service';
import { TalmerisSignIn } from './service';
import type { SignInService, SignInServiceOptions } from './types';

export type { SignInService, SignInServiceOptions } from './types';
export { ServiceError } from './errors';
export { CLIENT_TOKEN_KEY } from './fapi';
export { TalmerisSignIn } from './service';

/** Creates the service's global object once (without loading it) and returns it. */
export function installSignInService(): SignInService | null {
  const present = getService();
  if (present) return present;
  if (!settings.SIGNIN_URL) return null;
  try {
    const service = new TalmerisSignIn({
      frontendUrl: settings.SIGNIN_URL,
      publishableKey: settings.CLERK_PK,
    });
    window.Clerk = service;
    return service;
  } catch {
    return null;
  }
}

/** Installs and loads the service; answers the global object, loaded or not. Never throws. */
export async function loadSignInService(options: SignInServiceOptions = {}): Promise<SignInService | null> {
  const service = installSignInService();
  if (!service) return null;
  try {
    await service.load({ publishableKey: settings.CLERK_PK, ...options });
  } catch (err) {
    console.warn('[HCY] El servicio de acceso no cargó:', err);
  }
  return service;
}
