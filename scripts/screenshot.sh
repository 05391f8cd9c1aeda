#!/usr/bin/env bash
# Screenshots of the desktop program as a person sees it, under Xvfb, at 100 % and 200 %:
# the start page (device source), the backup list over the sample backup, the scan page
# after a scan of it, and a conversation in the preview. Writes PNG files into docs/images/
# (or the folder given).
#   scripts/screenshot.sh [OUTPUT_FOLDER]
# Needs a build (scripts/setup.sh) and Xvfb, ImageMagick's import and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/images}
for tool in Xvfb import xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: $tool is missing (Debian packages xvfb, imagemagick, xdotool)" >&2
    exit 1
  fi
done
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: the sample backup in the backup root, nothing of the user's touched.
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
root="$XDG_DATA_HOME/Apple Computer/MobileSync/backup"
mkdir -p "$root"
build/bin/make-sample-backup --preset demo "$root/00008030001A2B3C4D5E6F70" >/dev/null

# Clicks the centre of a control given by its place in the window, in 100 % pixels.
click() {  # x y
  local id geometry wx wy
  id=$(xdotool search --name "Free Salvora" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + $1 * scale)) $((Y + $2 * scale)) click --repeat "${3:-1}" 1
}

for scale in 1 2; do
  display=:$((90 + scale))
  Xvfb "$display" -screen 0 $((1100 * scale))x$((760 * scale))x24 -nolisten tcp &
  xvfb_pid=$!
  sleep 1
  export DISPLAY=$display
  QT_SCALE_FACTOR=$scale build/bin/salvora &
  app_pid=$!
  sleep 3
  import -window root "$out/start-$((scale * 100)).png"
  click 170 290          # the backup source
  sleep 1
  import -window root "$out/backups-$((scale * 100)).png"
  click 640 200 2        # a double click on the first backup starts its scan
  sleep 12
  import -window root "$out/scan-$((scale * 100)).png"
  click 150 332          # Messages
  click 450 276          # its first conversation, previewed as bubbles
  sleep 2
  import -window root "$out/messages-$((scale * 100)).png"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
echo "screenshot: wrote $(ls "$out" | wc -l) pictures into $out"
