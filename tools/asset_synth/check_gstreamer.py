#!/usr/bin/env python3
"""Decodes every sound and voice sample through GStreamer, the media stack WebKitGTK
plays them with, and prints each decoded length and peak.

    python3 tools/asset_synth/check_gstreamer.py

Needs gstreamer1.0-tools (gst-launch-1.0) and the decoders the program itself needs:
gstreamer1.0-plugins-good (MP4 demuxer) and gstreamer1.0-libav (AAC and MP3).
Exits non-zero when any file fails to decode or decodes to silence.
"""

import math
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent.parent
RATE = 48000


def decode(path, raw):
    subprocess.run(
        ["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "decodebin", "!",
         "audioconvert", "!", "audioresample", "!",
         f"audio/x-raw,format=F32LE,rate={RATE},channels=1", "!", "filesink", f"location={raw}"],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    data = Path(raw).read_bytes()
    return [v for (v,) in struct.iter_unpack("<f", data)]


def main():
    files = sorted((REPO / "assets" / "sounds").glob("*.m4a")) + sorted((REPO / "assets" / "public" / "voces").glob("*.mp3"))
    if not files:
        sys.exit("check_gstreamer: no sound files found")
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        raw = Path(tmp) / "out.raw"
        print(f"{'file':40} {'length s':>9} {'peak dBFS':>10}")
        for path in files:
            name = str(path.relative_to(REPO))
            try:
                samples = decode(path, raw)
            except subprocess.CalledProcessError as err:
                failed += 1
                print(f"{name:40} FAILED: {err.stderr.decode(errors='replace').strip()[:200]}")
                continue
            peak = max((abs(s) for s in samples), default=0.0)
            if peak == 0.0:
                failed += 1
                print(f"{name:40} FAILED: decoded to silence")
                continue
            print(f"{name:40} {len(samples) / RATE:9.3f} {20 * math.log10(peak):10.2f}")
    print(f"{len(files) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
