#!/usr/bin/env bash
# Checks how the folders of src/ depend on each other, from their #include lines:
#  1. a folder includes a header of Qt, SDL or the window system (<Q...>, <Qt.../...>, <SDL...>,
#     X11, xcb, GL, EGL, Wayland, GTK/GDK, xkbcommon) only as UI below allows it: os/, sockets/,
#     sound/ and kit/ use Qt Core alone (a <Q...> header that Qt Core holds), sound/ also SDL,
#     kit/qt/ the Qt widgets and the window system, kit/headless/ nothing, and every other folder
#     none at all;
#  2. a folder includes only the folders of the layers below it (LAYERS below), so that the
#     folder graph has no circle; tsort checks the graph for one as well;
#  3. only the platform folders (PLATFORM below) include the system headers of files, sockets
#     and terminals (OS_HEADER below): the folders above them reach the system through these.
# Prints every line that breaks a rule; exits 1 when one does. ./test.sh runs it before building.
# Usage: tests/check_layers.sh [SOURCE-DIR] (default: the src/ of this checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
SRC="${1:-src}"

# Each folder and the folders it may include, lowest layer first. A folder of src/ that is not
# named here is refused, so that a new one is put in its place on purpose. A subfolder named
# here (kit/qt) is a layer of its own; any other subfolder belongs to its folder's layer.
LAYERS=(
    "os:"
    "sockets:os"
    "sound:os"
    "kit:os"
    "kit/qt:os kit"
    "lang:os"
    "net:os sockets"
    "host:os sockets net"
    "session:os sockets kit lang net host"
    "modules:os sockets kit lang net host session"
    "speech:os sockets sound kit lang net host session modules"
    "parties:os sockets sound kit lang net host session modules speech"
    "shell:os sockets sound kit kit/qt lang net host session modules speech parties"
    "server:os sockets sound kit lang net host session modules speech parties"
)
# The folders that may talk to Qt, SDL or the window system, and what each may include:
# QtCore (headers of Qt Core), Qt (any Qt header), SDL, WS (the window system's own headers).
# A folder or subfolder not named here includes none of them; the longest name that holds a
# file decides for it (kit/headless/ is not kit/).
UI=(
    "os:QtCore"
    "sockets:QtCore"
    "sound:QtCore SDL"
    "kit:QtCore"
    "kit/headless:"
    "kit/qt:Qt WS"
    "shell:Qt"
    "server:QtCore"
)
# The folders that may make system calls of files, sockets and terminals, with their subfolders.
PLATFORM=(os sockets sound kit)
OS_HEADER='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/socket|sys/un|sys/stat|termios|fcntl|unistd|poll)\.h>'
UI_HEADER='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z0-9_]*[>/."]|Qt[A-Za-z0-9_]*[>/]|SDL|X11/|xcb/|GL/|GLES[0-9]*/|EGL/|wayland-|gtk/|gdk/|xkbcommon/)'

# Where Qt Core's headers are, to tell <QTimer> (Qt Core) from <QWidget> (Qt Widgets).
QT_HEADERS=$( (qtpaths6 --query QT_INSTALL_HEADERS || qmake6 -query QT_INSTALL_HEADERS) \
                 2>/dev/null || true)
if [ ! -d "$QT_HEADERS/QtCore" ]; then
    QT_HEADERS=$(dirname "$(ls -d /usr/include/*/qt6/QtCore /usr/include/qt6/QtCore \
                                 2>/dev/null | head -n 1)")
fi
if [ ! -d "$QT_HEADERS/QtCore" ]; then
    echo "layers: Qt Core's headers not found (qt6-base-dev); cannot tell Qt Core from the rest"
    exit 1
fi

status=0
declare -A allowed=() ui=()
for entry in "${LAYERS[@]}"; do
    allowed["${entry%%:*}"]=" ${entry#*:} "
done
for entry in "${UI[@]}"; do
    ui["${entry%%:*}"]=" ${entry#*:} "
done

# The longest name of the given table (allowed or ui) that is PATH or a folder above it.
longest_key() {
    local -n table=$1
    local path=$2
    while [ -n "$path" ] && [ "$path" != "." ]; do
        if [ -n "${table[$path]+set}" ]; then
            echo "$path"
            return
        fi
        [[ "$path" == */* ]] || break
        path=${path%/*}
    done
}

# The family of one included UI header: QtCore, Qt, SDL or WS.
family() {
    local name
    name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$1")
    case "$name" in
        SDL*) echo SDL ;;
        QtCore/*) echo QtCore ;;
        Q*)
            if [ -f "$QT_HEADERS/QtCore/$name" ]; then echo QtCore; else echo Qt; fi
            ;;
        *) echo WS ;;
    esac
}

# The words of a rule for a message: "nothing" for none.
words() {
    local out="" word
    for word in "$@"; do
        case "$word" in
            QtCore) word="Qt Core" ;;
            Qt) word="any Qt" ;;
            WS) word="the window system" ;;
        esac
        out="${out:+$out, }$word"
    done
    echo "${out:-nothing}"
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for dir in "$SRC"/*/; do
    folder=$(basename "$dir")
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "layers: $SRC/$folder/ is in no layer (add it to LAYERS in $0)"
        status=1
        continue
    fi
    # Qt, SDL and window-system headers, each against what its file's folder may use.
    while IFS=: read -r file line text; do
        rel=$(dirname "${file#"$SRC"/}")
        key=$(longest_key ui "$rel")
        may=" "
        [ -z "$key" ] || may=${ui[$key]}
        kind=$(family "$text")
        if [[ "$may" == *" $kind "* ]] || { [ "$kind" = QtCore ] && [[ "$may" == *" Qt "* ]]; }; then
            continue
        fi
        echo "$file:$line:$text"
        case "$kind" in
            QtCore) what="a Qt Core header" ;;
            Qt) what="a Qt header outside Qt Core" ;;
            SDL) what="an SDL header" ;;
            *) what="a window-system header" ;;
        esac
        echo "layers: $rel/ may not include $what (it may include: $(words $may))"
        status=1
    done < <(grep -rnE --include='*.h' --include='*.cpp' "$UI_HEADER" "$dir" || true)
    # System headers of files, sockets and terminals, only in the platform's folders.
    if [[ " ${PLATFORM[*]} " != *" $folder "* ]]; then
        while IFS=: read -r file line text; do
            echo "$file:$line:$text"
            echo "layers: $folder/ may not include a system header of files, sockets or" \
                 "terminals (only ${PLATFORM[*]} may: use their interfaces)"
            status=1
        done < <(grep -rnE --include='*.h' --include='*.cpp' "$OS_HEADER" "$dir" || true)
    fi
    # "folder/file.h" includes of another folder of src/.
    while IFS=: read -r file line text; do
        from=$(longest_key allowed "$(dirname "${file#"$SRC"/}")")
        path=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
        [ -d "$SRC/${path%%/*}" ] || continue
        target=$(longest_key allowed "$(dirname "$path")")
        [ -n "$target" ] || continue  # a folder in no layer, reported above
        [ "$target" = "$from" ] && continue
        echo "$from $target" >>"$edges"
        if [[ "${allowed[$from]}" != *" $target "* ]]; then
            echo "$file:$line:$text"
            echo "layers: $from/ may not include $target/" \
                 "(it may include: $(words ${allowed[$from]}))"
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
    echo "layers: $(sort -u "$edges" | wc -l) folder dependencies, no circle, Qt, SDL and" \
         "window-system headers only where UI in $0 allows them, system headers of files," \
         "sockets and terminals only in ${PLATFORM[*]}"
fi
exit "$status"
