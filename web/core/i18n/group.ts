// A catalogue group: one feature's texts in both languages. The type makes a key that is
// missing from either language a compile error; the catalogue test checks the rest.
//
// Every group file adds its keys to `TextKeys` by declaration merging, so `t()` accepts
// exactly the keys some group defines and a misspelt key fails to compile:
//   const texts = defineGroup({ es: {...}, en: {...} });
//   export default texts;
//   declare module '<path>/core/i18n/group' {
//     interface TextKeys extends Record<keyof typeof texts.es, true> {}
//   }

export type Lang = 'es' | 'en';

export interface TextGroup<K extends string = string> {
  es: Record<K, string>;
  en: Record<K, string>;
}

// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- filled by every group file
export interface TextKeys {}

/** A key of the whole catalogue, whichever group defines it and whether it is loaded yet. */
export type TextKey = keyof TextKeys & string;

export function defineGroup<K extends string>(group: TextGroup<K>): TextGroup<K> {
  return group;
}
