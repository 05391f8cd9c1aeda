#!/usr/bin/env bash
# Draws the program's own animations (our drawings, made for this project) into
# src/ui/images/ with ImageMagick 6 (/usr/bin/convert):
#   DeviceScanning.gif   a phone outline with a scan line sweeping down and up; the line
#                        rests 300 ms at each end and moves in 50 ms steps (frames of
#                        different display times)
#   loading.gif          a ring of eight dots, the bright one going round, 90 ms a frame
#   print_loading.gif    an arc spinning on a pale track, 70 ms a frame
# Accent colour #2F6FED on a transparent background, 96 x 96 pixels. GIF keeps one level of
# transparency, so the tints of the trails are opaque colours. The GIFs are committed; run
# this script again only to change them: scripts/draw_animations.sh
set -euo pipefail
cd "$(dirname "$0")/.."

CONVERT=/usr/bin/convert
OUT=src/ui/images
SIZE=96
ACCENT='#2F6FED'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tint of the accent: $1 = percentage of the accent over white (100 = the accent).
tint() {
  local pct=$1
  local r=$((0x2F * pct / 100 + 255 * (100 - pct) / 100))
  local g=$((0x6F * pct / 100 + 255 * (100 - pct) / 100))
  local b=$((0xED * pct / 100 + 255 * (100 - pct) / 100))
  printf '#%02X%02X%02X' "$r" "$g" "$b"
}

# Writes the frames $work/<prefix>_*.png as one looping GIF: $1 = prefix, $2 = output,
# then one display time (1/100 s) per frame in frame order.
assemble() {
  local prefix=$1 output=$2
  shift 2
  local args=() i=0
  for delay in "$@"; do
    args+=(-delay "$delay" "$work/${prefix}_$(printf '%02d' "$i").png")
    i=$((i + 1))
  done
  "$CONVERT" -dispose Background "${args[@]}" -loop 0 "$output"
}

# --- DeviceScanning.gif -----------------------------------------------------------------
# The phone: body 34 x 68 with rounded corners, a speaker slot and a home button.
phone=(-fill none -stroke "$ACCENT" -strokewidth 4 -draw "roundrectangle 31,12 65,84 7,7"
       -fill "$ACCENT" -stroke none -draw "roundrectangle 42,17 54,20 1,1"
       -draw "circle 48,78 48,80.5")
top=25
bottom=71
steps=12
positions=()
for ((i = 0; i <= steps; i++)); do
  positions+=($((top + (bottom - top) * i / steps)))
done
for ((i = steps - 1; i >= 1; i--)); do
  positions+=("${positions[$i]}")
done
delays=()
dir=1
for ((f = 0; f < ${#positions[@]}; f++)); do
  y=${positions[$f]}
  if ((f > steps)); then dir=-1; fi
  trail=()
  # Two paler lines behind the moving one.
  for k in 2 1; do
    ty=$((y - dir * 4 * k))
    if ((f != 0 && f != steps && ty > 22 && ty < 74)); then
      trail+=(-fill "$(tint $((100 - 35 * k)))" -draw "rectangle 35,$ty 61,$((ty + 1))")
    fi
  done
  "$CONVERT" -size ${SIZE}x${SIZE} xc:none "${phone[@]}" -stroke none "${trail[@]}" \
    -fill "$ACCENT" -draw "roundrectangle 22,$((y - 1)) 74,$((y + 2)) 1,1" \
    "$work/scan_$(printf '%02d' "$f").png"
  if ((f == 0 || f == steps)); then delays+=(30); else delays+=(5); fi
done
assemble scan "$OUT/DeviceScanning.gif" "${delays[@]}"

# --- loading.gif --------------------------------------------------------------------------
dots=8
for ((f = 0; f < dots; f++)); do
  draw=()
  for ((d = 0; d < dots; d++)); do
    # How far dot d is behind the bright one: 0 (bright) to dots - 1 (faintest).
    behind=$(((f - d + dots) % dots))
    pct=$((100 - behind * 11))
    read -r cx cy < <(awk -v d="$d" -v n="$dots" 'BEGIN {
      a = 2 * 3.14159265 * d / n - 3.14159265 / 2;
      printf "%.1f %.1f\n", 48 + 32 * cos(a), 48 + 32 * sin(a) }')
    radius=$(awk -v b="$behind" 'BEGIN { printf "%.1f", 8 - b * 0.5 }')
    draw+=(-fill "$(tint "$pct")" -draw "circle $cx,$cy $(awk -v x="$cx" -v r="$radius" 'BEGIN { printf "%.1f", x + r }'),$cy")
  done
  "$CONVERT" -size ${SIZE}x${SIZE} xc:none -stroke none "${draw[@]}" \
    "$work/dots_$(printf '%02d' "$f").png"
done
mapfile -t delays < <(for ((f = 0; f < dots; f++)); do echo 9; done)
assemble dots "$OUT/loading.gif" "${delays[@]}"

# --- print_loading.gif --------------------------------------------------------------------
frames=12
for ((f = 0; f < frames; f++)); do
  # A quarter circle as a round-capped polyline (ImageMagick 6 fills wide arc paths).
  points=$(awk -v f="$f" -v n="$frames" 'BEGIN {
    pi = 3.14159265; a0 = 2 * pi * f / n - pi / 2;
    for (i = 0; i <= 24; i++) {
      a = a0 + (pi / 2) * i / 24; printf "%.2f,%.2f ", 48 + 34 * cos(a), 48 + 34 * sin(a) } }')
  "$CONVERT" -size ${SIZE}x${SIZE} xc:none \
    -fill none -stroke "$(tint 22)" -strokewidth 9 -draw "circle 48,48 82,48" \
    -stroke "$ACCENT" -strokewidth 9 \
    -draw "stroke-linecap round stroke-linejoin round polyline $points" \
    "$work/arc_$(printf '%02d' "$f").png"
done
mapfile -t delays < <(for ((f = 0; f < frames; f++)); do echo 7; done)
assemble arc "$OUT/print_loading.gif" "${delays[@]}"

ls -l "$OUT"/DeviceScanning.gif "$OUT"/loading.gif "$OUT"/print_loading.gif
