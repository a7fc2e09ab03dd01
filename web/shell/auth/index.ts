// Sign-in screens of the shell: the sign-in window, the terms gate, the medical notice and
// the callback page.
export { AuthModal } from './AuthModal';
export { TermsGate, termsAccepted } from './TermsGate';
export { MedicalNotice } from './MedicalNotice';
export { CallbackPage } from './CallbackPage';
