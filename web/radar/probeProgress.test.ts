import { describe, expect, it } from 'vitest';
import { answeredCount, hydrate, parseLocalProgress } from './probeProgress';

describe('probe progress', () => {
  it.each([
    ['{"cq":1,"ans":[25,50]}', { cq: 1, ans: [25, 50] }],
    ['{"cq":"1","ans":[25]}', null],
    ['{"cq":1,"ans":"25"}', null],
    ['nonsense', null],
    [null, null],
  ])('reads the device copy %j', (raw, expected) => {
    expect(parseLocalProgress(raw)).toEqual(expected);
  });

  it('resumes a server row on the question it names, with its answers', () => {
    const r = hydrate(null, [{ current_question: 2, answers_json: '[75,75]' }], 3);
    expect(r).toEqual({ prog: { cq: 2, ans: [75, 75] }, store: 'write' });
  });

  it('opens the last question when the server row points past the end', () => {
    expect(hydrate(null, [{ current_question: 9, answers_json: [0, 25, 50] }], 3).prog.cq).toBe(2);
  });

  it('starts over on an empty answer and keeps the device copy on a failure', () => {
    const local = { cq: 5, ans: [25, 50, 75] };
    expect(hydrate(local, [], 3)).toEqual({ prog: { cq: 0, ans: [] }, store: 'remove' });
    expect(hydrate(local, null, 3)).toEqual({ prog: { cq: 2, ans: [25, 50, 75] }, store: 'keep' });
  });

  it('counts only answered questions within the probe', () => {
    expect(answeredCount({ cq: 2, ans: [25, null, 50, 75] }, 3)).toBe(2);
    expect(answeredCount(null, 3)).toBe(0);
  });
});
