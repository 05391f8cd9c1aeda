#!/usr/bin/env bash
# The main job: sets up and builds, writes the bundled sample backup with the builder (with
# deleted rows in every database category), scans it with salvora-cli, exports everything it
# holds, lists its chat stores and ends with the path of the export's index page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
sample=build/demo-backup
rm -rf "$sample"
build/bin/make-sample-backup --preset demo --chat-stores --deleted-rows "$sample" >/dev/null
echo "== the sample backup in $sample"
build/bin/salvora-cli scan "$sample"
export_dir=build/demo-export
rm -rf "$export_dir"
echo "== the export of the sample backup"
build/bin/salvora-cli export "$sample" "$export_dir"
# The QQ and WeChat chat stores, deleted messages carved out of their files; no window shows them.
echo "== the chat stores of the sample backup"
build/bin/salvora-cli chats "$sample"
# With a screen, the desktop program opens on the same backup and scans it in its window.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  echo "== the desktop program on the sample backup (close its window to end)"
  build/bin/salvora "$sample"
fi
# Last: the one file to open in a browser, the export's index of every category it wrote.
index="$(realpath "$export_dir/index.html")"
test -f "$index"
echo "== the export's index page (open it in a browser)"
echo "$index"
