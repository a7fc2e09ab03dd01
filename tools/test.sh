#!/usr/bin/env bash
# Builds and runs every test: C++ (CTest, sanitised build), the page (Vitest) and end to
# end (Playwright on Debian's Chromium, and the real program under Xvfb).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/setup.sh debug
tools/setup.sh release

status=0
echo "== C++ tests"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/debug --output-on-failure -j2 || status=1
echo "== Page tests"
npx tsc -p web/tsconfig.json --noEmit || status=1
npx vitest run --config web/vite.config.ts || status=1
echo "== End-to-end tests"
npx playwright test --config web/e2e/playwright.config.ts || status=1
exit $status
