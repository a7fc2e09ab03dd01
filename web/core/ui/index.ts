export * from './tokens';
export { Layer, CloseGlyph } from './Layer';
export { Sheet } from './Sheet';
export { ConfirmDialog } from './ConfirmDialog';
export { Toasts, showToast } from './Toast';
export { HoldButton } from './HoldButton';
export { CountUp } from './CountUp';
export { useEscape } from './escape';
export { LineIcon } from './LineIcon';
