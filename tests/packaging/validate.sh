#!/bin/bash
# Checks an installed bundle (cmake --install build --prefix DIR): its layout,
# the desktop entry and AppStream metadata, and per-user registration with
# register-desktop.sh inside a throwaway home. Builds nothing; given the build
# directory too, also checks which prefixes its install step refuses.
# Usage: tests/packaging/validate.sh DIR [BUILD_DIR]
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -d "$1" ]; then
    echo "usage: $0 INSTALL_PREFIX [BUILD_DIR]" >&2
    exit 2
fi
prefix=$(CDPATH='' cd -- "$1" && pwd)
build=${2:-}
id=com.quor.quorprompter
entry_rel=share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
link='quorprompter://import?text=Hello%20world'

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

passed=0
failed=0

# Runs one named check; its output is shown only when it fails.
run() {
    local name=$1 out
    shift
    if out=$("$@" 2>&1); then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        printf '%s\n' "$out" | sed 's/^/     /'
    fi
}

need() {
    command -v "$1" >/dev/null || { echo "$1 not found (package $2)"; return 1; }
}

# Width and height from a PNG's IHDR chunk.
png_size() {
    od -An -tu1 -j16 -N8 -- "$1" | awk '{ printf "%dx%d\n", $3 * 256 + $4, $7 * 256 + $8 }'
}

# Registration must not see the developer's desktop or home.
as_user() {
    local home=$1
    shift
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u KDE_SESSION_VERSION \
        -u GNOME_DESKTOP_SESSION_ID -u XDG_DATA_HOME \
        HOME="$home" XDG_CONFIG_HOME="$home/.config" "$@"
}

check_layout() {
    local ok=0 f size dir
    for f in quorprompter quorprompter-host quorprompter-fetch quorprompter-install register-desktop.sh; do
        [ -x "$prefix/$f" ] || { echo "$f missing or not executable"; ok=1; }
    done
    for f in 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico; do
        [ -s "$prefix/icons/$f" ] || { echo "icons/$f missing"; ok=1; }
    done
    for size in 32x32 128x128 256x256; do
        f=$prefix/share/icons/hicolor/$size/apps/$id.png
        if [ ! -f "$f" ]; then
            echo "hicolor $size icon missing"; ok=1
        elif [ "$(png_size "$f")" != "$size" ]; then
            echo "hicolor $size icon is $(png_size "$f")"; ok=1
        fi
    done
    for dir in share/icons/hicolor/scalable/apps/$id.svg "$entry_rel" share/metainfo/$id.metainfo.xml; do
        [ -f "$prefix/$dir" ] || { echo "$dir missing"; ok=1; }
    done
    return $ok
}

check_marker() {
    local marker=$prefix/.quorprompter-bundle released
    released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
    [ -n "$released" ] || { echo "no release in the metainfo"; return 1; }
    printf 'identifier=%s\nversion=%s\n' "$id" "$released" | diff -u - "$marker"
}

check_desktop_entry() {
    local entry=$prefix/$entry_rel out line
    need desktop-file-validate desktop-file-utils || return 1
    out=$(desktop-file-validate "$entry" 2>&1) || { printf '%s\n' "$out"; return 1; }
    [ -z "$out" ] || { printf '%s\n' "$out"; return 1; }
    for line in "TryExec=$prefix/quorprompter" "MimeType=x-scheme-handler/quorprompter;" \
        "StartupWMClass=$id" "Icon=$id" "Terminal=false"; do
        grep -qxF -- "$line" "$entry" || { echo "no line: $line"; return 1; }
    done
    # Bare when the path has no character a launcher would split at, double-quoted otherwise.
    case $prefix in
        *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*) grep -q '^Exec=".*/quorprompter" %u$' "$entry" ;;
        *) grep -qxF "Exec=$prefix/quorprompter %u" "$entry" ;;
    esac || { grep '^Exec=' "$entry"; return 1; }
}

