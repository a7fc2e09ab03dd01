"""Voice samples for the Mirror's voice picker: one short introduction per voice and
language, spoken by espeak-ng. Each voice has its own variant, pitch and pace so that
the five are told apart at once.

The settings live in assets/voices.json, which the local voice service reads too, so a
sample sounds like the voice that later reads the replies.

voice: language + variant; pitch 0..99; speed in words per minute. Note that espeak-ng
ignores the variant after "en-gb", so British English is written "en" or "en-gb-x-rp".
Rough median pitch heard: Owen 80 Hz, Bennett 100, Margo 165 (breathy, slow),
Vexa 175 (Klatt synthesis, quick), Cordelia 230."""

import json
from pathlib import Path

# id -> espeak-ng settings per language and the sentence it says (see the JSON file).
VOICES = json.loads((Path(__file__).resolve().parents[2] / "assets" / "voices.json").read_text("utf-8"))
