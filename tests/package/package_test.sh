#!/usr/bin/env bash
# The Debian packages as a shop PC gets them: built from this build tree with CPack,
# checked for what each holds and declares, unpacked into a scratch root (dpkg -x) that is
# then made read-only, and run from there: status and a credit sale against the installed
# simulators, with the program home in the user's data folder, which here is a temporary
# one. The start-up hands the client library, its header and the helpers to POS programs
# from the read-only tree; the tree must not change while the programs run. lintian (when
# installed) must find no errors; the service unit and the desktop entry must pass their
# validators when those are installed.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=
lint_pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$lint_pid" ]; then
    kill "$lint_pid" 2>/dev/null || true
    wait "$lint_pid" 2>/dev/null || true
  fi
  exec 5>&- 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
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
# lintian takes a while: it reads the packages while the programs run below.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$work"/debs/*.deb >"$work/lintian.out" 2>&1 &
  lint_pid=$!
fi
for p in ordovan ordovan-dev ordovan-sim; do
  echo "-- $p: Depends: $(dpkg-deb -f "$(deb $p)" Depends)"
done
# Dependencies are declared from what the programs link, not carried along.
depends=$(dpkg-deb -f "$(deb ordovan)" Depends)
for lib in libc6 libssl3 libcurl4 libminizip1 libqt6widgets6; do
  [[ $depends == *"$lib"* ]] || fail "ordovan does not depend on $lib"
done
[[ $(dpkg-deb -f "$(deb ordovan-dev)" Depends) == *"ordovan (= "* ]] || fail "ordovan-dev's Depends"
[[ $(dpkg-deb -f "$(deb ordovan-sim)" Depends) == *"ordovan (= "* ]] || fail "ordovan-sim's Depends"

