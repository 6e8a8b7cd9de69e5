#!/usr/bin/env bash
# package_test.sh BUILD_DIR: builds the Debian package with cpack, checks what
# it holds and what it depends on, unpacks it into a scratch root with
# dpkg -x, and starts the unpacked program headless on the demo installation.
set -euo pipefail

build=$1
scratch=$(mktemp -d)
monitor=
cleanup() {
    if [ -n "$monitor" ] && kill -0 "$monitor" 2>/dev/null; then
        kill -KILL "$monitor"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "package_test: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
}
package=$(ls "$build"/package/quorvin_*.deb)

dpkg-deb -c "$package" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
# The prefix is the build's (/usr unless it was configured otherwise).
ctl=$(grep -m1 '/bin/quorvin-ctl$' "$scratch/contents") || fail "quorvin-ctl is not in the package"
prefix=${ctl%/bin/quorvin-ctl}
program=$(grep -m1 '/quorvin/quorvin$' "$scratch/contents") || fail "the program is not in the package"
libdir=${program%/quorvin}
for path in "$libdir"/Quor000.so "$libdir"/QuorHTTP.so "$libdir"/Quordat.so "$prefix"/bin/quorvin-setup \
    "$prefix"/share/quorvin/Quorvin.Msg "$prefix"/share/quorvin/Quorvin.en.Msg \
    "$prefix"/share/quorvin/demo/Quorvin.Net "$prefix"/share/quorvin/demo/Quorvin.Ini \
    "$prefix"/lib/systemd/system/quorvin@.service; do
    grep -qx "$path" "$scratch/contents" || fail "$path is not in the package"
done
if grep -E '/(tests|build)/|\.a$|term-sim' "$scratch/contents"; then
    fail "the package holds build or test files"
fi

depends=$(dpkg-deb -f "$package" Depends)
for needed in adduser libqt6core6 libqt6serialport6 libsodium libsqlite3 libsystemd0; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
dpkg-deb -e "$package" "$scratch/control"
[ -x "$scratch/control/postinst" ] || fail "no postinst"
root=$scratch/root
dpkg -x "$package" "$root"
grep -qx "ExecStart=$program" "$root$prefix/lib/systemd/system/quorvin@.service" || fail "the unit does not start $program"

# An installation of the demo as quorvin-setup makes one (it looks for what it
# links in the package's folders, which are not these): the catalogue, the
# libraries linked.
home=$scratch/site1
mkdir "$home"
cp "$root$prefix"/share/quorvin/demo/* "$root$prefix"/share/quorvin/Quorvin.Msg "$home"/
ln -s "$root$libdir"/*.so "$home"/

QUORVIN_HOME=$home QUORVIN_HEADLESS=1 "$root$program" /A \
    >"$scratch/screen.log" 2>"$scratch/errors.log" &
monitor=$!
ready=
for _ in $(seq 1 200); do
    if reply=$("$root$ctl" --home "$home" --timeout 5 isready 2>/dev/null); then
        ready=$reply
        break
    fi
    kill -0 "$monitor" 2>/dev/null || break
    # The monitor is still starting: ask again.
    sleep 0.1
done
[ -n "$ready" ] || { cat "$scratch/errors.log" >&2; fail "the installed monitor never answered"; }
[ "$ready" = $'ISREADY\nOK' ] || fail "acquisition does not run: $ready"
kill -TERM "$monitor"
status=0
wait "$monitor" || status=$?
monitor=
[ "$status" -eq 0 ] || { cat "$scratch/errors.log" >&2; fail "the monitor ended with $status"; }
echo "package_test: $(basename "$package"), $(wc -l <"$scratch/contents") entries, Depends: $depends"
