#!/usr/bin/env bash
# Builds MERVOX and starts it on the shipped default: the server on its shipped home.
set -euo pipefail
cd "$(dirname "$0")"
./test.sh --build-only
exec build/mervox-server --home resources/server-home
