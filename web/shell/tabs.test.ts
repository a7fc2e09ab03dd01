import { describe, expect, it } from 'vitest';
import { parseStoredTab, planGoto, planSelect, radarPageFor, type ShellStep, type ShellTab } from './tabs';

describe('planSelect', () => {
  const cases: Array<[string, ShellTab, ShellTab, string | undefined, boolean, ShellStep[]]> = [
    ['Núcleo signed out asks for sign-in and stays', 'radar', 'nucleo', undefined, false, [{ kind: 'emit', name: 'hcy-request-auth-gate' }]],
    ['the current tab again is a tap', 'radar', 'radar', undefined, true, [{ kind: 'emit', name: 'hcy-tab-tapped', detail: { tab: 'radar' } }]],
    ['Holoteca without a sub opens its dashboard', 'radar', 'holoteca', undefined, false, [
      { kind: 'store', key: 'hcy-holoteca-tab', value: 'dashboard' },
      { kind: 'switch', tab: 'holoteca' },
    ]],
    ['Núcleo signed in opens its dashboard', 'holoteca', 'nucleo', undefined, true, [
      { kind: 'store', key: 'hcy-nucleo-tab', value: 'dashboard' },
      { kind: 'switch', tab: 'nucleo' },
    ]],
    ['a submenu pick on the current tab still switches and announces the sub', 'holoteca', 'holoteca', 'codices', false, [
      { kind: 'switch', tab: 'holoteca' },
      { kind: 'emit', name: 'hcy-goto-tab', detail: { tab: 'holoteca', sub: 'codices' } },
    ]],
    ['a plain tab just switches', 'holoteca', 'decodificador', undefined, false, [{ kind: 'switch', tab: 'decodificador' }]],
  ];
  it.each(cases)('%s', (_name, current, tab, sub, signedIn, steps) => {
    expect(planSelect(current, tab, sub, signedIn)).toEqual(steps);
  });
});

describe('planGoto', () => {
  it('stores a My Core section before switching', () => {
    expect(planGoto({ tab: 'nucleo', sub: 'ajustes' })).toEqual([
      { kind: 'store', key: 'hcy-nucleo-tab', value: 'ajustes' },
      { kind: 'switch', tab: 'nucleo' },
    ]);
  });
  it('stores a Holoteca section before switching', () => {
    expect(planGoto({ tab: 'holoteca', sub: 'codices' })[0]).toEqual({ kind: 'store', key: 'hcy-holoteca-tab', value: 'codices' });
  });
  it.each([[{ tab: 'mirror' }], [null], [undefined], ['radar'], [{}], [{ tab: 3 }]])('ignores %j', (detail) => {
    expect(planGoto(detail)).toEqual([]);
  });
  it('switches to a hidden tab without touching sections', () => {
    expect(planGoto({ tab: 'sendero', sub: 'x' })).toEqual([{ kind: 'switch', tab: 'sendero' }]);
  });
});

describe('stored tab and Radar page', () => {
  it.each([
    [null, 'radar'],
    ['comunidad', 'comunidad'],
    ['espejo', 'radar'],
    ['', 'radar'],
  ])('%j restores as %s', (stored, tab) => {
    expect(parseStoredTab(stored)).toBe(tab);
  });
  it('hides the Radar under the tabs drawn above it', () => {
    expect(['radar', 'modulos', 'holoteca', 'decodificador', 'nucleo', 'sendero', 'comunidad'].map((t) => radarPageFor(t as ShellTab))).toEqual([
      'radar', 'modulos', null, 'decodificador', null, null, null,
    ]);
  });
});
