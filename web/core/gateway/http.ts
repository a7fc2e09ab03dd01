// Shared pieces of every call to the database service.

export function commonHeaders(key: string): Record<string, string> {
  return {
    'Content-Type': 'application/json',
    apikey: key,
    Authorization: `Bearer ${key}`,
  };
}

export function joinUrl(baseUrl: string, path: string): string {
  return `${baseUrl.replace(/\/+$/, '')}${path}`;
}

/** The body parsed as JSON, or null when it is empty or does not parse. */
export async function readJson(res: Response): Promise<unknown> {
  try {
    const text = await res.text();
    if (text.trim() === '') return null;
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
