#!/usr/bin/env bash
# Checks how the folders of src/ depend on each other, from their #include lines:
#  1. only platform/ and the two programs' folders (shell/, server/) include a header of Qt, SDL
#     or the window system (<Q...>, <Qt.../...>, <SDL...>, X11, xcb, GL, EGL, Wayland, GTK/GDK,
#     xkbcommon); every other folder is written against platform/ alone;
#  2. a folder includes only the folders of the layers below it (LAYERS below), so that the
#     folder graph has no circle; tsort checks the graph for one as well.
# Prints every line that breaks a rule; exits 1 when one does. ./test.sh runs it before building.
# Usage: tests/check_layers.sh [SOURCE-DIR] (default: the src/ of this checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
SRC="${1:-src}"

# Each folder and the folders it may include, lowest layer first. A folder under src/ that is
# not named here is refused, so that a new one is put in its place on purpose.
LAYERS=(
    "platform:"
    "lang:platform"
    "net:platform"
    "host:platform net"
    "session:platform lang net host"
    "modules:platform lang net host session"
    "speech:platform lang net host session modules"
    "parties:platform lang net host session modules speech"
    "shell:platform lang net host session modules speech parties"
    "server:platform lang net host session modules speech parties"
)
# The folders that may talk to Qt, SDL and the window system.
UI_FOLDERS=" platform shell server "
UI_HEADER='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z0-9_]*[>/."]|Qt[A-Za-z0-9_]*[>/]|SDL|X11/|xcb/|GL/|GLES[0-9]*/|EGL/|wayland-|gtk/|gdk/|xkbcommon/)'

status=0
declare -A allowed=()
for entry in "${LAYERS[@]}"; do
    allowed["${entry%%:*}"]=" ${entry#*:} "
done

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for dir in "$SRC"/*/; do
    folder=$(basename "$dir")
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "layers: $SRC/$folder/ is in no layer (add it to LAYERS in $0)"
        status=1
        continue
    fi
    if [[ "$UI_FOLDERS" != *" $folder "* ]]; then
        if grep -rnE --include='*.h' --include='*.cpp' "$UI_HEADER" "$dir"; then
            echo "layers: $folder/ includes a Qt, SDL or window-system header (above);" \
                 "only platform/, shell/ and server/ may"
            status=1
        fi
    fi
    # "folder/file.h" includes of another folder of src/.
    while IFS=: read -r file line text; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
        [ "$target" = "$folder" ] && continue
        [ -d "$SRC/$target" ] || continue
        echo "$folder $target" >>"$edges"
        if [[ "${allowed[$folder]}" != *" $target "* ]]; then
            echo "$file:$line:$text"
            echo "layers: $folder/ may not include $target/ (it may include:${allowed[$folder]})"
            status=1
        fi
    done < <(grep -rnE --include='*.h' --include='*.cpp' \
                 '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" || true)
done

# The folder graph itself, whatever LAYERS says: tsort fails on a circle and names it.
if ! sort -u "$edges" | tsort >/dev/null; then
    echo "layers: the folders include each other in a circle (tsort above)"
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "layers: $(sort -u "$edges" | wc -l) folder dependencies, no circle, no UI header" \
         "outside platform/, shell/, server/"
fi
exit "$status"
