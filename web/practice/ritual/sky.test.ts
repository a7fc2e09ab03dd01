import { describe, expect, it } from 'vitest';
import { drawingSize, easeToward, hardware, tooSlow } from './sky';

describe('the sky', () => {
  it.each([
    ['a 2× screen is drawn at 1.5×', 400, 480, 2, 600, 720],
    ['a 1× screen at 1×', 400, 480, 1, 400, 480],
    ['a 1.25× screen at 1.25×', 400, 480, 1.25, 500, 600],
    ['an unknown ratio at 1×', 400, 480, 0, 400, 480],
  ])('%s', (_name, w, h, dpr, dw, dh) => {
    expect(drawingSize(w, h, dpr)).toEqual({ w: dw, h: dh });
  });

  it('eases progress and bloom towards their targets at their rates', () => {
    // After one second at 2.4 per second, e^-2.4 of the distance is left.
    expect(easeToward(0, 1, 2.4, 1)).toBeCloseTo(1 - Math.exp(-2.4));
    expect(easeToward(1, 0, 1.6, 0.5)).toBeCloseTo(Math.exp(-0.8));
    expect(easeToward(0.3, 0.3, 2.4, 0.016)).toBe(0.3);
    expect(easeToward(0.2, 1, 2.4, 0)).toBeCloseTo(0.2, 12);
  });

  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', false],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)', false],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', true],
    [null, true],
  ])('renderer %s is hardware: %s', (renderer, drawsOnCard) => {
    const gl = {
      getExtension: () => (renderer === null ? null : { UNMASKED_RENDERER_WEBGL: 1 }),
      getParameter: () => renderer,
    } as unknown as WebGLRenderingContext;
    expect(hardware(gl)).toBe(drawsOnCard);
  });

  it.each([
    [40, 2000, false],
    [39, 2000, true],
    [8, 2100, true],
    [120, 2000, false],
  ])('%i frames in %i ms are too few: %s', (frames, ms, slow) => {
    expect(tooSlow(frames, ms)).toBe(slow);
  });
});
