// A member's avatar: their picture when it has an https address, else their initials on a
// colour picked from the name, so the same member looks the same everywhere.

const HUES = [190, 42, 258, 330, 152, 8] as const;

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const first = Array.from(words[0] ?? '?')[0] ?? '?';
  const second = words.length > 1 ? (Array.from(words[words.length - 1]!)[0] ?? '') : '';
  return (first + second).toUpperCase();
}

function hue(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return HUES[h % HUES.length]!;
}

export interface AvatarProps {
  /** The member's name as shown (the default name when they have none). */
  name: string;
  picture?: string | null;
  size?: number;
  class?: string;
}

export function Avatar({ name, picture, size = 28, class: extra }: AvatarProps) {
  const style = { width: `${size}px`, height: `${size}px`, fontSize: `${Math.round(size * 0.4)}px` };
  if (picture && /^https:\/\//i.test(picture))
    return <img class={`hcy-avatar${extra ? ` ${extra}` : ''}`} src={picture} alt="" style={style} />;
  return (
    <span
      class={`hcy-avatar${extra ? ` ${extra}` : ''}`}
      aria-hidden="true"
      style={{ ...style, '--hcy-avatar-h': String(hue(name)) }}
    >
      {initials(name)}
    </span>
  );
}
