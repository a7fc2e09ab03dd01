// Press-and-hold input for hold-to-confirm buttons: the primary pointer (captured, so sliding
// off the button does not end the hold), or Space / Enter; every way of letting go releases.
export function holdGesture(press: () => void, release: () => void) {
  const isHoldKey = (e: KeyboardEvent) => e.key === ' ' || e.key === 'Enter';
  return {
    onPointerDown: (e: PointerEvent) => {
      if (e.button !== 0) return;
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      press();
    },
    onPointerUp: release,
    onPointerCancel: release,
    onLostPointerCapture: release,
    onKeyDown: (e: KeyboardEvent) => {
      if (!isHoldKey(e) || e.repeat) return;
      e.preventDefault();
      press();
    },
    onKeyUp: (e: KeyboardEvent) => {
      if (isHoldKey(e)) release();
    },
    onBlur: release,
    onContextMenu: (e: Event) => e.preventDefault(),
  };
}
