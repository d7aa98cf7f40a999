#!/usr/bin/env bash
# The Debian packages as a shop PC gets them: built from this build tree with CPack,
# unpacked into a scratch root (dpkg -x), and run from there: status and a credit sale
# against the installed simulators, with the program home in the user's data folder, which
# here is a temporary one. The unpacked tree must not change while the programs run, and
# lintian (when installed) must find no errors.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  exec 5>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== packages"
(cd "$build" && cpack -G DEB -B "$work/debs" --config CPackConfig.cmake >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
for p in ordovan ordovan-dev ordovan-sim; do
  ls "$work/debs/${p}_"*.deb >/dev/null 2>&1 || fail "no package $p"
done
deb() { ls "$work/debs/${1}_"*.deb; }
for p in ordovan ordovan-dev ordovan-sim; do
  echo "-- $p: $(dpkg-deb -f "$(deb $p)" Depends)"
done
# Dependencies are declared from what the programs link, not carried along.
depends=$(dpkg-deb -f "$(deb ordovan)" Depends)
for lib in libc6 libssl3 libqt6widgets6; do
  [[ $depends == *"$lib"* ]] || fail "ordovan does not depend on $lib"
done
[[ $(dpkg-deb -f "$(deb ordovan-dev)" Depends) == *"ordovan (= "* ]] || fail "ordovan-dev's Depends"
[[ $(dpkg-deb -f "$(deb ordovan-sim)" Depends) == *"ordovan (= "* ]] || fail "ordovan-sim's Depends"
if dpkg-deb -c "$(deb ordovan)" | grep -E 'lib(Qt6|ssl|crypto|stdc)' ; then
  fail "ordovan bundles a library it should depend on"
fi

root=$work/root
for p in ordovan ordovan-dev ordovan-sim; do dpkg -x "$(deb $p)" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=$root/usr/lib/$multiarch
for f in usr/bin/ordovan usr/bin/ordolink usr/bin/kalo-vansim usr/bin/kalo-devsim \
  usr/lib/"$multiarch"/libcardelm.so.0 usr/lib/"$multiarch"/libordolink.so.0 \
  usr/lib/"$multiarch"/libcardelm_qtdisplay.so usr/lib/"$multiarch"/libordolink.so \
  usr/include/ordolink.h usr/include/cardelm.h usr/lib/systemd/system/ordovan.service \
  usr/share/applications/ordovan.desktop usr/share/icons/hicolor/scalable/apps/ordovan.svg \
  usr/share/ordovan/keys/van_test_private.pem usr/share/ordovan/demo/CardelmCfg.ini \
  usr/share/doc/ordovan/copyright; do
  [ -e "$root/$f" ] || fail "missing /$f"
done
readelf -d "$libdir/libordolink.so.0" | grep -q 'SONAME.*\[libordolink.so.0\]' || fail "libordolink SONAME"
readelf -d "$libdir/libcardelm.so.0" | grep -q 'SONAME.*\[libcardelm.so.0\]' || fail "libcardelm SONAME"
readelf -d "$root/usr/bin/ordovan" | grep -q 'NEEDED.*\[libcardelm.so.0\]' || fail "ordovan links libcardelm.so.0"
if readelf -d "$root/usr/bin/ordovan" "$libdir/libcardelm.so.0" | grep -qE 'RPATH|RUNPATH'; then
  fail "an installed program carries a search path of the build"
fi
grep -q '^ExecStart=/usr/bin/ordovan --headless --serve$' "$root/usr/lib/systemd/system/ordovan.service" ||
  fail "the unit's ExecStart"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/ordovan.desktop"
fi

echo "== the installed programs"
# A user of the shop PC: no program home given, so the user's data folder is it.
export HOME=$work/user XDG_DATA_HOME=$work/user/data
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ORDOVAN_CONTROL=$work/control.sock
unset ORDOVAN_HOME DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$HOME"
before=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkfifo "$work/devsim.in"
"$root/usr/bin/ordovan" --headless --serve --port "$port" --simulators \
  <"$work/devsim.in" >"$work/ordovan.out" 2>&1 &
pid=$!
exec 5>"$work/devsim.in"
ready=0
for _ in $(seq 150); do
  if "$root/usr/bin/ordolink" --port "$port" status >"$work/status.out" 2>&1 &&
    grep -q 'control port' "$work/ordovan.out"; then
    ready=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ $ready = 1 ] || { cat "$work/ordovan.out" "$work/status.out"; fail "status of the installed program"; }
cat "$work/status.out"
home=$XDG_DATA_HOME/ordovan
[ -f "$home/CardelmCfg.ini" ] || fail "no configuration in the user's data folder $home"

echo "insert visa" >&5
sleep 0.5
sale=$(printf 'S0%-10s%02d%09d%09d%09d%-1166s' 1234567890 0 15000 1363 0 '')
"$root/usr/bin/ordolink" --port "$port" request "$sale" >"$work/sale.out" 2>&1 ||
  { cat "$work/sale.out" "$work/ordovan.out"; fail "the sale"; }
cat "$work/sale.out"
grep -q '^  code:     SA' "$work/sale.out" || fail "no SA frame"
grep -q '^  result:   0000' "$work/sale.out" || fail "the sale was not approved"
echo "remove" >&5

"$root/usr/bin/ordolink" operate 5 >/dev/null 2>&1 || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
ls "$home"/KaloLog/ >/dev/null 2>&1 || fail "no logs in the program home"
after=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") || true
  fail "the programs wrote into the install folder"
fi

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian --fail-on error --suppress-tags-from-file /dev/null "$work"/debs/*.deb ||
    fail "lintian reports errors"
else
  echo "== lintian not installed: skipped"
fi
echo "PASS"
