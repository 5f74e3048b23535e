#!/usr/bin/env bash
# An application packaged as a user packages it: its .deb, .rpm and Flatpak manifest are
# checked with the distribution's own tools, and the unpacked .deb is run on X11 and on
# Wayland with a home of its own.
#   package-test.sh VELLORA_BINARY SOURCE_DIR BUILD_DIR
set -euo pipefail

vellora=$1
source_dir=$2
build_dir=$3
id=org.example.Notes_App
package=org.example.notes-app

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$work/check.out" | tail -40
  fi
}
contains() { grep -qF -- "$2" <<<"$1" || { echo "no '$2' in:"; echo "$1"; return 1; }; }
lacks() { ! grep -qF -- "$2" <<<"$1" || { echo "'$2' in:"; echo "$1"; return 1; }; }

# Everything the tools write goes under the work folder; rpmbuild's payload and dpkg-deb's
# compression are the fastest, since the runtime is large and the test only reads them.
export HOME="$work/packager" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '%%_binary_payload w1.gzdio\n' >"$HOME/.rpmmacros"
export DPKG_DEB_COMPRESSOR_TYPE=gzip DPKG_DEB_COMPRESSOR_LEVEL=1
unset DEBFULLNAME DEBEMAIL XDG_CACHE_HOME XDG_DATA_HOME

cd "$work"
check "create refuses an id that is not a D-Bus name" \
  bash -c "! '$vellora' create bad --id org.2notes 2>err && grep -q 'not starting with a digit' err"
"$vellora" create notes --id "$id" --name "Notes App" >/dev/null
sed -i -e 's|value="Utility"|value="Office;Bogus"|' -e 's|name="DesktopKeywords" value=""|name="DesktopKeywords" value="memo;jot"|' \
  -e 's|Shows the first page of a new application. Say here what the application does.|Keeps short notes on the desktop. Each note is saved as it is typed.|' \
  notes/config.xml

check "package refuses to make up a maintainer" \
  bash -c "! '$vellora' package notes --deb --out dist 2>err && grep -q 'set DEBFULLNAME and DEBEMAIL' err && [ ! -e dist ]"
cp -r notes badid && sed -i "s|$id|org.example.2notes|" badid/Info.plist badid/config.xml
check "package refuses an id that is not a D-Bus name" \
  bash -c "! '$vellora' package badid --deb --maintainer 'Ada <ada@example.org>' 2>err && grep -q 'D-Bus name' err"

export DEBFULLNAME="Ada Lovelace" DEBEMAIL="ada@example.org"
"$vellora" package notes --deb --rpm --flatpak --out dist >/dev/null 2>"$work/warnings"
check "the missing icon and the unknown category are warned about" \
  bash -c "grep -q 'shows a default one' '$work/warnings' && grep -q \"'Bogus' is left out\" '$work/warnings'"
