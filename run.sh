#!/usr/bin/env bash
# Builds MERVOX and starts it: the server on the shipped server home (unless one already listens
# on its port) and a client on this user's client home, joined to the server's default session.
#
#   ./run.sh            the server and a client; the server stops when this client exits
#   ./run.sh --second   a second client with a home of its own, joined to the same server, so
#                       that one person can try a conversation on one machine
#   ./run.sh --server   the server alone, in the foreground (also what happens without a display)
#
# The client home is $MERVOX_HOME when set, else ~/.local/share/mervox/client (the second
# client's: ~/.local/share/mervox/client2). On first use it is copied from resources/client-home,
# with an avatar id of its own and the login name as nickname. A desktop entry makes `mervox`
# the handler of mervox:// locations.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

usage() {
    sed -n '5,8p' "$0" | sed 's/^# //'
}

MODE=first
case "${1:-}" in
    "") ;;
    --second) MODE=second ;;
    --server) MODE=server ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        usage >&2
        exit 2
        ;;
esac

./test.sh --build-only

PORT=6004
LOCATION="mervox://localhost:$PORT/default.mvl"
SERVER_HOME="$ROOT/resources/server-home"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}"
CLIENT="$ROOT/build/mervox"
SERVER="$ROOT/build/mervox-server"

listening() {
    if command -v ss >/dev/null 2>&1; then
        [ -n "$(ss -Hltn "sport = :$PORT" 2>/dev/null)" ]
    else
        (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null
    fi
}

# Copies the shipped client home to $1 unless it already holds a session file, and makes its
# avatar the user's own: a random avatar id (the modules that name it as their container follow
# it) and the login name, cut to letters, digits, '.', '_' and '-', as nickname ($2 appended).
make_client_home() {
    local home=$1 suffix=$2
    if [ -f "$home/sessions/client.mvl" ]; then
        return
    fi
    echo "Making the client home $home"
    mkdir -p "$home"
    cp -R "$ROOT/resources/client-home/." "$home/"
    local file="$home/sessions/client.mvl"

    local nick
    nick=$(id -un 2>/dev/null || echo "${USER:-}")
    nick=$(printf '%s' "$nick" | tr -cd 'A-Za-z0-9._-' | cut -c1-40)
    [ -n "$nick" ] || nick=Guest
    nick="$nick$suffix"

    local old stamp serial sp='[[:space:]]*'
    old=$(grep -oE "partyID$sp\\{[^}]*\\}" "$file" | head -n 1 | tr -cd '0-9,')
    stamp=$((RANDOM * 32768 + RANDOM + 1))
    serial=$((RANDOM * 32768 + RANDOM + 1))
    local expr=""
    if [ -n "$old" ]; then
        local a b c
        IFS=, read -r a b c <<<"$old"
        expr="s/(partyID|containerID)$sp\\{$sp$a$sp,$sp$b$sp,$sp$c$sp\\}/\\1 {0, $stamp, $serial}/g;"
    fi
    sed -E -i "${expr}s/nickName$sp\"[^\"]*\"$sp;/nickName \"$nick\";/" "$file"
}

# Quotes $1 as one argument of a desktop entry's Exec line: inside the double quotes '"', '`',
# '$' and '\' take a backslash; the file's own escaping comes on top of that (every backslash
# doubled), and a literal '%' is written '%%' so that it is not read as a field code.
desktop_quote() {
    local text=$1
    text=${text//\\/\\\\}
    text=${text//\"/\\\"}
    text=${text//\`/\\\`}
    text=${text//\$/\\\$}
    text=${text//\\/\\\\}
    text=${text//%/%%}
    printf '"%s"' "$text"
}

# The desktop entry that opens mervox:// locations with this build and the first client's home.
install_desktop_entry() {
    local home=$1 apps="$DATA/applications" entry
    mkdir -p "$apps"
    shopt -u patsub_replacement 2>/dev/null || true
    entry=$(<"$ROOT/resources/mervox.desktop")
    entry=${entry//@EXEC@/env $(desktop_quote "MERVOX_HOME=$home") $(desktop_quote "$CLIENT") %u}
    local icon="$ROOT/resources/mervox.svg"
    entry=${entry//@ICON@/${icon//\\/\\\\}}
    printf '%s\n' "$entry" >"$apps/mervox.desktop"
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database "$apps" >/dev/null 2>&1 || true
    fi
    if command -v xdg-mime >/dev/null 2>&1; then
        xdg-mime default mervox.desktop x-scheme-handler/mervox || true
    fi
}

run_server_foreground() {
    if listening; then
        echo "A server already listens on port $PORT."
        exit 0
    fi
    echo "Starting the server on $SERVER_HOME, port $PORT (Ctrl+C stops it)."
    exec "$SERVER" --home "$SERVER_HOME"
}

if [ "$MODE" = server ]; then
    run_server_foreground
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the server alone."
    run_server_foreground
fi

if [ "$MODE" = second ]; then
    CLIENT_HOME="$DATA/mervox/client2"
    make_client_home "$CLIENT_HOME" "-2"
else
    CLIENT_HOME="${MERVOX_HOME:-$DATA/mervox/client}"
    make_client_home "$CLIENT_HOME" ""
    install_desktop_entry "$CLIENT_HOME"
fi

SERVER_PID=""
stop_server() {
    if [ -n "$SERVER_PID" ]; then
        kill -TERM "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
        echo "Server stopped."
    fi
}
trap stop_server EXIT

if ! listening; then
    SERVER_LOG="$DATA/mervox/server.out"
    mkdir -p "$(dirname "$SERVER_LOG")"
    echo "Starting the server on $SERVER_HOME, port $PORT (its lines go to $SERVER_LOG)."
    "$SERVER" --home "$SERVER_HOME" >"$SERVER_LOG" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 50); do
        listening && break
        if ! kill -0 "$SERVER_PID" 2>/dev/null; then
            echo "The server did not start:" >&2
            cat "$SERVER_LOG" >&2
            SERVER_PID=""
            exit 1
        fi
        sleep 0.1
    done
fi

echo "Starting the client on $CLIENT_HOME, joining $LOCATION"
status=0
MERVOX_HOME="$CLIENT_HOME" "$CLIENT" "$LOCATION" || status=$?
exit "$status"