# Every file of each package in a place Debian expects, and only its own kind of file:
# the simulators, the demo home and the test VAN key in ordovan-sim alone.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
ma=${multiarch//./\\.}
declare -A allowed=(
  [ordovan]="^\./usr/bin/(ordovan|ordolink|ordowatch|ordoupdate)$|^\./usr/lib/$ma/(libcardelm\.so\.0(\.[0-9]+\.[0-9]+)?|libordolink\.so\.0(\.[0-9]+\.[0-9]+)?|libcardelm_qtdisplay\.so)$|^\./usr/lib/systemd/system/ordovan\.service$|^\./usr/share/applications/ordovan\.desktop$|^\./usr/share/icons/hicolor/scalable/apps/ordovan\.svg$|^\./usr/share/ordovan/(README|include/ordolink\.h)$|^\./usr/share/doc/ordovan/(copyright|changelog\.Debian\.gz)$"
  [ordovan-dev]="^\./usr/include/(cardelm|ordolink)\.h$|^\./usr/lib/$ma/lib(cardelm|ordolink)\.so$|^\./usr/share/doc/ordovan-dev/(copyright|changelog\.Debian\.gz)$"
  [ordovan-sim]="^\./usr/bin/kalo-(vansim|devsim|tmssim)$|^\./usr/share/ordovan/keys/van_test_(private|public)\.pem$|^\./usr/share/ordovan/demo/CardelmCfg\.ini$|^\./usr/share/doc/ordovan-sim/(copyright|changelog\.Debian\.gz)$"
)
for p in ordovan ordovan-dev ordovan-sim; do
  # Files and links, without the folders they lie in.
  stray=$(dpkg-deb -c "$(deb $p)" | awk '$1 !~ /^d/ {print $6}' | grep -Ev "${allowed[$p]}" || true)
  [ -z "$stray" ] || fail "$p holds files out of place or not its own: $stray"
done

root=$work/root
devroot=$work/devroot
# A shop PC: the terminal and the simulators, without the headers; the companion files
# must come from what the ordovan package holds.
for p in ordovan ordovan-sim; do dpkg -x "$(deb $p)" "$root"; done
dpkg -x "$(deb ordovan-dev)" "$devroot"
libdir=$root/usr/lib/$multiarch
for f in usr/bin/ordovan usr/bin/ordolink usr/bin/ordowatch usr/bin/ordoupdate \
  usr/bin/kalo-vansim usr/bin/kalo-devsim usr/bin/kalo-tmssim \
  usr/lib/"$multiarch"/libcardelm.so.0 usr/lib/"$multiarch"/libordolink.so.0 \
  usr/lib/"$multiarch"/libcardelm_qtdisplay.so usr/lib/systemd/system/ordovan.service \
  usr/share/applications/ordovan.desktop usr/share/icons/hicolor/scalable/apps/ordovan.svg \
  usr/share/ordovan/include/ordolink.h usr/share/ordovan/keys/van_test_private.pem \
  usr/share/ordovan/demo/CardelmCfg.ini usr/share/doc/ordovan/copyright; do
  [ -e "$root/$f" ] || fail "missing /$f"
done
for f in usr/include/ordolink.h usr/include/cardelm.h; do
  [ -f "$devroot/$f" ] || fail "ordovan-dev: missing /$f"
done
version=$(dpkg-deb -f "$(deb ordovan)" Version)
version=${version%-*}
for lib in cardelm ordolink; do
  # The real file carries the version, its SONAME the major number, and the link name of
  # ordovan-dev leads to the SONAME.
  [ -f "$libdir/lib$lib.so.$version" ] || fail "lib$lib.so.$version"
  [ "$(readlink "$libdir/lib$lib.so.0")" = "lib$lib.so.$version" ] || fail "lib$lib.so.0 link"
  [ "$(readlink "$devroot/usr/lib/$multiarch/lib$lib.so")" = "lib$lib.so.0" ] || fail "lib$lib.so link"
  # objdump's output is taken whole before it is searched: grep -q stops reading at its
  # match, and an objdump still writing then dies of SIGPIPE, which pipefail counts as a
  # failure (seen with the sanitizer tree's larger library).
  headers=$(objdump -p "$libdir/lib$lib.so.0")
  grep -Eq "SONAME +lib$lib\.so\.0$" <<<"$headers" || fail "lib$lib SONAME"
done
headers=$(objdump -p "$root/usr/bin/ordovan" "$libdir/libcardelm.so.0")
grep -Eq 'NEEDED +libcardelm\.so\.0$' <<<"$headers" || fail "ordovan links libcardelm.so.0"
if grep -qE 'RPATH|RUNPATH' <<<"$headers"; then
  fail "an installed program carries a search path of the build"
fi

echo "== service unit and desktop entry"
unit=$root/usr/lib/systemd/system/ordovan.service
for line in '^ExecStart=/usr/bin/ordovan --headless --serve$' '^DynamicUser=yes$' '^User=ordovan$' \
  '^Restart=on-failure$' '^StateDirectory=ordovan$' '^Environment=ORDOVAN_HOME=/var/lib/ordovan$' \
  '^ExecStartPre=\+/usr/bin/install -d -o root -g root -m 1777 /run/ordovan$' \
  '^ReadWritePaths=/run/ordovan$'; do
  grep -Eq "$line" "$unit" || fail "the unit has no line $line"
done
if command -v systemd-analyze >/dev/null; then
  # Checked as the system would load it, with the program where it lies here.
  mkdir "$work/unit"
  sed "s#=/usr/bin/ordovan #=$root/usr/bin/ordovan #" "$unit" >"$work/unit/ordovan.service"
  systemd-analyze verify --man=no "$work/unit/ordovan.service" || fail "systemd-analyze verify"
  echo "systemd-analyze verify: ok"
else
  echo "systemd-analyze not installed: unit not verified"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/ordovan.desktop" || fail "desktop entry"
  echo "desktop-file-validate: ok"
else
  echo "desktop-file-validate not installed: desktop entry not validated"
fi

echo "== the installed programs, from a read-only tree"
# A user of the shop PC: no program home given, so the user's data folder is it.
export HOME=$work/user XDG_DATA_HOME=$work/user/data
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ORDOVAN_CONTROL=$work/user/control.sock
unset ORDOVAN_HOME DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$HOME"
chmod -R a-w "$root"
# Root writes through any mode: the programs run as an ordinary user then.
as_user=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || fail "running as root without setpriv: cannot drop to a user"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
  chown -R 65534:65534 "$HOME"
fi
before=$(cd "$root" && find . -printf '%p %s %T@ %m\n' | sort)
# Starts the installed terminal program with its simulators and waits for its status.
start_terminal() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  rm -f "$work/devsim.in"
  mkfifo "$work/devsim.in"
  "${as_user[@]}" "$root/usr/bin/ordovan" --headless --serve --port "$port" --simulators \
    <"$work/devsim.in" >"$work/ordovan.out" 2>&1 &
  pid=$!
  exec 5>"$work/devsim.in"
  local ready=0
  for _ in $(seq 150); do
    if "${as_user[@]}" "$root/usr/bin/ordolink" --port "$port" status >"$work/status.out" 2>&1 &&
      grep -q 'control port' "$work/ordovan.out"; then
      ready=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ $ready = 1 ] || { cat "$work/ordovan.out" "$work/status.out"; fail "status of the installed program"; }
  cat "$work/status.out"
}
# Ends it through its control channel, as a POS program would.
stop_terminal() {
  "${as_user[@]}" "$root/usr/bin/ordolink" operate 5 >/dev/null 2>&1 || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  exec 5>&-
}
start_terminal
home=$XDG_DATA_HOME/ordovan
[ -f "$home/CardelmCfg.ini" ] || fail "no configuration in the user's data folder $home"
if [ ${#as_user[@]} -gt 0 ] && [ "$(stat -c %u "$home/CardelmCfg.ini")" != 65534 ]; then
  fail "the programs did not run as the unprivileged user"
fi

echo "insert visa" >&5
sleep 0.5
sale=$(printf 'S0%-10s%02d%09d%09d%09d%-1166s' 1234567890 0 15000 1363 0 '')
"${as_user[@]}" "$root/usr/bin/ordolink" --port "$port" request "$sale" >"$work/sale.out" 2>&1 ||
  { cat "$work/sale.out" "$work/ordovan.out"; fail "the sale"; }
grep -E '^(result|  code|  result|  approval):' "$work/sale.out"
grep -q '^  code:     SA' "$work/sale.out" || fail "no SA frame"
grep -q '^  result:   0000' "$work/sale.out" || fail "the sale was not approved"
echo "remove" >&5

stop_terminal
# A second start finds its companion files already there, still from a read-only tree.
start_terminal
stop_terminal
ls "$home"/KaloLog/ >/dev/null 2>&1 || fail "no logs in the program home"
# The companion files, each from the read-only tree into the program home.
for pair in "KaloLibrary/libordolink.so $libdir/libordolink.so.0" \
  "KaloLibrary/ordolink.h $root/usr/share/ordovan/include/ordolink.h" \
  "ordoupdate $root/usr/bin/ordoupdate" "ordowatch $root/usr/bin/ordowatch"; do
  set -- $pair
  cmp -s "$home/$1" "$2" || fail "companion file $1 is not the installed $2"
done
[ -f "$home/Ordowatch.ini" ] || fail "no Ordowatch.ini in the program home"
if grep -rahE 'Companion (file is not|file has no|file not written|stamp not|files not all)' \
  "$home"/KaloLog/; then
  fail "the start-up could not hand over every companion file"
fi
# The first start wrote each one; the second found them in place and wrote none.
written=$(cat "$home"/KaloLog/* 2>/dev/null | grep -ac 'Companion file written' || true)
[ "$written" = 4 ] || fail "companion files written $written times over two starts, not 4"
after=$(cd "$root" && find . -printf '%p %s %T@ %m\n' | sort)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") || true
  fail "the programs wrote into the install folder"
fi

if [ -n "$lint_pid" ]; then
  echo "== lintian"
  lint_rc=0
  wait "$lint_pid" || lint_rc=$?
  lint_pid=
  grep -v 'running with root privileges' "$work/lintian.out" || true
  [ $lint_rc = 0 ] || fail "lintian reports errors"
else
  echo "== lintian not installed: skipped"
fi
echo "PASS"
