// A catalogue group: one feature's texts in both languages. The type makes a key that is
// missing from either language a compile error; the catalogue test checks the rest.

export type Lang = 'es' | 'en';

export interface TextGroup<K extends string = string> {
  es: Record<K, string>;
  en: Record<K, string>;
}

export function defineGroup<K extends string>(group: TextGroup<K>): TextGroup<K> {
  return group;
}
