#!/usr/bin/env python3
"""Makes the sound cues, voice samples and icons that the page and the program carry.

    python3 tools/asset_synth/generate.py [sounds] [voices] [icons] [--report]

With no part named, all three are made. The outputs are committed; the build never runs
this. Every step is deterministic (fixed noise seeds, no timestamps or encoder versions in
the files), so running it again on the same tool versions gives the same bytes.
"""

import argparse
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # keep the committed folder free of caches

import synth  # noqa: E402
from cues import CUES  # noqa: E402
from voices import VOICES  # noqa: E402

REPO = HERE.parent.parent
SOUNDS = REPO / "assets" / "sounds"
VOCES = REPO / "assets" / "public" / "voces"
PUBLIC = REPO / "assets" / "public"
ICONS = REPO / "assets" / "icons"

# Debian package that provides each tool, for the error message.
TOOLS = {"ffmpeg": "ffmpeg", "espeak-ng": "espeak-ng", "rsvg-convert": "librsvg2-bin", "convert": "imagemagick"}

# No metadata, no encoder version string, no creation time.
BITEXACT = ["-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"]


def run(args):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL)


def ffmpeg(*args):
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args])


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pkgs = " ".join(sorted({TOOLS[t] for t in missing}))
        sys.exit(f"asset_synth: missing {', '.join(missing)} (apt-get install {pkgs})")


# --- sounds -------------------------------------------------------------------------

def make_sounds(work):
    need("ffmpeg")
    SOUNDS.mkdir(parents=True, exist_ok=True)
    for name, (tones, puffs) in sorted(CUES.items()):
        samples = synth.finish(synth.render(tones, puffs, seed=zlib.crc32(name.encode())))
        wav = work / f"{name}.wav"
        synth.write_wav(wav, samples)
        out = SOUNDS / f"{name}.m4a"
        # The "fast" coder keeps the soft attacks intact; the default one smears them
        # into clicks of up to +3 dB over the source peak at this rate.
        ffmpeg("-i", str(wav), *BITEXACT, "-c:a", "aac", "-aac_coder", "fast", "-b:a", "96k", "-ac", "1",
               "-movflags", "+faststart", str(out))
        print(f"sound  {out.relative_to(REPO)}")


# --- voices -------------------------------------------------------------------------

def _trim(samples, rate, threshold=0.004, pad=0.08):
    """Cut the synthesiser's leading and trailing silence down to `pad` seconds."""
    loud = [i for i, s in enumerate(samples) if abs(s) > threshold]
    if not loud:
        raise RuntimeError("espeak-ng produced silence")
    keep = int(pad * rate)
    return [0.0] * keep + samples[loud[0]:loud[-1] + 1] + [0.0] * keep


def make_voices(work):
    need("ffmpeg", "espeak-ng")
    VOCES.mkdir(parents=True, exist_ok=True)
    for voice_id, langs in sorted(VOICES.items()):
        for lang, v in sorted(langs.items()):
            raw = work / f"{voice_id}.{lang}.raw.wav"
            run(["espeak-ng", "-v", v["voice"], "-p", str(v["pitch"]), "-s", str(v["speed"]),
                 "-w", str(raw), v["text"]])
            samples, rate = synth.read_wav(raw)
            samples = _trim(samples, rate)
            peak = max(abs(s) for s in samples)
            fade = int(0.005 * rate)
            n = len(samples)
            gain = 10 ** (-1.0 / 20) / peak
            samples = [s * gain * min(1.0, i / fade, (n - 1 - i) / fade) for i, s in enumerate(samples)]
            wav = work / f"{voice_id}.{lang}.wav"
            synth.write_wav(wav, samples, rate)
            out = VOCES / f"{voice_id}.{lang}.mp3"
            ffmpeg("-i", str(wav), *BITEXACT, "-c:a", "libmp3lame", "-b:a", "32k", "-ac", "1",
                   "-id3v2_version", "0", "-write_id3v1", "0", str(out))
            print(f"voice  {out.relative_to(REPO)}")


# --- icons --------------------------------------------------------------------------

