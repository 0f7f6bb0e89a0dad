#!/usr/bin/env bash
# Builds MERVOX and starts it: the server on the shipped server home (unless one already listens
# on its port) and a client on this user's client home, joined to the server's default session.
#
#   ./run.sh            the server and a client; the server stops when this client exits
#   ./run.sh --second   a second client with a home of its own, joined to the same server, so
#                       that one person can try a conversation on one machine
#   ./run.sh --server   the server alone, in the foreground (also what happens without a display)
#
# The programs run from an installation into build/stage (cmake --install), so they find and make
# their homes as installed programs do. The client home is $MERVOX_HOME when set, else
# ~/.local/share/mervox/client (the second client's: ~/.local/share/mervox/client2). On first use
# the client makes it from the installed template, with an avatar id of its own and the login
# name as nickname ("-2" appended for the second). A desktop entry (mervox-build.desktop, by
# tools/register-link-handler.sh) makes this build's client the handler of mervox:// locations.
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
STAGE="$ROOT/build/stage"
cmake --install build --prefix "$STAGE" >/dev/null

PORT=6004
LOCATION="mervox://localhost:$PORT/default.mvl"
SERVER_HOME="$ROOT/resources/server-home"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}"
CLIENT="$STAGE/bin/mervox"
SERVER="$STAGE/bin/mervox-server"

listening() {
    if command -v ss >/dev/null 2>&1; then
        [ -n "$(ss -Hltn "sport = :$PORT" 2>/dev/null)" ]
    else
        (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null
    fi
}

# mervox:// links open with this build and the first client's home.
install_desktop_entry() {
    tools/register-link-handler.sh "$1" "$CLIENT" "$ROOT/resources/mervox.svg"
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

# The client makes its home on first start; only the second one's nickname is chosen here.
CLIENT_ARGS=()
if [ "$MODE" = second ]; then
    CLIENT_HOME="$DATA/mervox/client2"
    CLIENT_ARGS=(--nickname "$(id -un 2>/dev/null || echo "${USER:-Guest}")-2")
else
    CLIENT_HOME="${MERVOX_HOME:-$DATA/mervox/client}"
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
"$CLIENT" --home "$CLIENT_HOME" "${CLIENT_ARGS[@]}" "$LOCATION" || status=$?
exit "$status"
