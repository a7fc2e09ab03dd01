import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { render as preactRender } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { on } from '../events';
import { setLang } from '../i18n';
import { BodyPortal } from './BodyPortal';
import { ConfirmDialog } from './ConfirmDialog';
import { HoldButton } from './HoldButton';
import { Layer } from './Layer';

const escape = () => fireEvent.keyDown(window, { key: 'Escape' });

describe('shared building blocks', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('a layer announces itself while open, and Escape closes only the topmost', () => {
    setLang('es');
    const heard: string[] = [];
    const offs = [
      on('hcy-overlay-open', () => heard.push('open')),
      on('hcy-overlay-close', () => heard.push('close')),
    ];
    const closeOuter = vi.fn();
    const cancelInner = vi.fn();
    const view = render(
      <Layer onClose={closeOuter}>
        <ConfirmDialog title="¿Borrar?" confirmLabel="Borrar" onConfirm={() => {}} onCancel={cancelInner} />
      </Layer>,
    );
    expect(heard).toEqual(['open']);
    escape();
    expect(cancelInner).toHaveBeenCalledTimes(1);
    expect(closeOuter).not.toHaveBeenCalled();
    expect(screen.getByText('Cancelar')).toBeTruthy();
    view.unmount();
    expect(heard).toEqual(['open', 'close']);
    offs.forEach((off) => off());
  });

  it('Escape reaches a layer in the same task that puts it on screen', () => {
    // Plain render, no act(): effects that wait for the next frame would not have run yet.
    const host = document.createElement('div');
    const closed = vi.fn();
    preactRender(<Layer onClose={closed} />, host);
    escape();
    expect(closed).toHaveBeenCalledTimes(1);
    preactRender(null, host);
  });

  it('a body portal draws on <body> outside its holder, follows its updates and leaves with it', () => {
    const clicked = vi.fn();
    const Holder = ({ label }: { label: string }) => (
      <div data-testid="holder">
        <BodyPortal>
          <button type="button" data-testid="portalled" onClick={clicked}>
            {label}
          </button>
        </BodyPortal>
      </div>
    );
    const view = render(<Holder label="uno" />);
    const drawn = () => document.body.querySelector('[data-testid="portalled"]');
    expect(drawn()?.textContent).toBe('uno');
    expect(screen.getByTestId('holder').contains(drawn())).toBe(false);
    expect(view.container.contains(drawn())).toBe(false);
    view.rerender(<Holder label="dos" />);
    expect(drawn()?.textContent).toBe('dos');
    fireEvent.click(drawn()!);
    expect(clicked).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(drawn()).toBeNull();
  });

  it('the hold button confirms only after the whole hold', async () => {
    vi.useFakeTimers();
    const confirmed = vi.fn();
    render(
      <HoldButton durationMs={2000} onConfirm={confirmed}>
        Sellar
      </HoldButton>,
    );
    const button = screen.getByRole('button');
    fireEvent.pointerDown(button, { button: 0, pointerId: 1 });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    fireEvent.pointerUp(button, { pointerId: 1 });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(confirmed).not.toHaveBeenCalled();
    fireEvent.pointerDown(button, { button: 0, pointerId: 1 });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2100);
    });
    expect(confirmed).toHaveBeenCalledTimes(1);
  });
});
