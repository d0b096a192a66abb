#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where: the program, the desktop
# entry (with the sign-in callback's URL scheme), the icon and the AppStream file. Debian's
# validators run on them when they are installed.
#   check_packaging.sh <build dir> <app id>
set -euo pipefail
build=$1
app_id=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
icon="$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
# Notification servers play a file: the job notification's chime is installed.
chime="$prefix/share/quorvane/sounds/job-chime.oga"
fail=0
for f in "$prefix/bin/quorvane" "$desktop" "$metainfo" "$icon" "$chime"; do
  if [ ! -e "$f" ]; then
    echo "missing after install: ${f#"$prefix"/}"
    fail=1
  fi
done
[ "$fail" -eq 0 ] || exit 1
[ -x "$prefix/bin/quorvane" ] || { echo "bin/quorvane is not executable"; exit 1; }

grep -qx 'MimeType=x-scheme-handler/trelvinoscap;' "$desktop" ||
  { echo "the desktop entry does not claim x-scheme-handler/trelvinoscap"; exit 1; }
grep -qx "Icon=$app_id" "$desktop" || { echo "the desktop entry names another icon"; exit 1; }
grep -q '^Exec=quorvane %u$' "$desktop" || { echo "Exec does not pass the URL"; exit 1; }
grep -q "<id>$app_id</id>" "$metainfo" || { echo "the AppStream id is not the app id"; exit 1; }
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  { echo "the AppStream file does not name the desktop entry"; exit 1; }

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop"
  echo "desktop-file-validate: ok"
else
  echo "desktop-file-validate not installed: skipped"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo"
else
  echo "appstreamcli not installed: skipped"
fi
echo "packaging: ok"
