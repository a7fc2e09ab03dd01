import { signal } from '@preact/signals';

export interface ToastItem {
  id: number;
  text: string;
  kind: 'info' | 'error';
}

const toasts = signal<ToastItem[]>([]);
let nextId = 1;

/** Shows a short message at the bottom of the window for `ms` milliseconds. */
export function showToast(text: string, options: { kind?: 'info' | 'error'; ms?: number } = {}): void {
  const item: ToastItem = { id: nextId++, text, kind: options.kind ?? 'info' };
  toasts.value = [...toasts.value.slice(-2), item];
  setTimeout(() => {
    toasts.value = toasts.value.filter((x) => x.id !== item.id);
  }, options.ms ?? 3200);
}

/** Where toasts appear; mounted once by the application frame. */
export function Toasts() {
  return (
    <div class="hcy-toasts" role="status" aria-live="polite">
      {toasts.value.map((x) => (
        <div key={x.id} class={`hcy-toast${x.kind === 'error' ? ' hcy-toast--error' : ''}`}>
          {x.text}
        </div>
      ))}
    </div>
  );
}