check_metainfo() {
    local out
    need appstreamcli appstream || return 1
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || { printf '%s\n' "$out"; return 1; }
    if printf '%s\n' "$out" | grep -qE '^[EW]:'; then printf '%s\n' "$out"; return 1; fi
    # The launchable must resolve to the installed entry, and the icon to hicolor.
    out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || { printf '%s\n' "$out"; return 1; }
    if printf '%s\n' "$out" | grep -qE '^[EW]:'; then printf '%s\n' "$out"; return 1; fi
}

# Registered in place, with XDG_DATA_HOME set: the user's entry is the installed
# one, icons land in the user's theme, a second run changes nothing, and
# --unregister removes exactly what was added.
check_register_cycle() {
    local home=$scratch/home data=$scratch/data apps icons entry f rel
    apps=$data/applications
    icons=$data/icons/hicolor
    entry=$apps/$id.desktop
    mkdir -p "$home" "$apps" "$icons/32x32/apps"
    echo keep >"$apps/other.desktop"
    echo keep >"$icons/32x32/apps/other.png"

    as_user "$home" XDG_DATA_HOME="$data" "$prefix/register-desktop.sh" || { echo "register failed"; return 1; }
    cmp -- "$prefix/$entry_rel" "$entry" || return 1
    for f in "$prefix"/share/icons/hicolor/*/apps/"$id".*; do
        rel=${f#"$prefix/share/icons/hicolor/"}
        cmp -- "$f" "$icons/$rel" || return 1
    done
    if command -v update-desktop-database >/dev/null; then
        grep -q "^x-scheme-handler/quorprompter=.*$id.desktop;" "$apps/mimeinfo.cache" ||
            { echo "scheme missing from mimeinfo.cache"; return 1; }
    fi
    if command -v xdg-mime >/dev/null; then
        [ "$(as_user "$home" XDG_DATA_HOME="$data" xdg-mime query default x-scheme-handler/quorprompter)" = "$id.desktop" ] ||
            { echo "not the default quorprompter: handler"; return 1; }
    fi

    as_user "$home" XDG_DATA_HOME="$data" "$prefix/register-desktop.sh" || { echo "second register failed"; return 1; }
    cmp -- "$prefix/$entry_rel" "$entry" || return 1
    [ -z "$(find "$apps" -name ".$id*")" ] || { echo "staging file left behind"; ls -A "$apps"; return 1; }

    for _ in 1 2; do
        as_user "$home" XDG_DATA_HOME="$data" "$prefix/register-desktop.sh" --unregister ||
            { echo "unregister failed"; return 1; }
    done
    [ ! -e "$entry" ] || { echo "entry still there"; return 1; }
    [ -z "$(find "$icons" -name "$id.*")" ] || { echo "icons still there:"; find "$icons" -name "$id.*"; return 1; }
    if [ ! -f "$apps/other.desktop" ] || [ ! -f "$icons/32x32/apps/other.png" ]; then
        echo "unregister removed someone else's files"; return 1
    fi
    [ -z "$(find "$home" -mindepth 1 -not -path "$home/.config*")" ] ||
        { echo "wrote into HOME although XDG_DATA_HOME was set:"; find "$home" -mindepth 1; return 1; }
}

# A copy of the bundle under an awkward path, with a stand-in executable that
# records its arguments: the registered entry must launch it with the link
# intact. A relative XDG_DATA_HOME is invalid and falls back to HOME.
check_moved_bundle_launch() {
    local home=$scratch/home2 moved entry args=$scratch/args
    need gio libglib2.0-bin || return 1
    # shellcheck disable=SC2016 # a literal $ and backquotes are the point
    moved=$scratch/'moved dir/Präsentation/it'"'"'s "quoted" $HOME `x` & ; \back'
    mkdir -p "$home" "$moved"
    cp -a -- "$prefix/." "$moved/"
    # shellcheck disable=SC2016 # the stand-in expands its own arguments
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"$QUOR_ARGS"\n' >"$moved/quorprompter"
    entry=$home/.local/share/applications/$id.desktop

    as_user "$home" XDG_DATA_HOME=relative/data "$moved/register-desktop.sh" || { echo "register failed"; return 1; }
    [ -f "$entry" ] || { echo "no entry under HOME"; return 1; }
    desktop-file-validate "$entry" || return 1
    as_user "$home" QUOR_ARGS="$args" gio launch "$entry" "$link" || return 1
    for _ in $(seq 50); do
        [ -s "$args" ] && break
        sleep 0.1
    done
    [ "$(cat "$args" 2>/dev/null)" = "$link" ] || { echo "launched with: $(cat "$args" 2>/dev/null)"; return 1; }
}

# The executable people start becomes the application beside it, also when started through a link from elsewhere:
# without a display that is the application's own failure, not a missing program.
check_launcher_runs_app() {
    local link=$scratch/bin/quorprompter exe out code
    mkdir -p "$scratch/bin"
    ln -s -- "$prefix/quorprompter" "$link"
    for exe in "$prefix/quorprompter" "$link"; do
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" 2>&1)
        code=$?
        [ "$code" -eq 101 ] && printf '%s\n' "$out" | grep -q 'cannot open display' ||
            { echo "$exe: status $code: $out"; return 1; }
    done
}

# The helper alone, outside a bundle, refuses and writes nothing.
check_outside_bundle() {
    local home=$scratch/home3 lonely=$scratch/lonely
    mkdir -p "$home" "$lonely"
    cp -- "$prefix/register-desktop.sh" "$lonely/"
    if as_user "$home" "$lonely/register-desktop.sh" 2>/dev/null; then
        echo "registered from a directory without the bundle marker"; return 1
    fi
    [ -z "$(find "$home" -mindepth 1)" ] || { echo "wrote files:"; find "$home" -mindepth 1; return 1; }
}

# Paths GLib would not launch an entry for: a % (looked up before the %% escape
# is undone) and a byte that is not UTF-8. A line break is refused the same way.
unlaunchable_paths=("$scratch/100% sure" "$scratch/caf"$'\351' "$scratch/line"$'\n'"break")
unlaunchable_messages=("with a % sign" "that is not UTF-8" "with a line break")

check_register_refuses_unlaunchable_paths() {
    local i home copy out
    for i in "${!unlaunchable_paths[@]}"; do
        home=$scratch/home-refused-$i copy=${unlaunchable_paths[$i]}
        mkdir -p "$home" "$copy"
        cp -a -- "$prefix/." "$copy/"
        if out=$(as_user "$home" "$copy/register-desktop.sh" 2>&1); then
            echo "registered $copy"; return 1
        fi
        printf '%s\n' "$out" | grep -qF "a desktop entry cannot name a path ${unlaunchable_messages[$i]}" ||
            { echo "$copy: $out"; return 1; }
        [ -z "$(find "$home" -mindepth 1)" ] || { echo "wrote files:"; find "$home" -mindepth 1; return 1; }
    done
}

check_install_refuses_unlaunchable_prefixes() {
    local i target out
    for i in "${!unlaunchable_paths[@]}"; do
        target=${unlaunchable_paths[$i]}/installed
        if out=$(cmake --install "$build" --prefix "$target" 2>&1); then
            echo "installed to $target"; return 1
        fi
        printf '%s\n' "$out" | grep -qF "A desktop entry cannot name a path ${unlaunchable_messages[$i]}" ||
            { echo "$target: $out"; return 1; }
        [ ! -e "$target" ] || { echo "installed files before refusing:"; find "$target"; return 1; }
    done
}

run "bundle layout" check_layout
run "bundle marker names this app and the released version" check_marker
run "desktop entry validates and points at the bundle" check_desktop_entry
run "AppStream metadata validates" check_metainfo
run "register, re-register, unregister in place" check_register_cycle
run "moved bundle under an awkward path launches with the link" check_moved_bundle_launch
run "the started executable runs the application beside it" check_launcher_runs_app
run "register refuses outside a bundle" check_outside_bundle
run "register refuses a path the desktop cannot launch" check_register_refuses_unlaunchable_paths
if [ -n "$build" ]; then
    run "install refuses a prefix the desktop cannot launch" check_install_refuses_unlaunchable_prefixes
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
