"""Voice samples for the Mirror's voice picker: one short introduction per voice and
language, spoken by espeak-ng. Each voice has its own variant, pitch and pace so that
the five are told apart at once."""

# id -> espeak-ng settings per language and the sentence it says.
# voice: language + variant; pitch 0..99; speed in words per minute. Note that espeak-ng
# ignores the variant after "en-gb", so British English is written "en" or "en-gb-x-rp".
# Rough median pitch heard: Owen 80 Hz, Bennett 100, Margo 165 (breathy, slow),
# Vexa 175 (Klatt synthesis, quick), Cordelia 230.
VOICES = {
    "bennett": {
        "es": {"voice": "es-419+m3", "pitch": 42, "speed": 150,
               "text": "Hola, soy Bennett. Leeré para ti cada respuesta del Espejo, con calma y claridad."},
        "en": {"voice": "en-us+m3", "pitch": 42, "speed": 150,
               "text": "Hello, I am Bennett. I will read each of the Mirror's replies to you, calmly and clearly."},
    },
    "owen": {
        "es": {"voice": "es-419+m1", "pitch": 22, "speed": 135,
               "text": "Soy Owen. Respira hondo; vamos paso a paso, a tu ritmo."},
        "en": {"voice": "en-gb-x-rp+m1", "pitch": 22, "speed": 135,
               "text": "I am Owen. Take a deep breath; we will go step by step, at your own pace."},
    },
    "cordelia": {
        "es": {"voice": "es-419+f4", "pitch": 72, "speed": 158,
               "text": "Hola, soy Cordelia. Te acompaño mientras escuchas lo que tu núcleo tiene que decir."},
        "en": {"voice": "en-us+f4", "pitch": 72, "speed": 158,
               "text": "Hi, I am Cordelia. I will keep you company while you listen to what your core has to say."},
    },
    "margo": {
        "es": {"voice": "es-419+f3", "pitch": 18, "speed": 140,
               "text": "Soy Margo. Escucha sin prisa: cada palabra tiene su tiempo."},
        "en": {"voice": "en+f3", "pitch": 18, "speed": 140,
               "text": "I am Margo. Listen without hurry: every word has its time."},
    },
    "vexa": {
        "es": {"voice": "es-419+klatt4", "pitch": 99, "speed": 165,
               "text": "Soy Vexa, una voz hecha a tu medida. Te hablo desde el otro lado del Espejo."},
        "en": {"voice": "en-us+klatt4", "pitch": 99, "speed": 165,
               "text": "I am Vexa, a voice shaped just for you. I speak from the other side of the Mirror."},
    },
}
