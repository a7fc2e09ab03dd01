#!/usr/bin/env bash
# Builds and runs every test: C++ (CTest, sanitised build), the page (Vitest) and end to
# end (Playwright on Debian's Chromium, and the real program under Xvfb).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
phase() { echo "== $1 (at $((SECONDS / 60))m $((SECONDS % 60))s)"; }
tools/setup.sh debug
phase "Release build"
tools/setup.sh release

status=0
phase "C++ tests"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/debug --output-on-failure -j2 || status=1
phase "Page tests"
npx tsc -p web/tsconfig.json --noEmit || status=1
npx vitest run --config web/vite.config.ts || status=1
phase "End-to-end tests"
npx playwright test --config web/e2e/playwright.config.ts || status=1
phase "Done"
exit $status
