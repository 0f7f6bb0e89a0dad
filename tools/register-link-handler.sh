#!/usr/bin/env bash
# Makes a client of a build the handler of mervox:// and mervoxs:// links for this user, as
# ./run.sh does: a launcher script that starts CLIENT with MERVOX_HOME=HOME, and the desktop entry
# mervox-build.desktop in the user's applications folder that runs it, set as the default for
# x-scheme-handler/mervox and x-scheme-handler/mervoxs.
#
# The entry's Exec line is the launcher's path and %u, with no quotes: xdg-open of xdg-utils 1.1
# (Debian 12) splits Exec at blanks and keeps quotes as part of the words, so a quoted argument
# would reach the program with its quotes on. The paths and the home, which may hold anything,
# are in the launcher, quoted for the shell. The entry's name differs from the package's
# mervox.desktop, so that it never hides the installed entry (nor outlives it in its place); it
# does not show in the menus, which list the installed program.
#
# Usage: tools/register-link-handler.sh HOME CLIENT [ICON]
# Environment: XDG_DATA_HOME (default ~/.local/share) says where the folders are.
set -euo pipefail

if [ "$#" -lt 2 ]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
home=$1
client=$2
icon=${3:-mervox}
root=$(cd "$(dirname "$0")/.." && pwd)
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
launcher="$data/mervox/open-link"
entry_name=mervox-build.desktop

# One word for the shell, in single quotes (a single quote inside becomes '\'').
shell_quote() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

# One argument of an Exec line. A path of plain characters is written as it is, which every
# launcher reads alike; any other is quoted as desktop entries quote (inside the double quotes
# '"', '`', '$' and '\' take a backslash, then the file's own escaping doubles every backslash,
# and '%' is written '%%'), which launchers that follow the desktop entry format read, though
# xdg-open 1.1 does not.
desktop_word() {
    local text=$1
    if [[ "$text" =~ ^[A-Za-z0-9/._+-]+$ ]]; then
        printf '%s' "$text"
        return
    fi
    echo "Note: $text holds blanks or other special characters; xdg-open of xdg-utils 1.1" \
        "cannot start it from a link (other launchers can)." >&2
    text=${text//\\/\\\\}
    text=${text//\"/\\\"}
    text=${text//\`/\\\`}
    text=${text//\$/\\\$}
    text=${text//\\/\\\\}
    text=${text//%/%%}
    printf '"%s"' "$text"
}

mkdir -p "$apps" "$(dirname "$launcher")"
{
    echo "#!/bin/sh"
    echo "# Opens a mervox:// link with the client of a build; written by"
    echo "# tools/register-link-handler.sh."
    echo "MERVOX_HOME=$(shell_quote "$home") exec $(shell_quote "$client") \"\$@\""
} >"$launcher.new"
chmod 755 "$launcher.new"
mv -f "$launcher.new" "$launcher"

shopt -u patsub_replacement 2>/dev/null || true
entry=$(<"$root/resources/mervox.desktop")
entry=${entry//@EXEC@/$(desktop_word "$launcher") %u}
entry=${entry//@ICON@/${icon//\\/\\\\}}
entry=${entry/$'\n'Name=MERVOX$'\n'/$'\n'Name=MERVOX (build)$'\n'}
printf '%s\nNoDisplay=true\n' "$entry" >"$apps/$entry_name"

# An entry of this name that an earlier run.sh left would hide the package's: it goes when it
# is one of ours (it runs a client of a build's stage or our launcher).
old="$apps/mervox.desktop"
if [ -f "$old" ] && grep -Eq '^Exec=.*(/build/stage/bin/mervox|/mervox/open-link)' "$old"; then
    rm -f "$old"
fi

if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default "$entry_name" x-scheme-handler/mervox x-scheme-handler/mervoxs || true
fi
