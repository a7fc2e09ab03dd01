import { cleanup, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { slot, useSlot, type Slot } from './slots';

function Host({ s }: { s: Slot<{ label: string }> | null }) {
  const C = useSlot(s);
  return C ? <C label="hola" /> : <p>vacío</p>;
}

const Named = ({ label }: { label: string }) => <p>named {label}</p>;
const Fallback = ({ label }: { label: string }) => <p>default {label}</p>;

describe('on-demand slots', () => {
  afterEach(cleanup);

  it.each([
    ['the named export', { Vista: Named, default: Fallback }, 'named hola'],
    ['the default export when the named one is missing', { default: Fallback }, 'default hola'],
  ])('loads %s', async (_, mod, text) => {
    const s = slot<{ label: string }>('prueba', 'Vista', { './Vista.tsx': () => Promise.resolve(mod) });
    render(<Host s={s} />);
    expect(screen.getByText('vacío')).toBeTruthy();
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
  });

  it('stays empty for no file, no slot, a module without the component, or a failed load', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const cases: Array<Slot<{ label: string }> | null> = [
      slot('ausente', 'Vista', {}),
      null,
      slot('sin-export', 'Vista', { './Vista.tsx': () => Promise.resolve({ other: 1 }) }),
      slot('roto', 'Vista', { './Vista.tsx': () => Promise.reject(new Error('red')) }),
    ];
    for (const s of cases) render(<Host s={s} />);
    await waitFor(() => expect(errors).toHaveBeenCalledTimes(2));
    expect(screen.getAllByText('vacío')).toHaveLength(4);
    errors.mockRestore();
  });

  it('switching to no slot empties the place and switching back shows the cached component at once', async () => {
    const s = slot<{ label: string }>('prueba', 'Vista', {
      './Vista.tsx': () => Promise.resolve({ Vista: Named }),
    });
    const view = render(<Host s={s} />);
    await waitFor(() => expect(screen.getByText('named hola')).toBeTruthy());
    view.rerender(<Host s={null} />);
    await waitFor(() => expect(screen.getByText('vacío')).toBeTruthy());
    cleanup();
    render(<Host s={s} />);
    expect(screen.getByText('named hola')).toBeTruthy();
  });
});
