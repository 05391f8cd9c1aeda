#!/usr/bin/env bash
# How long a browser takes to show the export's pages: writes a conversation page of
# 100,000 messages (and a WhatsApp chat of as many) through the export's page writer, opens
# them in Debian's Chromium, headless, and prints the figures of three runs each. Chromium and
# its driver library are installed on first use (Chromium from Debian's packages, the driver
# from the npm registry into build/page-tools); the tests never need them. With
# --screenshot-index it instead takes a whole-page picture of an export's index.html.
#
#   scripts/page_paint.sh [--messages N] [--screenshot-index EXPORT_DIR OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
messages=100000
index_dir=""
index_png=""
while [ $# -gt 0 ]; do
  case "$1" in
    --messages) messages="$2"; shift 2 ;;
    --screenshot-index) index_dir="$2"; index_png="$3"; shift 3 ;;
    *) echo "usage: $0 [--messages N] [--screenshot-index EXPORT_DIR OUT.png]" >&2; exit 2 ;;
  esac
done

if ! command -v chromium >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends chromium
fi
tools=build/page-tools
if [ ! -d "$tools/node_modules/playwright-core" ]; then
  mkdir -p "$tools"
  npm install --prefix "$tools" --no-audit --no-fund --silent playwright-core@1
fi
cp scripts/page_paint.mjs "$tools/page_paint.mjs"

if [ -n "$index_dir" ]; then
  node "$tools/page_paint.mjs" "$index_dir/index.html" --runs 1 --screenshot "$index_png" --full-page
  exit 0
fi

cmake --build build --target huge-page >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/bin/bench/huge-page "$work/conversation.html" --messages "$messages"
build/bin/bench/huge-page "$work/chat.html" --messages "$messages" --whatsapp
node "$tools/page_paint.mjs" "$work/conversation.html" "$work/chat.html" --runs 3
