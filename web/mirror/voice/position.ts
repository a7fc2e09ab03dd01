// Where the voice is: seeking across parts, and the character being spoken (from the service's
// time marks, or from character weights when there are none).

export interface SeekTarget {
  part: number;
  at: number;
}

/**
 * The part and second a relative seek lands on: back into earlier parts while their length is
 * known, forward into the next part by the excess, else just before the end.
 */
export function seekTarget(
  part: number,
  position: number,
  delta: number,
  durations: readonly (number | undefined)[],
  total: number,
): SeekTarget {
  let p = part;
  let at = position + delta;
  while (at < 0 && p > 0 && durations[p - 1] !== undefined) {
    p -= 1;
    at += durations[p]!;
  }
  if (at < 0) at = 0;
  const length = durations[p];
  if (length !== undefined && at > length - 0.25) {
    if (p + 1 < total) {
      at = Math.max(0, at - length);
      p += 1;
    } else {
      at = Math.max(0, length - 0.35);
    }
  }
  return { part: p, at };
}

/** Mark times in seconds from the header: base-36 deltas in hundredths; fewer than 2 is none. */
export function parseMarks(header: string | null): number[] | null {
  if (!header) return null;
  let sum = 0;
  const times: number[] = [];
  for (const piece of header.split('.')) {
    const n = parseInt(piece, 36);
    if (!Number.isFinite(n) || n < 0) return null;
    sum += n;
    times.push(sum / 100);
  }
  return times.length >= 2 ? times : null;
}

/** The character at `seconds`: binary search of the marks, linear between two of them. */
export function charFromMarks(marks: readonly number[], every: number, seconds: number): number {
  const last = marks.length - 1;
  if (seconds <= marks[0]!) return 0;
  if (seconds >= marks[last]!) return last * every;
  let lo = 0;
  let hi = last;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (marks[mid]! <= seconds) lo = mid;
    else hi = mid;
  }
  const span = marks[hi]! - marks[lo]!;
  const f = span > 0 ? (seconds - marks[lo]!) / span : 0;
  return Math.round((lo + f) * every);
}

function weight(c: string): number {
  if (c === '\n') return 3.2;
  if (c === '.' || c === '!' || c === '?' || c === '…') return 7;
  if (c === ',' || c === ';' || c === ':') return 3.4;
  return 1;
}

/** Cumulative character weights of a part (pauses weigh more than letters). */
export function cumulativeWeights(text: string): number[] {
  const out: number[] = [];
  let sum = 0;
  for (const c of text) {
    sum += weight(c);
    out.push(sum);
    if (c.length === 2) out.push(sum);
  }
  return out;
}

/** The first index whose cumulative weight reaches `fraction` of the total. */
export function charFromWeights(cumulative: readonly number[], fraction: number): number {
  if (cumulative.length === 0) return 0;
  const goal = Math.min(1, Math.max(0, fraction)) * cumulative[cumulative.length - 1]!;
  let lo = 0;
  let hi = cumulative.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cumulative[mid]! >= goal) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The played fraction: the output's, or a wall-clock estimate over bytes / 8,000 s. */
export function playedFraction(
  outputPos: number,
  outputDur: number,
  elapsedS: number,
  bytes: number,
): number {
  const byOutput = outputDur > 0 ? outputPos / outputDur : 0;
  const expected = bytes / 8000;
  const byClock = expected > 0 ? elapsedS / expected : 0;
  return Math.min(0.985, Math.max(byOutput, byClock));
}

/** The loading estimate's percentage after `elapsed` of `expected` milliseconds. */
export function loadingPercent(elapsed: number, expected: number): number {
  const r = elapsed / expected;
  const p = r <= 1 ? 92 * r : 92 + 7 * (1 - Math.exp(-0.8 * (r - 1)));
  return Math.min(98, Math.round(p));
}
