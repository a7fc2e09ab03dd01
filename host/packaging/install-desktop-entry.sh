#!/usr/bin/env bash
# Registers a built program as the handler of the app link scheme for the current user:
# installs its desktop entry (MimeType=x-scheme-handler/<scheme>) and its icon in the hicolor
# sizes, and makes it the default.
#   host/packaging/install-desktop-entry.sh build/release
set -euo pipefail
build=${1:?usage: install-desktop-entry.sh BUILD_DIR}
entry=$(find "$build/host" -maxdepth 1 -name '*.desktop' | head -n1)
[ -n "$entry" ] || { echo "no desktop entry in $build/host (build the program first)" >&2; exit 1; }
scheme=$(sed -n 's|^MimeType=x-scheme-handler/\(.*\);$|\1|p' "$entry")
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
install -m 644 "$entry" "$apps/"
icon=$(sed -n 's|^Icon=||p' "$entry")
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor"
for png in "$(dirname "$0")/../../assets/icons/hicolor/"*.png; do
  size=$(basename "$png" .png)
  install -D -m 644 "$png" "$icons/$size/apps/$icon.png"
done
update-desktop-database "$apps" 2>/dev/null || true
xdg-mime default "$(basename "$entry")" "x-scheme-handler/$scheme"
echo "$(basename "$entry") now opens $scheme: links"
