#!/usr/bin/env bash
# Builds the .deb, unpacks it into a temporary root, starts the installed program offscreen
# and checks that the installed layout gives it its icon and documentation.
# Usage: tools/package-check.sh <build-dir>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

(cd "$build" && cpack -G DEB -B "$root/pkg" >/dev/null)
deb=$(ls "$root"/pkg/velqor-debug_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$root/tree"
dpkg-deb -I "$deb" | grep -E "^ (Package|Version|Depends):"
for f in usr/bin/velqor-debug usr/bin/velqor-device-sim usr/share/velqor-debug/icon/vq.ico \
         usr/share/velqor-debug/documentation/velqor_debug_documentation.html \
         usr/share/applications/velqor-debug.desktop \
         usr/share/icons/hicolor/256x256/apps/velqor-debug.png; do
    [[ -e $root/tree/$f ]] || { echo "FAIL: $f missing from the package"; exit 1; }
done

export QT_QPA_PLATFORM=offscreen LOCALAPPDATA="$root/appdata"
# The installed program itself starts and keeps running until stopped.
status=0
timeout 3 "$root/tree/usr/bin/velqor-debug" 2>"$root/stderr" || status=$?
if [[ $status -ne 124 ]]; then
    echo "FAIL: the installed program exited with $status"; cat "$root/stderr"; exit 1
fi
echo "ok   installed program starts offscreen"
# The same window code, run from the installed bin folder, finds icon and documentation.
cp "$build/tests/install/install_check" "$root/tree/usr/bin/"
"$root/tree/usr/bin/install_check"
