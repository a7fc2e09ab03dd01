#!/usr/bin/env bash
# Runs Talmeris: the local services, then the desktop window. Without a display the
# window runs under a virtual display and the same interface is offered to a browser.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/setup.sh release
set -a; . .local/profile.env; set +a

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

build/release/services/talmeris-services &
pids+=($!)
echo "services: sign-in $HCY_PUBLIC_SIGNIN_URL, database $HCY_PUBLIC_SUPABASE_URL, web $HCY_PUBLIC_WEB_ORIGIN"
echo "services: e-mail codes land in $HCY_DATA_DIR/outbox/ (also printed in this log)"

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  echo "No display found: running the window on a virtual display (Xvfb :77)."
  Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:77
  sleep 0.5
fi

# The program runs from an installed folder, where "Descargar e instalar" can replace it
# with a newer version. A new build is installed over it; an update installed since the
# build stays.
installed=.local/install/Talmeris
built_sum=$(sha256sum build/release/host/talmeris | cut -d' ' -f1)
if [ ! -x "$installed/talmeris" ] || [ "$(cat .local/install/built.sha256 2>/dev/null)" != "$built_sum" ]; then
  mkdir -p "$installed"
  install -m 755 build/release/host/talmeris "$installed/talmeris.new"
  mv -f "$installed/talmeris.new" "$installed/talmeris"
  echo "$built_sum" > .local/install/built.sha256
fi
echo "program: $repo/$installed/talmeris"

dbus-run-session -- "$installed/talmeris" "$@" &
host_pid=$!
pids+=($host_pid)
if [ "$headless" = 1 ]; then
  echo "Open the same interface in a browser: $HCY_PUBLIC_WEB_ORIGIN/"
  echo "(the certificate is .local/tls/cert.pem; press Ctrl+C to stop)"
  wait "${pids[0]}"
else
  wait "$host_pid"
fi
