// Sign-in and session: the service's client library, the provider and hooks, the sign-in
// bridge, ticket and social sign-in, the keep-alive and the sign-out routine.
export { SignInProvider, useAuth, useSignInService, authState, startSignInService } from './provider';
export type { AuthSnapshot } from './provider';
export { installSignInBridge } from './bridge';
export { signInWithTicket } from './ticket';
export { socialSignIn } from './social';
export type { SocialProvider, SocialResult } from './social';
export { useSessionKeepAlive, startSessionKeepAlive } from './keepAlive';
export { signOutRoutine, signOutAndAnnounce } from './signOut';
export { openSignInWindow } from './openSignIn';
export { getService, currentUserId, getSessionToken, isServiceLoaded } from './service';
