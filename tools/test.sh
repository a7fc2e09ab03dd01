#!/usr/bin/env bash
# Builds and runs every test: C++ (CTest, sanitised build), the page (Vitest) and end to
# end (Playwright on Debian's Chromium, and the real program under Xvfb).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
# Each phase prints when it starts and, when the next one starts, how long it took.
current=""
started=0
phase() {
  [ -n "$current" ] && echo "== $current took $(((SECONDS - started) / 60))m $(((SECONDS - started) % 60))s"
  current=$1
  started=$SECONDS
  [ "$1" = Done ] || echo "== $1 (at $((SECONDS / 60))m $((SECONDS % 60))s)"
}
phase "Set-up and debug build"
tools/setup.sh debug
phase "Release build"
tools/setup.sh release

status=0
phase "C++ tests"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/debug --output-on-failure -j2 || status=1
phase "Page tests"
npx tsc -p web/tsconfig.json --noEmit || status=1
npx eslint web || status=1
npx vitest run --config web/vite.config.ts || status=1
phase "End-to-end tests"
npx playwright test --config web/e2e/playwright.config.ts || status=1
phase "Done"
echo "== Done (at $((SECONDS / 60))m $((SECONDS % 60))s)"
exit $status
