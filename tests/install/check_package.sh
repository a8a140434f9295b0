#!/usr/bin/env bash
# Builds the Debian package from the build and checks its control data and
# its contents: dependencies worked out from the binaries, the description
# with the serial-port note, the licence, and the installed tree under /usr.
#
#   check_package.sh BUILD_DIR HAS_NCORVEX_LINK(0|1)
set -uo pipefail
build=$1
has_link=$2
. "${BASH_SOURCE%/*}/checks.sh"

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
debs=("$work"/ncorvex_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no ncorvex_*.deb in $(ls "$work")" >&2; exit 1; }
deb=${debs[0]}
case $(basename "$deb") in
  ncorvex_[0-9]*_"$(dpkg --print-architecture)".deb) ;;
  *) fail "package file name $(basename "$deb") is not ncorvex_VERSION_ARCH.deb" ;;
esac

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ncorvex ] || fail "Package is \"$(field Package)\""
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# Worked out from the binaries, not written by hand: the Qt libraries with
# their versions, the editor component and the C++ runtime.
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libqscintilla2-qt6 libstdc++6 libc6; do
  grep -q "\b$lib\b.*(>= " <<<"$depends" || fail "Depends lacks a versioned $lib: $depends"
done
info=$(dpkg-deb --info "$deb")
grep -q '^ Description: NC program editor' <<<"$info" || fail "no short description"
grep -q 'group dialout' <<<"$info" || fail "the description says nothing of the dialout group"
# CMake turns some characters in the text into list separators.
grep -q '^  .*;' <<<"$info" && fail "the description was mangled: $info"

contents=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for f in ./usr/lib/ncorvex/NCOrvex ./usr/lib/ncorvex/Tilvar.DLL ./usr/lib/ncorvex/installed.ini \
         ./usr/bin/orvex-sim "./usr/bin/ncorvex -> ../lib/ncorvex/NCOrvex" \
         ./usr/share/ncorvex/help/index.html ./usr/share/applications/ncorvex.desktop \
         ./usr/share/mime/packages/ncorvex.xml ./usr/share/icons/hicolor/scalable/apps/ncorvex.svg \
         ./usr/share/icons/hicolor/48x48/apps/ncorvex.png ./usr/share/man/man1/orvex-sim.1.gz \
         ./usr/share/doc/ncorvex/copyright ./usr/share/doc/ncorvex/README.serial; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
if [ "$has_link" = 1 ]; then
  grep -qxF ./usr/bin/ncorvex-link <<<"$contents" || fail "the package lacks ./usr/bin/ncorvex-link"
  grep -qxF ./usr/share/man/man1/ncorvex-link.1.gz <<<"$contents" || fail "the package lacks ncorvex-link.1.gz"
fi
# Nothing outside /usr, and the programs are stripped.
grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" | grep -q . && fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents")"
mkdir "$work/root"
dpkg-deb --extract "$deb" "$work/root"
for p in usr/lib/ncorvex/NCOrvex usr/lib/ncorvex/Tilvar.DLL usr/bin/orvex-sim; do
  file -b "$work/root/$p" | grep -q ', stripped' || fail "$p is not stripped"
done

end_checks "package checked: $(basename "$deb"), $(stat -c %s "$deb") bytes"