deb=$(ls dist/*.deb)
rpm=$(ls dist/*.rpm)

info=$(dpkg-deb --info "$deb")
check "the .deb names the libraries and plug-ins it needs, not a runtime package" bash -c '
  depends=$(dpkg-deb -f "$0" Depends)
  grep -q "libwebkitgtk-6.0-4" <<<"$depends" && grep -q "gstreamer1.0-plugins-good" <<<"$depends" &&
  grep -q "libcurl4 (" <<<"$depends" && grep -q "libssl3 (" <<<"$depends" &&
  ! grep -qE "(^|, )vellora( |,|$)" <<<"$depends"' "$deb"
check "the .deb says who made it and what it is" bash -c '
  contains() { grep -qF -- "$2" <<<"$1"; }
  contains "$0" "Maintainer: Ada Lovelace <ada@example.org>" &&
  contains "$0" "Description: Keeps short notes on the desktop" &&
  contains "$0" "Package: '"$package"'"' "$info"
contents=$(dpkg-deb --contents "$deb")
for path in "./usr/lib/$package/vellora" "./usr/lib/$package/app/config.xml" "./usr/bin/$package" \
  "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$id.svg" "./usr/share/doc/$package/changelog.Debian.gz" \
  "./usr/share/doc/$package/copyright"; do
  check "the .deb holds $path" contains "$contents" "$path"
done
check "the .deb installs from the file and the archive alone" \
  bash -c "apt-get install --simulate '$work/$deb' | grep -E '^(Inst|Conf) $package '"

requires=$(rpm -qpR "$rpm")
check "the .rpm needs the libraries by soname and the plug-ins by Fedora's names" bash -c '
  grep -q "^libwebkitgtk-6.0.so.4()(64bit)" <<<"$0" && grep -q "^gstreamer1-plugins-good$" <<<"$0" &&
  grep -q "^libcurl.so.4()(64bit)" <<<"$0" && grep -q "^libssl.so.3()(64bit)" <<<"$0" &&
  ! grep -q "^vellora" <<<"$0"' "$requires"
check "the .rpm holds the same tree" bash -c '
  for path in "$@"; do grep -qx "$path" <<<"$0" || { echo "no $path"; exit 1; }; done' \
  "$(rpm -qpl "$rpm")" "/usr/lib/$package/vellora" "/usr/bin/$package" \
  "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"

dpkg -x "$deb" root
check "the desktop entry is valid" desktop-file-validate "root/usr/share/applications/$id.desktop"
check "the desktop entry takes the configured categories and keywords" bash -c "
  grep -qx 'Categories=Office;' '$work/root/usr/share/applications/$id.desktop' &&
  grep -qx 'Keywords=memo;jot;' '$work/root/usr/share/applications/$id.desktop' &&
  grep -qx 'Icon=$id' '$work/root/usr/share/applications/$id.desktop'"
check "the metainfo is valid" appstreamcli validate --no-net "root/usr/share/metainfo/$id.metainfo.xml"

# lintian is slow: once for each package.
check "lintian finds no errors in the application's package" lintian --fail-on error "$deb"
check "make deb's runtime package is made" \
  bash -c "cd '$source_dir' && scripts/make-deb '$build_dir' '$work/runtime'"
check "lintian finds no errors in the runtime package" bash -c "lintian --fail-on error '$work'/runtime/vellora_*.deb"
check "the runtime package needs the libraries it opens on first use" bash -c '
  depends=$(dpkg-deb -f "$0"/runtime/vellora_*.deb Depends)
  grep -q "libcurl4 (" <<<"$depends" && grep -q "libssl3 (" <<<"$depends"' "$work"

manifest="dist/$id.flatpak/$id.json"
check "the Flatpak manifest parses and asks for what the application needs" node -e '
  const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const want = ["--socket=wayland", "--socket=fallback-x11", "--share=ipc", "--device=dri",
                "--share=network", "--socket=pulseaudio"];
  const fail = (why) => { console.error(why); process.exit(1); };
  if (m["app-id"] !== process.argv[2]) fail("app-id " + m["app-id"]);
  if (m.runtime !== "org.gnome.Platform" || m.sdk !== "org.gnome.Sdk") fail("runtime " + m.runtime);
  for (const arg of want) if (!m["finish-args"].includes(arg)) fail("no " + arg);
  const names = m.modules.map((module) => module.name);
  for (const name of ["poppler", "libplist", "vellora", process.argv[2]])
    if (!names.includes(name)) fail("no module " + name);
  const app = m.modules.find((module) => module.name === process.argv[2]);
  for (const source of app.sources)
    if (!require("fs").existsSync(require("path").join(require("path").dirname(process.argv[1]), source.path)))
      fail("missing " + source.path);
  if (m.command !== process.argv[3]) fail("command " + m.command);
' "$manifest" "$id" "$package"
check "the Flatpak's desktop entry is valid" desktop-file-validate "dist/$id.flatpak/$id.desktop"

# The unpacked package, run from its own launcher by a user whose home is new.
user="$work/user"
mkdir -p "$user"
# A script rather than a function: xvfb-run's shell does not pass functions on.
cat >"$work/run_app" <<RUN
#!/bin/sh
exec env -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$user" \\
  ASAN_OPTIONS=detect_leaks=0 GSK_RENDERER=cairo GTK_A11Y=none "\$@" "$work/root/usr/bin/$package"
RUN
chmod +x "$work/run_app"
export work user package PATH="$work:$PATH"
check "the launcher shows the application's window on X11" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  run_app env GDK_BACKEND=x11 >"$work/x11.log" 2>&1 &
  app=$!
  for _ in $(seq 120); do
    window=$(xdotool search --name "^Notes App$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.5
  done
  # The page has loaded once it has kept something in the application home, and the
  # web engine has set up its cache.
  for _ in $(seq 60); do
    [ -n "$(find "$user/.local/share/vellora/org.example.Notes_App/Library/WebKit" -type f 2>/dev/null)" ] &&
      [ -n "$(find "$user/.cache/org.example.Notes_App" -type f 2>/dev/null)" ] && break
    sleep 0.5
  done
  kill $app; wait $app || true
  [ -n "$window" ] || { echo "no window"; cat "$work/x11.log"; exit 1; }'
check "the application keeps its data under the user's home" \
  test -d "$user/.local/share/vellora/$id/Library/WebKit"
check "only the application's cache is in ~/.cache" bash -c "
  [ \"\$(ls -A '$user/.cache')\" = '$id' ] || { ls -la '$user/.cache'; exit 1; }"

weston --backend=headless-backend.so --socket=vellora-test --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/vellora-test" ] && break; sleep 0.2; done
check "the window's Wayland app id is the desktop entry's name" bash -c '
  run_app env WAYLAND_DISPLAY=vellora-test GDK_BACKEND=wayland WAYLAND_DEBUG=1 >"$work/wayland.log" 2>&1 &
  app=$!
  for _ in $(seq 120); do grep -q "xdg_toplevel@[0-9]*\.set_app_id" "$work/wayland.log" && break; sleep 0.5; done
  kill $app; wait $app || true
  desktop=$(basename "$work"/root/usr/share/applications/*.desktop .desktop)
  appid=$(sed -n "s/.*xdg_toplevel@[0-9]*\.set_app_id(\"\(.*\)\").*/\1/p" "$work/wayland.log" | head -1)
  echo "app id \"$appid\", desktop entry \"$desktop\""
  [ -n "$appid" ] && [ "$appid" = "$desktop" ]'

echo "package: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