# Full-bleed square icons: the page head and the web app manifest ("maskable" needs the
# ground to reach every edge). Small sizes use the simplified drawing.
SQUARE = [
    (PUBLIC / "apple-touch-icon.png", 180),
    (PUBLIC / "favicon-32.png", 32),
    (PUBLIC / "favicon-64.png", 64),
    (PUBLIC / "icon-192.png", 192),
    (PUBLIC / "icon-512.png", 512),
]
# Rounded tiles with transparent corners: the desktop program and the page's app mark.
TILE = [
    (ICONS / "appicon-dark-128.png", 128),
    (ICONS / "32x32.png", 32),
    (ICONS / "128x128.png", 128),
    (ICONS / "128x128@2x.png", 256),
] + [(ICONS / "hicolor" / f"{n}x{n}.png", n) for n in (16, 24, 32, 48, 64, 128, 256, 512)]
# The hicolor sizes are the program's icon in the system's icon theme and its window.
ICO_SIZES = [16, 24, 32, 48, 64, 256]  # ImageMagick stores all but 256 uncompressed: keep it lean
SMALL = 64  # at or below this size the simplified drawing reads better


def _source(size, tile):
    kind = "tile" if tile else "sigil"
    return ICONS / (f"{kind}-small.svg" if size <= SMALL else f"{kind}.svg")


def _png(src, size, out):
    # rsvg renders; ImageMagick only rewrites the PNG without text or time chunks.
    tmp = out.with_suffix(".tmp.png")
    run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(tmp), str(src)])
    run(["convert", str(tmp), "-strip", "-define", "png:exclude-chunks=date,time",
         "-define", "png:compression-level=9", str(out)])
    tmp.unlink()


def make_icons(work):
    need("rsvg-convert", "convert")
    (ICONS / "hicolor").mkdir(exist_ok=True)
    for out, size in SQUARE:
        _png(_source(size, False), size, out)
        print(f"icon   {out.relative_to(REPO)}")
    for out, size in TILE:
        _png(_source(size, True), size, out)
        print(f"icon   {out.relative_to(REPO)}")
    layers = []
    for size in ICO_SIZES:
        layer = work / f"ico-{size}.png"
        _png(_source(size, True), size, layer)
        layers.append(str(layer))
    ico = ICONS / "icon.ico"
    run(["convert", *layers, "-strip", str(ico)])
    print(f"icon   {ico.relative_to(REPO)}")


# --- report -------------------------------------------------------------------------

def _decode(path):
    """Decoded mono samples (floats, unclipped) and rate of an audio file, through ffmpeg."""
    rate = 48000
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-f", "f32le",
                          "-ac", "1", "-ar", str(rate), "-"], check=True, capture_output=True).stdout
    return [v for (v,) in struct.iter_unpack("<f", pcm)], rate


def report():
    import math
    rows = []
    for path in sorted(SOUNDS.glob("*.m4a")) + sorted(VOCES.glob("*.mp3")):
        samples, rate = _decode(path)
        peak = max(abs(s) for s in samples)
        db = 20 * math.log10(peak) if peak else float("-inf")
        ends = max(abs(samples[0]), abs(samples[-1]))
        rows.append((path.relative_to(REPO), len(samples) / rate, db, ends, path.stat().st_size))
    print(f"{'file':40} {'length s':>9} {'peak dBFS':>10} {'|ends|':>8} {'bytes':>7}")
    for name, length, db, ends, size in rows:
        print(f"{str(name):40} {length:9.3f} {db:10.2f} {ends:8.5f} {size:7d}")
    print(f"{'total':40} {'':9} {'':10} {'':8} {sum(r[4] for r in rows):7d}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("parts", nargs="*", metavar="sounds|voices|icons")
    parser.add_argument("--report", action="store_true", help="print length and peak of every sound")
    args = parser.parse_args()
    unknown = set(args.parts) - {"sounds", "voices", "icons"}
    if unknown:
        parser.error(f"unknown part: {', '.join(sorted(unknown))}")
    parts = args.parts or ([] if args.report else ["sounds", "voices", "icons"])
    with tempfile.TemporaryDirectory(prefix="asset_synth.") as tmp:
        work = Path(tmp)
        for part in parts:
            {"sounds": make_sounds, "voices": make_voices, "icons": make_icons}[part](work)
    if args.report:
        report()


if __name__ == "__main__":
    main()
