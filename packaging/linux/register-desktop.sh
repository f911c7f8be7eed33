#!/bin/sh
# Adds this bundle to the current user's application menu and makes it the
# handler of quorprompter: links. With --unregister, takes it out again.
# Touches only the user's own data directory; safe to run again after the
# bundle has moved.
set -eu

id=com.quor.quorprompter

usage() {
    printf 'usage: %s [--unregister]\n' "$0" >&2
    exit 2
}

die() {
    printf 'register-desktop.sh: %s\n' "$*" >&2
    exit 1
}

case $# in
    0) action=register ;;
    1) [ "$1" = --unregister ] || usage; action=unregister ;;
    *) usage ;;
esac

# Relative XDG paths are invalid and must be ignored.
case ${XDG_DATA_HOME:-} in
    /*) data_home=$XDG_DATA_HOME ;;
    *) data_home=${HOME:?HOME is not set}/.local/share ;;
esac
apps=$data_home/applications
icons=$data_home/icons/hicolor
entry=$apps/$id.desktop

refresh() {
    if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$apps" ]; then
        update-desktop-database -q "$apps" || echo "register-desktop.sh: update-desktop-database failed" >&2
    fi
    # GTK rescans an icon theme directory when its time stamp changes.
    if [ -d "$icons" ]; then
        touch -- "$icons"
    fi
}

if [ "$action" = unregister ]; then
    rm -f -- "$entry"
    rm -f -- "$icons"/*/apps/"$id".png "$icons"/*/apps/"$id".svg
    refresh
    echo "Unregistered Quor Prompter."
    exit 0
fi

bundle=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
[ -f "$bundle/.quorprompter-bundle" ] || die "$bundle is not a Quor Prompter bundle"
[ -x "$bundle/quorprompter" ] || die "$bundle/quorprompter is missing or not executable"
source_entry=$bundle/share/applications/$id.desktop
[ -f "$source_entry" ] || die "$source_entry is missing"

nl='
'
cr=$(printf '\r')
# GLib will not launch an entry whose Exec names such a path: it looks up the
# program before undoing the %% escape, and refuses a key file that is not UTF-8.
case $bundle in
    *"$nl"* | *"$cr"*) die "a desktop entry cannot name a path with a line break" ;;
    *%*) die "a desktop entry cannot name a path with a % sign: $bundle" ;;
esac
printf '%s\n' "$bundle" | LC_ALL=C.UTF-8 grep -qax '.*' ||
    die "a desktop entry cannot name a path that is not UTF-8"
exe=$bundle/quorprompter

# Exec argument: a plain path stays bare, so that launchers which only split at
# spaces (the generic xdg-open) find the program too; one with a reserved
# character is double-quoted, with \ " ` $ escaped inside the quotes; then the
# whole value gets the key file's own \ escaping.
case $exe in
    *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
        arg=$(printf '%s\n' "$exe" | sed -e 's/[\\"`$]/\\&/g')
        arg="\"$arg\"" ;;
    *) arg=$exe ;;
esac
exec_value=$(printf '%s %%u\n' "$arg" | sed -e 's/\\/\\\\/g')
tryexec_value=$(printf '%s\n' "$exe" | sed -e 's/\\/\\\\/g')

mkdir -p -- "$apps"
staged=$(mktemp "$apps/.$id.XXXXXX")
trap 'rm -f -- "$staged"' EXIT
trap 'exit 1' HUP INT TERM
EXEC_LINE="Exec=$exec_value" TRYEXEC_LINE="TryExec=$tryexec_value" awk '
    /^\[/ { main = ($0 == "[Desktop Entry]") }
    main && /^Exec=/ { print ENVIRON["EXEC_LINE"]; next }
    main && /^TryExec=/ { print ENVIRON["TRYEXEC_LINE"]; next }
    { print }
' "$source_entry" >"$staged"
chmod 644 -- "$staged"
mv -f -- "$staged" "$entry"
trap - EXIT

for icon in "$bundle"/share/icons/hicolor/*/apps/"$id".*; do
    [ -f "$icon" ] || continue
    size_dir=$(dirname -- "$(dirname -- "$icon")")
    target=$icons/$(basename -- "$size_dir")/apps
    mkdir -p -- "$target"
    cp -f -- "$icon" "$target/"
    chmod 644 -- "$target/$(basename -- "$icon")"
done

refresh
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default "$id.desktop" x-scheme-handler/quorprompter ||
        echo "register-desktop.sh: xdg-mime could not make Quor Prompter the quorprompter: link handler" >&2
fi
printf 'Registered Quor Prompter from %s.\n' "$bundle"
