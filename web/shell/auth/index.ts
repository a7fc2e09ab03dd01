// Sign-in screens of the shell: the sign-in window, the terms gate and the callback page (the
// medical notice loads on demand from the terms gate).
export { AuthModal } from './AuthModal';
export { TermsGate, termsAccepted } from './TermsGate';
export { CallbackPage } from './CallbackPage';
