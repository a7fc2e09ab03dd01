export { UpdatePill } from './UpdatePill';
export { UpdateCard, checkFailureKey } from './UpdateCard';
