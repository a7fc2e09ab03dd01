// Client settings, compiled in from the build profile (HCY_PUBLIC_* names). Read once at
// start; a missing or empty one is logged and yields the empty string so that callers can
// treat "" as "not configured" without ever throwing.

type EnvName =
  | 'HCY_PUBLIC_SUPABASE_URL'
  | 'HCY_PUBLIC_SUPABASE_ANON_KEY'
  | 'HCY_PUBLIC_CLERK_PUBLISHABLE_KEY'
  | 'HCY_PUBLIC_SIGNIN_URL'
  | 'HCY_PUBLIC_WEB_ORIGIN'
  | 'HCY_PUBLIC_MEDIA_URL'
  | 'HCY_PUBLIC_TERMS_URL'
  | 'HCY_PUBLIC_PRIVACY_URL';

type Env = Partial<Record<EnvName, string | undefined>>;

function trimSlash(url: string): string {
  return url.replace(/\/+$/, '');
}

/** One setting: the profile's value, else the built-in default, else "" with a log line. */
export function readSetting(env: Env, name: EnvName, fallback = ''): string {
  const raw = env[name];
  const value = typeof raw === 'string' && raw.trim() !== '' ? raw.trim() : fallback;
  if (value === '') {
    try {
      console.warn(`[env] Falta o está vacío: ${name}`);
    } catch {
      /* a console that fails must not stop start-up */
    }
  }
  return value;
}

export interface Settings {
  /** Base URL of the database service (https). */
  SUPABASE_URL: string;
  /** Public (anonymous) key of the database service; never shown. */
  SUPABASE_ANON_KEY: string;
  /** Publishable key of the sign-in service. */
  CLERK_PK: string;
  /** Base URL of the sign-in service's frontend API. */
  SIGNIN_URL: string;
  /** Host name (with port) the sign-in client talks to; the sign-in bridge routes it. */
  SIGNIN_HOST: string;
  /** The product's web origin: "Origin" for the sign-in service, base of social sign-in. */
  WEB_ORIGIN: string;
  /** Public media store. */
  MEDIA_URL: string;
  /** The maker's terms and privacy pages. */
  TERMS_URL: string;
  PRIVACY_URL: string;
}

function hostOf(url: string): string {
  try {
    return url ? new URL(url).host : '';
  } catch {
    return '';
  }
}

export function buildSettings(env: Env): Settings {
  const signinUrl = trimSlash(readSetting(env, 'HCY_PUBLIC_SIGNIN_URL'));
  return {
    SUPABASE_URL: trimSlash(readSetting(env, 'HCY_PUBLIC_SUPABASE_URL')),
    SUPABASE_ANON_KEY: readSetting(env, 'HCY_PUBLIC_SUPABASE_ANON_KEY'),
    CLERK_PK: readSetting(env, 'HCY_PUBLIC_CLERK_PUBLISHABLE_KEY'),
    SIGNIN_URL: signinUrl,
    SIGNIN_HOST: hostOf(signinUrl),
    WEB_ORIGIN: trimSlash(readSetting(env, 'HCY_PUBLIC_WEB_ORIGIN')),
    MEDIA_URL: trimSlash(readSetting(env, 'HCY_PUBLIC_MEDIA_URL')),
    TERMS_URL: readSetting(env, 'HCY_PUBLIC_TERMS_URL', 'https://halcyra.com/terminos'),
    PRIVACY_URL: readSetting(env, 'HCY_PUBLIC_PRIVACY_URL', 'https://halcyra.com/privacidad'),
  };
}

export const settings: Readonly<Settings> = Object.freeze(buildSettings(import.meta.env as Env));

/** Public pages of the medical notice's sources (deployment settings, public addresses). */
export const MEDICAL_SOURCES = {
  openFoodFacts: 'https://world.openfoodfacts.org/',
  omsAlimentacion: 'https://www.who.int/es/news-room/fact-sheets/detail/healthy-diet',
  fdaFood: 'https://www.fda.gov/food',
  omsActividad: 'https://www.who.int/es/news-room/fact-sheets/detail/physical-activity',
  omsSueno: 'https://www.who.int/europe/news/item/28-10-2022-sleep-and-health',
  nih: 'https://www.nih.gov/',
  omsSaludMental:
    'https://www.who.int/es/news-room/fact-sheets/detail/mental-health-strengthening-our-response',
  nimh: 'https://www.nimh.nih.gov/',
  medlineplus: 'https://medlineplus.gov/spanish/',
  oms: 'https://www.who.int/es',
} as const;
