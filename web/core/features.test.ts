import { afterEach, describe, expect, it } from 'vitest';
import { defineFeature, registerFeatures, warmUpFeatures } from './features';

describe('start-up work of the features', () => {
  afterEach(() => registerFeatures([]));

  it('runs for the member, each feature on its own', async () => {
    const ran: string[] = [];
    registerFeatures([
      defineFeature({ key: 'a', labelKey: 'nav.radar', warmUp: () => Promise.reject(new Error('chunk')) }),
      defineFeature({ key: 'b', labelKey: 'nav.radar' }),
      defineFeature({
        key: 'c',
        labelKey: 'nav.radar',
        warmUp: async () => async (id: string) => ran.push(id),
      }),
    ]);
    await warmUpFeatures('user_w');
    expect(ran).toEqual(['user_w']);
  });
});
