#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere (an
# installation must not depend on where it was made) and checks what an
# operator and the desktop meet: the tree, the menu entry, the MIME type, the
# icons, the man pages, and the installed programs themselves.
#
#   check_install.sh BUILD_DIR SHARED_NC_DIR HAS_NCORVEX_LINK(0|1)
set -uo pipefail
build=$1
shared_nc=$2
has_link=$3
. "${BASH_SOURCE%/*}/checks.sh"
need_file() { [ -f "$prefix/$1" ] || fail "missing $1"; }

if ! cmake --install "$build" --prefix "$work/stage/usr" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install into $work/stage/usr" >&2
  exit 1
fi
mkdir -p "$work/moved"
mv "$work/stage/usr" "$work/moved/usr"
prefix=$work/moved/usr

# --- the tree ---------------------------------------------------------------
for f in lib/ncorvex/NCOrvex lib/ncorvex/Tilvar.DLL bin/orvex-sim; do
  [ -x "$prefix/$f" ] && [ -f "$prefix/$f" ] || fail "$f is not an installed program"
done
[ "$(readlink -f "$prefix/bin/ncorvex")" = "$(readlink -f "$prefix/lib/ncorvex/NCOrvex")" ] ||
  fail "bin/ncorvex does not lead to lib/ncorvex/NCOrvex (it gives: $(readlink "$prefix/bin/ncorvex"))"
[ "$(readlink "$prefix/bin/ncorvex" | cut -c1)" != / ] || fail "bin/ncorvex is an absolute link"
for f in lib/ncorvex/installed.ini share/ncorvex/help/index.html \
         share/applications/ncorvex.desktop share/mime/packages/ncorvex.xml \
         share/icons/hicolor/scalable/apps/ncorvex.svg \
         share/doc/ncorvex/LICENSE share/doc/ncorvex/copyright share/doc/ncorvex/README.serial \
         share/man/man1/orvex-sim.1.gz; do
  need_file "$f"
done
# Nothing a desktop or an operator would not look for.
[ -z "$(ls "$prefix/lib/ncorvex" | grep -v -x -e NCOrvex -e Tilvar.DLL -e installed.ini)" ] ||
  fail "unexpected files in lib/ncorvex: $(ls "$prefix/lib/ncorvex" | tr '\n' ' ')"

# --- icons: one picture at every size, the size it claims -----------------------
for size in 16 22 24 32 48 64 128 256; do
  png=share/icons/hicolor/${size}x${size}/apps/ncorvex.png
  need_file "$png"
  [ -f "$prefix/$png" ] && ! file "$prefix/$png" | grep -q "PNG image data, $size x $size," &&
    fail "$png is not a $size x $size PNG: $(file -b "$prefix/$png")"
done
svg=$prefix/share/icons/hicolor/scalable/apps/ncorvex.svg
grep -q 'viewBox="0 0 64 64"' "$svg" 2>/dev/null || fail "ncorvex.svg has no 64-unit view box"
# The picture is drawn, not blank: the 48 px icon holds the ink and the accent.
if command -v convert >/dev/null; then
  colours=$(convert "$prefix/share/icons/hicolor/48x48/apps/ncorvex.png" -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 4 ] || fail "48 px icon has only ${colours:-0} colours"
fi

# --- menu entry and MIME type ------------------------------------------------------
desktop=$prefix/share/applications/ncorvex.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects ncorvex.desktop"
grep -qx 'Exec=ncorvex %f' "$desktop" || fail "the menu entry does not start bin/ncorvex with the file"
grep -qx 'Icon=ncorvex' "$desktop" || fail "the menu entry does not name the installed icon"
mimetypes=$(sed -n 's/^MimeType=//p' "$desktop")
mime=$work/mime
mkdir -p "$mime/packages"
cp "$prefix/share/mime/packages/ncorvex.xml" "$mime/packages/"
XDG_DATA_HOME=$work XDG_DATA_DIRS=$work update-mime-database "$mime" 2>"$work/mime.log" || fail "update-mime-database: $(cat "$work/mime.log")"
[ -s "$work/mime.log" ] && fail "update-mime-database warns: $(cat "$work/mime.log")"
for ext in nc ngc tap cnc; do
  grep -q "^[0-9]*:text/x-nc-program:\*\.$ext$" "$mime/globs2" || fail "*.$ext is not an NC program"
done
# .gcode keeps the system's G-code type, which the entry opens as well.
grep -q 'gcode' "$mime/globs2" && fail "ncorvex.xml claims *.gcode over the system's type"
for t in text/x-nc-program text/x.gcode; do
  [[ ";$mimetypes" == *";$t;"* ]] || fail "the menu entry does not open $t"
done

# --- man pages ------------------------------------------------------------------------
check_man() {
  local page=$prefix/share/man/man1/$1.1.gz
  [ -f "$page" ] || return
  zcat "$page" | grep -q '^\.SH' || fail "$1.1.gz is not a man page"
  zcat "$page" | grep -q -e "$2" || fail "$1.1.gz does not describe $2"
}
check_man orvex-sim '-\\-capture'

# --- the command-line companion -------------------------------------------------------
if [ "$has_link" = 1 ]; then
  need_file share/man/man1/ncorvex-link.1.gz
  check_man ncorvex-link '-\\-help'
  out=$("$prefix/bin/ncorvex-link" --version 2>&1) || fail "installed ncorvex-link --version fails: $out"
  grep -q '[0-9]\+\.[0-9]\+' <<<"$out" || fail "ncorvex-link --version shows no version: $out"
else
  echo "note: no ncorvex-link in this build; not checked"
fi
"$prefix/bin/orvex-sim" --help >/dev/null 2>&1 || fail "installed orvex-sim --help fails"

# --- the installed NCOrvex, as the menu entry starts it -----------------------------
# A file name with a blank, as a desktop hands it over; the program folder
# is writable here, and the settings must still go to the user's folder.
sample=$(ls "$shared_nc"/*.nc 2>/dev/null | head -n 1)
[ -n "$sample" ] || { echo "FAIL: no sample NC program in $shared_nc" >&2; exit 1; }
doc="$work/part one.nc"
cp "$sample" "$doc"
report=$work/report.txt
XDG_CONFIG_HOME=$work/config NCORVEX_STARTUP_REPORT=$report \
  timeout 60 "$prefix/bin/ncorvex" "$doc" >"$work/run.log" 2>&1 ||
  fail "installed NCOrvex did not end cleanly ($?): $(cat "$work/run.log")"
expect_line() { grep -qxF "$1" "$report" 2>/dev/null || fail "report lacks \"$1\"; it says: $(cat "$report" 2>/dev/null)"; }
expect_line "installed: yes"
expect_line "program: $prefix/lib/ncorvex/NCOrvex"
expect_line "settings: $work/config/NCOrvex/NCOrvex.INI"
expect_line "help: $prefix/share/ncorvex/help/index.html"
expect_line "puzzle: $prefix/lib/ncorvex/Tilvar.DLL (found)"
expect_line "document: $doc"
[ -e "$prefix/lib/ncorvex/NCOrvex.INI" ] && fail "the installed program wrote its settings into its own folder"

end_checks "installation checked in $prefix"
