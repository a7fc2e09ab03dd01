#!/usr/bin/env bash
# Everything both README commands need on a fresh Debian machine (run as root): system
# packages, the page's npm packages, the local settings and the builds.
#   tools/setup.sh release   -> build/release (the program that is run and measured)
#   tools/setup.sh debug     -> build/debug (sanitised, for tests)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  libgtk-4-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libsodium-dev libbrotli-dev brotli
  nlohmann-json3-dev libsqlite3-dev libarchive-dev libgtest-dev libgmock-dev
  openssl minisign xvfb xauth dbus dbus-x11 chromium imagemagick fonts-dejavu-core webkit2gtk-driver openbox wmctrl x11-utils xdotool
  gstreamer1.0-libav
  libespeak-ng-dev espeak-ng-data libmp3lame-dev libcairo2-dev
  libgstreamer1.0-dev gstreamer1.0-plugins-good gstreamer1.0-pocketsphinx pocketsphinx-en-us
  gstreamer1.0-pulseaudio pulseaudio pulseaudio-utils espeak-ng
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20 or newer is required (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi
# npm ci only when the lock file changed since the last install.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f node_modules/.lock-sum ] || [ "$(cat node_modules/.lock-sum)" != "$lock_sum" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_sum" > node_modules/.lock-sum
fi

tools/settings.sh

kind=${1:-release}
# Both are development builds: the end-to-end tests drive their program (--automation).
case "$kind" in
  release) cmake_args=(-DCMAKE_BUILD_TYPE=Release -DTALMERIS_TESTS=OFF -DTALMERIS_AUTOMATION=ON) ;;
  debug) cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DTALMERIS_SANITIZE=ON -DTALMERIS_AUTOMATION=ON) ;;
  *) echo "setup: unknown build kind $kind" >&2; exit 2 ;;
esac
# ccache: a fresh clone on a machine that built these sources before compiles little. Paths
# inside the clone are hashed relative to it (and not its folder), wherever it lies.
export CCACHE_BASEDIR="$repo" CCACHE_NOHASHDIR=1
cmake -S . -B "build/$kind" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  "${cmake_args[@]}" >/dev/null
cmake --build "build/$kind"
