"""The thirteen sampled cues, written as tones and puffs in the cue pitch set.

Tone(note, at, a, d, p, ...): starts at `at` s, rises over `a` s to gain `p`, falls over `d` s.
Puff(at, a, d, p, f0, f1, q): band-passed noise, centre sliding f0 -> f1, same envelope.
Timings that meet a haptic pulse are noted; the page fires its pulses against the sample
(every file starts 10 ms late, see synth.LEAD, which the ear does not notice).
"""

from synth import Puff, Tone

CUES = {
    # Seal: a low swell that peaks with the first pulse (90 ms) and a soft stamp that
    # closes it with the second (1180 ms).
    "sello": (
        [
            Tone("E3", 0.0, 0.09, 1.4, 0.09),
            Tone("E4", 0.0, 0.09, 1.0, 0.03, wave="triangle"),
            Tone("E5", 0.12, 0.3, 1.2, 0.05),
            Tone("B5", 0.5, 0.35, 1.1, 0.028),
            Tone("B4", 1.18, 0.008, 0.8, 0.03),
            Tone("E5", 1.18, 0.008, 0.7, 0.045),
            Tone("E6", 1.18, 0.01, 0.5, 0.016, detune=3),
        ],
        [
            Puff(0.0, 0.09, 0.9, 0.02, 1400, 900, q=0.6),
            Puff(1.18, 0.004, 0.12, 0.014, 2600, q=0.9),
        ],
    ),
    # Measurement: a breath that rises while four notes climb at 620 ms steps, one on
    # each haptic pulse (620, 1240, 1860, 2480 ms); the fourth settles as a fifth.
    "medicion": (
        [
            Tone("E4", 0.62, 0.02, 0.85, 0.06),
            Tone("G#4", 1.24, 0.02, 0.85, 0.06),
            Tone("B4", 1.86, 0.02, 0.85, 0.062),
            Tone("E5", 2.48, 0.02, 0.95, 0.07),
            Tone("B5", 2.48, 0.03, 0.9, 0.035),
            Tone("E3", 2.48, 0.06, 1.0, 0.04),
        ],
        [
            Puff(0.0, 0.55, 2.4, 0.016, 600, 1800, q=0.5),
            Puff(2.48, 0.01, 0.4, 0.018, 3000, q=0.9),
        ],
    ),
    # Loading: the page plays it from 0.58 s, so the body starts there from silence
    # (no click at the cut); the short intake before it only sounds when played whole.
    "carga": (
        [
            Tone("E4", 0.58, 0.6, 2.15, 0.06, to="E5", glide=2.0),
            Tone("B4", 0.58, 0.7, 2.05, 0.035, to="B5", glide=2.0),
            Tone("E6", 1.6, 0.5, 1.1, 0.006, detune=4),
        ],
        [
            Puff(0.0, 0.25, 0.28, 0.012, 500, 1400, q=0.6),
            Puff(0.58, 0.8, 1.9, 0.01, 900, 2600, q=0.7),
        ],
    ),
    # Acquired: a light opening, a full chord on the heavy pulse (290 ms) and a sparkle
    # on the last light one (560 ms).
    "adquirido": (
        [
            Tone("B4", 0.0, 0.006, 0.25, 0.05),
            Tone("E5", 0.0, 0.006, 0.2, 0.03),
            Tone("E3", 0.29, 0.008, 0.9, 0.1, wave="triangle"),
            Tone("E4", 0.29, 0.008, 0.8, 0.05),
            Tone("G#4", 0.29, 0.01, 0.8, 0.04),
            Tone("B4", 0.29, 0.01, 0.8, 0.04),
            Tone("B5", 0.56, 0.01, 0.7, 0.035),
            Tone("E6", 0.56, 0.01, 0.6, 0.03),
            Tone("G#5", 0.6, 0.012, 0.7, 0.02, detune=4),
        ],
        [
            Puff(0.0, 0.004, 0.08, 0.015, 3000, q=0.9),
            Puff(0.29, 0.005, 0.25, 0.03, 900, 400, q=0.7),
            Puff(0.56, 0.006, 0.2, 0.012, 4200, q=1.0),
        ],
    ),
    # Advance (also the light "toque"): a quick rising fourth.
    "avance": (
        [
            Tone("B4", 0.0, 0.005, 0.09, 0.06),
            Tone("E5", 0.04, 0.006, 0.16, 0.07),
        ],
        [Puff(0.0, 0.004, 0.05, 0.015, 2600, q=0.9)],
    ),
    # Densification: voices enter from high to low while the air condenses downward.
    "densificacion": (
        [
            Tone("E5", 0.0, 0.25, 0.9, 0.02, detune=6),
            Tone("B4", 0.15, 0.25, 1.0, 0.035),
            Tone("G#4", 0.3, 0.25, 1.0, 0.04),
            Tone("E4", 0.45, 0.2, 1.1, 0.05),
            Tone("E3", 0.6, 0.15, 1.1, 0.06, wave="triangle"),
        ],
        [Puff(0.0, 0.5, 0.9, 0.02, 3400, 800, q=0.7)],
    ),
    # Friction: two low soft strikes a semitone apart, one per pulse (0, 55 ms).
    "friccion": (
        [
            Tone("E4", 0.0, 0.004, 0.12, 0.06, wave="triangle"),
            Tone("Eb4", 0.055, 0.004, 0.2, 0.06, wave="triangle"),
        ],
        [
            Puff(0.0, 0.004, 0.07, 0.02, 700, q=0.8),
            Puff(0.055, 0.004, 0.09, 0.018, 520, q=0.8),
        ],
    ),
    # Achievement: E - G# - B on the three pulses (0, 140, 320 ms), opening upward.
    "logro": (
        [
            Tone("E5", 0.0, 0.006, 0.35, 0.05),
            Tone("G#5", 0.14, 0.008, 0.45, 0.06),
            Tone("E4", 0.14, 0.01, 0.6, 0.035),
            Tone("B5", 0.32, 0.01, 0.9, 0.055),
            Tone("E6", 0.32, 0.015, 0.8, 0.02, detune=4),
            Tone("E3", 0.32, 0.03, 1.0, 0.04),
        ],
        [
            Puff(0.0, 0.004, 0.06, 0.012, 3200, q=0.9),
            Puff(0.32, 0.05, 0.6, 0.014, 1800, 4200, q=0.8),
        ],
    ),
    # Tab: the smallest tick.
    "pestana": (
        [
            Tone("C#5", 0.0, 0.003, 0.08, 0.05, wave="triangle"),
            Tone("E6", 0.0, 0.002, 0.035, 0.01),
        ],
        [Puff(0.0, 0.002, 0.035, 0.018, 2400, q=1.1)],
    ),
    # Presence: a slow breath in with a widened fifth, no pulse.
    "presencia": (
        [
            Tone("E4", 0.0, 0.45, 1.5, 0.04),
            Tone("B4", 0.1, 0.5, 1.4, 0.03, detune=4),
            Tone("B4", 0.1, 0.5, 1.4, 0.015, detune=-5),
            Tone("E5", 0.3, 0.5, 1.2, 0.018),
            Tone("G#5", 0.55, 0.4, 1.0, 0.008),
        ],
        [Puff(0.0, 0.6, 1.2, 0.015, 500, 1500, q=0.6)],
    ),
    # Pulse: one soft low beat.
    "pulso": (
        [
            Tone("E3", 0.0, 0.012, 0.45, 0.1),
            Tone("E4", 0.0, 0.01, 0.3, 0.03, wave="triangle"),
            Tone("B4", 0.02, 0.01, 0.35, 0.015),
        ],
        [Puff(0.0, 0.006, 0.1, 0.02, 400, q=0.7)],
    ),
    # Revelation: a veil of air lifts and the chord appears on the medium pulse (120 ms).
    "revelacion": (
        [
            Tone("B4", 0.0, 0.01, 0.25, 0.035),
            Tone("E5", 0.12, 0.008, 0.7, 0.07),
            Tone("B5", 0.12, 0.01, 0.8, 0.04),
            Tone("G#5", 0.2, 0.02, 0.8, 0.025),
            Tone("E6", 0.26, 0.03, 0.8, 0.018, detune=4),
        ],
        [Puff(0.0, 0.12, 0.5, 0.02, 700, 4200, q=0.8)],
    ),
    # Selection: a crisp fourth, C# to G#.
    "seleccion": (
        [
            Tone("C#5", 0.0, 0.004, 0.1, 0.055),
            Tone("G#5", 0.028, 0.005, 0.14, 0.045),
        ],
        [Puff(0.0, 0.003, 0.04, 0.014, 3600, q=1.0)],
    ),
}
