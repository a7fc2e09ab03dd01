// The crew-member picker, which other features open through the 'crew-picker' place to invite
// members (shared journal notes; groups in messages).
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';
import type { CrewPickerProps } from './types';

const entryTexts = defineGroup({
  es: { 'invitar.acceso': 'Invitar' },
  en: { 'invitar.acceso': 'Invite' },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

declare module '../../core/features' {
  interface PlaceProps {
    'crew-picker': CrewPickerProps;
  }
}

export default defineFeature({
  key: 'invitar',
  labelKey: 'invitar.acceso',
  entryTexts,
  places: { 'crew-picker': () => import('./CrewPicker').then((m) => m.CrewPicker) },
  texts: () => import('./texts'),
});
