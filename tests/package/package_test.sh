#!/usr/bin/env bash
# The Debian package, built from the build folder into a temporary one and taken apart there:
# its files, the dependencies it declares, and the extracted CLI's help and a verification on
# the simulated line, run from the extracted tree alone (no build folder on its way).
# Arguments: the cpack program, the build folder, the project's version.
set -euo pipefail
cpack=$1 build=$2 version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack did not build the package"; }
deb="$tmp/out/baroskan_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$tmp/out")"

# The libraries found by dpkg-shlibdeps, and the plugins Qt loads by name.
depends=$(dpkg-deb --info "$deb" | sed -n 's/^ Depends: //p')
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
    libqt6charts6 libqt6sql6 libqt6sql6-sqlite qt6-qpa-plugins fonts-dejavu-core; do
    printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$dep" ||
        fail "Depends lacks $dep: $depends"
done

files=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for file in ./usr/bin/baroskan ./usr/bin/baroskan-cli ./usr/bin/baroskan-sim \
    ./usr/share/applications/baroskan.desktop \
    ./usr/share/icons/hicolor/scalable/apps/baroskan.svg ./usr/share/doc/baroskan/copyright; do
    printf '%s\n' "$files" | grep -qx -- "$file" || fail "the package lacks $file"
done

dpkg-deb -x "$deb" "$tmp/root"
cli="$tmp/root/usr/bin/baroskan-cli"
"$cli" --help >"$tmp/help.txt" 2>&1 || fail "baroskan-cli --help ended with $?"
grep -q "verify" "$tmp/help.txt" || fail "the help names no verify command"

# Settings and history of the test's own, never the user's.
export BAROSKAN_SETTINGS_FILE="$tmp/settings.ini" BAROSKAN_HISTORY_FILE="$tmp/history.sqlite"
status=0
printf '\n\n' | "$cli" --port SIM --scenario verify verify --points 2 --readings 2 \
    --settle-limit 8 --permissible 50% --json-out "$tmp/verification.json" \
    >"$tmp/verify.out" 2>"$tmp/verify.err" || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/verify.out" "$tmp/verify.err" >&2; fail "verify ended with $status"; }
grep -q '"verdict"' "$tmp/verify.out" || fail "verify printed no verdict"
grep -q '"schemaVersion"' "$tmp/verification.json" || fail "verify wrote no verification JSON"
echo "$(basename "$deb"): files, dependencies, --help and a verification on SIM passed"
