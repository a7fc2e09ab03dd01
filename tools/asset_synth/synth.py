"""A small tone-and-puff synthesiser (pure Python, no third-party modules).

It mirrors the page's own cue synthesiser: a tone is an oscillator whose gain rises
exponentially from 0.0001 to its peak and falls back to 0.0001, a puff is white noise
through a band-pass filter with the same envelope. Rendering offline lets the samples
be longer and smoother than what the page builds on the spot, while sounding like them.
"""

import math
import random
import struct
import wave

RATE = 48000
FLOOR = 0.0001  # the envelope's resting gain, as in the page's synthesiser
TAIL = 0.08  # an oscillator stops this long after its envelope has fallen
# Files start with LEAD of silence and no rise is shorter than MIN_ATTACK: the AAC coder
# spreads sharper onsets back over the first samples, which then start off zero (a click).
LEAD = 0.01
MIN_ATTACK = 0.006

# Equal-tempered pitch set tuned to A4 = 432 Hz.
A4 = 432.0
_SEMITONE = {"C": -9, "C#": -8, "Eb": -6, "D": -7, "E": -5, "F": -4, "F#": -3,
             "G": -2, "G#": -1, "A": 0, "Bb": 1, "B": 2}


def note(name):
    """Frequency of a note such as "E3", "G#4" or "Eb4"."""
    pitch, octave = name[:-1], int(name[-1])
    return A4 * 2.0 ** ((_SEMITONE[pitch] + 12 * (octave - 4)) / 12.0)


class Tone:
    def __init__(self, pitch, at, a, d, p, detune=0.0, wave="sine", to=None, glide=None):
        self.f0 = note(pitch) * 2.0 ** (detune / 1200.0)
        # Optional exponential glide to another note over `glide` seconds.
        self.f1 = note(to) * 2.0 ** (detune / 1200.0) if to else self.f0
        a = max(a, MIN_ATTACK)
        self.glide = glide if glide else a + d
        self.at, self.a, self.d, self.p, self.wave = LEAD + at, a, d, max(p, 0.0002), wave

    def end(self):
        return self.at + self.a + self.d + TAIL


class Puff:
    def __init__(self, at, a, d, p, f0, f1=None, q=0.8):
        self.at, self.a, self.d, self.p = LEAD + at, max(a, MIN_ATTACK), d, max(p, 0.0002)
        self.f0, self.f1, self.q = f0, f1 if f1 else f0, q

    def end(self):
        return self.at + self.a + self.d + TAIL


def _envelope(t, a, d, p):
    """Gain at t seconds after the start: exponential rise, exponential fall, then a
    linear run down to true zero over TAIL (the oscillator stopping would click)."""
    if t < a:
        return FLOOR * (p / FLOOR) ** (t / a)
    t -= a
    if t < d:
        return p * (FLOOR / p) ** (t / d)
    t -= d
    return FLOOR * max(0.0, 1.0 - t / TAIL)


def _oscillator(kind):
    if kind == "sine":
        return math.sin
    if kind == "triangle":
        # Band-limited triangle: odd harmonics at 1/n^2 with alternating sign; soft and
        # alias-free at every pitch we use.
        weights = [(n, (8 / math.pi ** 2) * (-1) ** k / n ** 2) for k, n in enumerate((1, 3, 5, 7))]
        return lambda x: sum(w * math.sin(n * x) for n, w in weights)
    raise ValueError(f"unknown wave {kind}")


def _render_tone(tone, out):
    start = int(round(tone.at * RATE))
    count = int(tone.end() * RATE) - start
    wave_fn = _oscillator(tone.wave)
    ratio = tone.f1 / tone.f0
    phase = 0.0
    for i in range(count):
        t = i / RATE
        g = min(1.0, t / tone.glide)
        freq = tone.f0 * ratio ** g
        out[start + i] += _envelope(t, tone.a, tone.d, tone.p) * wave_fn(phase)
        phase += 2 * math.pi * freq / RATE
        if phase > 2 * math.pi:
            phase -= 2 * math.pi


def _render_puff(puff, out, rng):
    start = int(round(puff.at * RATE))
    count = int(puff.end() * RATE) - start
    span = puff.a + puff.d
    ratio = puff.f1 / puff.f0
    x1 = x2 = y1 = y2 = 0.0
    b0 = a1 = a2 = 0.0
    for i in range(count):
        t = i / RATE
        if i % 16 == 0:
            # Band-pass with 0 dB peak gain; the centre slides exponentially f0 -> f1.
            fc = puff.f0 * ratio ** min(1.0, t / span)
            w0 = 2 * math.pi * fc / RATE
            alpha = math.sin(w0) / (2 * puff.q)
            norm = 1 + alpha
            b0, a1, a2 = alpha / norm, -2 * math.cos(w0) / norm, (1 - alpha) / norm
        x0 = rng.random() * 2 - 1
        y0 = b0 * x0 - b0 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x0, y1, y0
        out[start + i] += y0 * _envelope(t, puff.a, puff.d, puff.p)


def render(tones, puffs, seed, pad=0.02):
    """Mono samples (floats) of a cue, long enough for every tail plus `pad`."""
    length = max(e.end() for e in list(tones) + list(puffs)) + pad
    out = [0.0] * (int(length * RATE) + 1)
    for tone in tones:
        _render_tone(tone, out)
    rng = random.Random(seed)
    for puff in puffs:
        _render_puff(puff, out, rng)
    return out


def finish(samples, peak_dbfs=-1.0, fade_in=0.002, fade_out=0.03):
    """Normalise to a peak level and fade both ends so the file starts and ends at zero."""
    peak = max(abs(s) for s in samples) or 1.0
    gain = 10 ** (peak_dbfs / 20) / peak
    n = len(samples)
    fi, fo = int(fade_in * RATE), int(fade_out * RATE)
    out = []
    for i, s in enumerate(samples):
        g = gain
        if i < fi:
            g *= i / fi
        if i >= n - fo:
            g *= (n - 1 - i) / fo
        out.append(s * g)
    return out


def write_wav(path, samples, rate=RATE):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def read_wav(path):
    """Mono 16-bit WAV as floats, with its rate."""
    with wave.open(str(path), "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise ValueError(f"{path}: expected mono 16-bit PCM")
        rate = w.getframerate()
        raw = w.readframes(w.getnframes())
    return [v / 32767 for (v,) in struct.iter_unpack("<h", raw)], rate
