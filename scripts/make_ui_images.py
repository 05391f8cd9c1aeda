#!/usr/bin/env python3
"""Writes the program's shared SVG images into src/ui/images/.

Every drawing here is our own and is made from plain geometry, so the whole set keeps one
line weight and one palette. Run it after changing a drawing and commit the SVG files it
writes; the build compiles those files in and does not run this script.

    scripts/make_ui_images.py            # writes the images
    scripts/make_ui_images.py --check    # exits 1 when a written file differs from the script

Only the files listed in IMAGES are written; other images in the folder are left alone.
"""

import math
import pathlib
import sys

ACCENT = "#2F6FED"
ACCENT_DARK = "#1D47A3"
TINT = "#E3ECFD"  # the accent at about 13 % over white: fills behind accent lines
GREY = "#5E6A7A"
DELETED = "#D64545"
WHITE = "#FFFFFF"

# Category and group icons are drawn on a 32-unit grid with 2-unit lines; they are shown at
# 16 to 24 pixels, where the lines come out at 1 to 1.5 pixels.
STROKE = 2


def svg(size, body, defs=""):
    """Returns a complete SVG document with a square viewBox of `size` units."""
    head = (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
        f'viewBox="0 0 {size} {size}">\n'
        "<!-- Salvora: drawn for this program by scripts/make_ui_images.py -->\n"
    )
    if defs:
        head += f"<defs>\n{defs}</defs>\n"
    return head + body + "</svg>\n"


def line_group(inner, color=ACCENT, width=STROKE):
    """Wraps `inner` in a group that strokes with round caps and joins and fills nothing."""
    return (
        f'<g fill="none" stroke="{color}" stroke-width="{width}" '
        f'stroke-linecap="round" stroke-linejoin="round">\n{inner}</g>\n'
    )


def f(v):
    """Formats a coordinate with at most two decimals and no trailing zeros."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def arc_path(cx, cy, r, start_deg, end_deg):
    """An arc drawn clockwise on screen from start_deg to end_deg (0 deg = 3 o'clock)."""
    x0, y0 = polar(cx, cy, r, start_deg)
    x1, y1 = polar(cx, cy, r, end_deg)
    sweep = (end_deg - start_deg) % 360
    large = 1 if sweep > 180 else 0
    return f"M{f(x0)} {f(y0)}A{f(r)} {f(r)} 0 {large} 1 {f(x1)} {f(y1)}"


def restore_arrow(cx, cy, r, width, color, gap_from=205, gap_to=262):
    """A ring arrow turning anticlockwise (back in time), open between two angles.

    The ring covers everything but the gap from gap_from to gap_to (degrees, clockwise from
    3 o'clock on a y-down screen); the head sits on the ring's end at gap_to and points
    anticlockwise, across the gap.
    """
    ring = arc_path(cx, cy, r, gap_to, gap_from + 360)
    hx, hy = polar(cx, cy, r, gap_to)
    a = math.radians(gap_to)
    tx, ty = math.sin(a), -math.cos(a)  # anticlockwise tangent
    nx, ny = math.cos(a), math.sin(a)  # outward normal
    half = width * 1.5
    length = width * 2.0
    # The base of the head lies a little back on the ring so that it covers the ring's end.
    bx, by = hx - tx * width * 0.4, hy - ty * width * 0.4
    p1 = (bx + nx * half, by + ny * half)
    p2 = (bx - nx * half, by - ny * half)
    tip = (bx + tx * length, by + ty * length)
    head = (
        f'<path d="M{f(p1[0])} {f(p1[1])}L{f(tip[0])} {f(tip[1])}L{f(p2[0])} {f(p2[1])}Z" '
        f'fill="{color}" stroke="{color}" stroke-width="{f(width * 0.35)}" '
        f'stroke-linejoin="round"/>\n'
    )
    ring_el = (
        f'<path d="{ring}" fill="none" stroke="{color}" stroke-width="{f(width)}" '
        f'stroke-linecap="round"/>\n'
    )
    return ring_el + head


def circles_outline(circles, base_y):
    """Outline of a cloud: the union of circles standing on a flat base line.

    `circles` is a list of (cx, cy, r) from left to right, each overlapping the next, the
    first and last reaching down to base_y. Returns the path data, drawn clockwise.
    """

    def meet(c1, c2):
        # The upper intersection point of two circles.
        (x1, y1, r1), (x2, y2, r2) = c1, c2
        dx, dy = x2 - x1, y2 - y1
        d = math.hypot(dx, dy)
        a = (r1 * r1 - r2 * r2 + d * d) / (2 * d)
        h = math.sqrt(max(r1 * r1 - a * a, 0))
        mx, my = x1 + a * dx / d, y1 + a * dy / d
        p = (mx + h * dy / d, my - h * dx / d)
        q = (mx - h * dy / d, my + h * dx / d)
        return p if p[1] < q[1] else q

    def arc_to(c, frm, to):
        # The clockwise arc of circle c from point frm to point to.
        a0 = math.degrees(math.atan2(frm[1] - c[1], frm[0] - c[0]))
        a1 = math.degrees(math.atan2(to[1] - c[1], to[0] - c[0]))
        large = 1 if (a1 - a0) % 360 > 180 else 0
        return f"A{f(c[2])} {f(c[2])} 0 {large} 1 {f(to[0])} {f(to[1])}"

    first, last = circles[0], circles[-1]
    point = (first[0], base_y)
    parts = [f"M{f(point[0])} {f(point[1])}"]
    # Up round the left side of the first circle, over the top of each, down the last.
    prev = first
    for c in circles[1:]:
        nxt = meet(prev, c)
        parts.append(arc_to(prev, point, nxt))
        point, prev = nxt, c
    parts.append(arc_to(last, point, (last[0], base_y)))
    parts.append("Z")
    return "".join(parts)


def handset(x, y, s, fill, stroke=None, width=0):
    """A telephone handset in a 24-unit box at (x, y), scaled by s.

    The receiver lies along a quarter-circle from the ear at the top left to the mouth at
    the bottom right.
    """
    d = (
        "M6.2 2.5H8.6a1.2 1.2 0 0 1 1.12.78L11.3 7.4a1.2 1.2 0 0 1-.3 1.28L9.1 10.5"
        "a12 12 0 0 0 4.4 4.4l1.82-1.9a1.2 1.2 0 0 1 1.28-.3l4.12 1.58a1.2 1.2 0 0 1 "
        ".78 1.12V17.8a3.7 3.7 0 0 1-3.7 3.7A18.8 18.8 0 0 1 2.5 6.2 3.7 3.7 0 0 1 6.2 2.5Z"
    )
    attrs = f'fill="{fill}"'
    if stroke:
        attrs += f' stroke="{stroke}" stroke-width="{f(width / s)}" stroke-linejoin="round"'
    return f'<path transform="translate({f(x)} {f(y)}) scale({f(s)})" d="{d}" {attrs}/>\n'


def paperclip(color, width, transform):
    """A paperclip, about 7 by 17 units before `transform`, drawn as one line."""
    d = "M5.5 4.5v8.5a2.5 2.5 0 0 1-5 0V3.5a3 3 0 0 1 6 0v9.5"
    return (
        f'<path transform="{transform}" d="{d}" fill="none" stroke="{color}" '
        f'stroke-width="{f(width)}" stroke-linecap="round" stroke-linejoin="round"/>\n'
    )


# ---------------------------------------------------------------------------------------
# The program icon.


def app_icon():
    defs = (
        '<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">\n'
        '<stop offset="0" stop-color="#4A84F4"/>\n'
        f'<stop offset="1" stop-color="{ACCENT}"/>\n'
        "</linearGradient>\n"
    )
    body = '<rect x="4" y="4" width="120" height="120" rx="28" fill="url(#bg)"/>\n'
    # The circular arrow turning back round the phone.
    body += restore_arrow(64, 64, 40, 8, WHITE, gap_from=188, gap_to=240)
    # The phone: a white body with an accent screen, a speaker slot and a home bar.
    body += '<rect x="47" y="36" width="34" height="56" rx="7" fill="#FFFFFF"/>\n'
    body += f'<rect x="51" y="44" width="26" height="38" rx="2.5" fill="{ACCENT_DARK}" fill-opacity="0.9"/>\n'
    body += f'<rect x="59" y="39.2" width="10" height="2.2" rx="1.1" fill="{ACCENT}"/>\n'
    body += f'<rect x="59" y="85.6" width="10" height="2.4" rx="1.2" fill="{ACCENT}"/>\n'
    # A small check mark on the screen: the data is back.
    body += (
        '<path d="M57.5 63.5l4.5 4.5 9-10" fill="none" stroke="#FFFFFF" stroke-width="4" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
    )
    return svg(128, body, defs=defs)


# ---------------------------------------------------------------------------------------
# Category icons (32 x 32).

def photo_frame(x, y, w, h, fill=TINT):
    """A picture: a rounded frame with a sun and two hills inside."""
    hills = (
        f"M{f(x + 2.5)} {f(y + h - 2.5)}l{f(w * 0.28)} {f(-h * 0.36)}"
        f" {f(w * 0.2)} {f(h * 0.24)} {f(w * 0.12)} {f(-h * 0.14)}"
        f" {f(w - 5 - w * 0.6)} {f(h * 0.26)}"
    )
    return (
        f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}" rx="3" fill="{fill}"/>\n'
        f'<path d="{hills}"/>\n'
        f'<circle cx="{f(x + w * 0.7)}" cy="{f(y + h * 0.3)}" r="1.6" fill="{ACCENT}" stroke="none"/>\n'
    )


def app_badge(x, y):
    """The mark of an app: a filled rounded square with a 2 x 2 grid, set off by a white ring."""
    s = 12
    out = (
        f'<rect x="{x}" y="{y}" width="{s}" height="{s}" rx="3.2" fill="{ACCENT}" '
        f'stroke="{WHITE}" stroke-width="2"/>\n'
    )
    for dx in (3.2, 6.8):
        for dy in (3.2, 6.8):
            out += (
                f'<rect x="{f(x + dx)}" y="{f(y + dy)}" width="2" height="2" rx=".5" '
                f'fill="{WHITE}" stroke="none"/>\n'
            )
    return out


def bubble_path(x, y, w, h, r=5, tail_x=None):
    """A speech bubble: a rounded rectangle with a tail under its left part."""
    tx = x + 6 if tail_x is None else tail_x
    b = y + h
    q = f(r)
    return (
        f"M{f(x + r)} {f(y)}H{f(x + w - r)}a{q} {q} 0 0 1 {q} {q}V{f(b - r)}"
        f"a{q} {q} 0 0 1 -{q} {q}H{f(tx + 5)}l-4.5 4.2V{f(b)}H{f(x + r)}"
        f"a{q} {q} 0 0 1 -{q} -{q}V{f(y + r)}a{q} {q} 0 0 1 {q} -{q}Z"
    )


def cat_camera_roll():
    inner = (
        '<path fill="' + TINT + '" d="M3.5 11a3 3 0 0 1 3-3h3.6l2-3.2h7.8l2 3.2h3.6a3 3 0 0 1 '
        '3 3v12.5a3 3 0 0 1-3 3h-19a3 3 0 0 1-3-3Z"/>\n'
        '<circle cx="16" cy="16.8" r="5.2" fill="#FFFFFF"/>\n'
        f'<circle cx="24.2" cy="12" r="1.3" fill="{ACCENT}" stroke="none"/>\n'
    )
    return svg(32, line_group(inner))


def cat_photo_stream():
    cloud = circles_outline([(9.5, 19.5, 6), (16.5, 13.5, 7.5), (23.5, 19.5, 6)], 25.5)
    inner = f'<path d="{cloud}" fill="{TINT}"/>\n'
    # An arrow rising into the cloud: pictures flowing up.
    inner += '<path d="M16 24.5v-8.5M12.6 19.2 16 15.8l3.4 3.4"/>\n'
    return svg(32, line_group(inner))


def cat_app_photos():
    inner = photo_frame(3, 5, 22, 18)
    return svg(32, line_group(inner + app_badge(18, 17.5)))


def cat_app_videos():
    inner = f'<rect x="3" y="5" width="22" height="18" rx="3" fill="{TINT}"/>\n'
    inner += f'<path d="M11.5 9.8v8.4l6.8-4.2Z" fill="{ACCENT}" stroke-width="1.5"/>\n'
    return svg(32, line_group(inner + app_badge(18, 17.5)))


def cat_messages():
    inner = f'<path d="{bubble_path(3.5, 5, 25, 18.5)}" fill="{TINT}"/>\n'
    for cx in (10.5, 16, 21.5):
        inner += f'<circle cx="{cx}" cy="14.25" r="1.6" fill="{ACCENT}" stroke="none"/>\n'
    return svg(32, line_group(inner))


def attachment_badge():
    """A paperclip standing at the bottom right, set off from what lies beneath by white."""
    t = "translate(20.2 12.6) rotate(35 3 8.5)"
    return paperclip(WHITE, 5, t) + paperclip(ACCENT, 2, t)


def cat_message_attachments():
    inner = f'<path d="{bubble_path(3, 4, 21, 16, r=4.5)}" fill="{TINT}"/>\n'
    for cx in (9, 13.5, 18):
        inner += f'<circle cx="{cx}" cy="12" r="1.4" fill="{ACCENT}" stroke="none"/>\n'
    return svg(32, line_group(inner) + attachment_badge())


def chat_call_bubble(x, y, w, h, phone_scale):
    """The chat-app bubble: a speech bubble holding a handset, not any maker's mark."""
    r = 6
    out = f'<path d="{bubble_path(x, y, w, h, r=r, tail_x=x + 4)}" fill="{TINT}"/>\n'
    box = 24 * phone_scale
    out += handset(x + (w - box) / 2, y + (h - box) / 2, phone_scale, ACCENT)
    return out


def cat_whatsapp():
    return svg(32, line_group(chat_call_bubble(3.5, 4, 25, 19.5, 0.62)))


def cat_whatsapp_attachments():
    return svg(32, line_group(chat_call_bubble(3, 3.5, 21, 16.5, 0.5)) + attachment_badge())


def cat_contacts():
    inner = f'<rect x="7" y="3.5" width="20" height="25" rx="3" fill="{TINT}"/>\n'
    inner += '<path d="M4.5 9.5h4.5M4.5 16h4.5M4.5 22.5h4.5"/>\n'
    inner += '<circle cx="17" cy="13" r="3.6" fill="#FFFFFF"/>\n'
    inner += '<path d="M11 23.5a6 6 0 0 1 12 0" fill="#FFFFFF"/>\n'
    return svg(32, line_group(inner))


def cat_call_history():
    inner = handset(2, 5, 1.05, TINT, ACCENT, STROKE)
    inner += '<circle cx="23" cy="9" r="6" fill="#FFFFFF"/>\n'
    inner += '<path d="M23 5.8V9l2.2 1.6"/>\n'
    return svg(32, line_group(inner))


def cat_notes():
    inner = f'<rect x="6" y="5.5" width="20" height="23" rx="3" fill="{TINT}"/>\n'
    inner += '<path d="M11 3.5v4M16 3.5v4M21 3.5v4"/>\n'
    inner += '<path d="M10.5 13.5h11M10.5 18h11M10.5 22.5h7"/>\n'
    return svg(32, line_group(inner))


def group_media():
    inner = photo_frame(3, 4, 19, 16)
    inner += (
        f'<rect x="13" y="13" width="16" height="14" rx="3" fill="{ACCENT}" '
        f'stroke="{WHITE}" stroke-width="2"/>\n'
    )
    inner += f'<path d="M19 16.6v6.8l5.4-3.4Z" fill="{WHITE}" stroke="{WHITE}" stroke-width="1.2"/>\n'
    return svg(32, line_group(inner))


def group_records():
    inner = (
        f'<path d="M6 8v16c0 2.2 4.5 4 10 4s10-1.8 10-4V8" fill="{TINT}"/>\n'
        '<ellipse cx="16" cy="8" rx="10" ry="4" fill="#FFFFFF"/>\n'
        '<path d="M6 13.5c0 2.2 4.5 4 10 4s10-1.8 10-4M6 19c0 2.2 4.5 4 10 4s10-1.8 10-4"/>\n'
    )
    return svg(32, line_group(inner))


# ---------------------------------------------------------------------------------------
# Small marks for list rows and menus (16 x 16, 1.5-unit lines).


def deleted_mark():
    # A bin in the deleted colour: lid, handle, body with two ribs.
    inner = (
        '<path d="M2.5 4.2h11"/>\n'
        '<path d="M6 4.2V2.8a.8.8 0 0 1 .8-.8h2.4a.8.8 0 0 1 .8.8v1.4"/>\n'
        f'<path d="M3.8 4.2l.75 9a1.1 1.1 0 0 0 1.1 1h4.7a1.1 1.1 0 0 0 1.1-1l.75-9" '
        f'fill="{DELETED}" fill-opacity="0.16"/>\n'
        '<path d="M6.7 7v4.6M9.3 7v4.6"/>\n'
    )
    return svg(16, line_group(inner, DELETED, 1.5))


def image_item():
    inner = (
        f'<rect x="1.75" y="2.75" width="12.5" height="10.5" rx="2" fill="{TINT}"/>\n'
        '<path d="M3.8 11.2l3-3.4 2.2 2.2 1.4-1.4 2 2.6"/>\n'
        f'<circle cx="10.6" cy="5.9" r="1.1" fill="{ACCENT}" stroke="none"/>\n'
    )
    return svg(16, line_group(inner, ACCENT, 1.5))


def video_item():
    inner = (
        f'<rect x="1.75" y="2.75" width="12.5" height="10.5" rx="2" fill="{TINT}"/>\n'
        f'<path d="M6.6 5.6v4.8l4-2.4Z" fill="{ACCENT}" stroke-width="1.2"/>\n'
    )
    return svg(16, line_group(inner, ACCENT, 1.5))


def check_mark(color, width=2):
    return svg(16, line_group('<path d="M3.5 8.5l3 3 6-6.5"/>\n', color, width))


def partial_mark(color):
    return svg(16, line_group('<path d="M4.5 8h7"/>\n', color, 2))


def chevron(direction, color):
    paths = {
        "down": "M4.5 6.5 8 10l3.5-3.5",
        "up": "M4.5 9.5 8 6l3.5 3.5",
        "right": "M6.5 4.5 10 8l-3.5 3.5",
    }
    return svg(16, line_group(f'<path d="{paths[direction]}"/>\n', color, 1.5))


# ---------------------------------------------------------------------------------------
# Title-bar glyphs: white 1.2-unit lines on a 16-unit grid, drawn on the dark caption.

TITLE_STROKE = 1.2


def title_glyph(inner):
    return svg(16, line_group(inner, WHITE, TITLE_STROKE))


TITLE_GLYPHS = {
    "title_menu.svg": '<path d="M3 4.5h10M3 8h10M3 11.5h10"/>\n',
    "title_min.svg": '<path d="M3.5 8.5h9"/>\n',
    "title_max.svg": '<rect x="3.5" y="3.5" width="9" height="9" rx="1"/>\n',
    "title_restore.svg": (
        '<rect x="3" y="5.5" width="7.5" height="7.5" rx="1"/>\n'
        '<path d="M5.5 5.5V4a1 1 0 0 1 1-1H12a1 1 0 0 1 1 1v5.5a1 1 0 0 1-1 1h-1.5"/>\n'
    ),
    "title_close.svg": '<path d="M4 4l8 8M12 4l-8 8"/>\n',
}


# ---------------------------------------------------------------------------------------
# The start page's two source options (64 x 64), each for the selected option (white lines
# on the accent) and for the other one (accent lines on white).


def option_colors(selected):
    if selected:
        return WHITE, "#FFFFFF", "0.16", "#FFFFFF"
    return ACCENT, TINT, "1", WHITE


def option_device(selected):
    line, fill, fill_op, paper = option_colors(selected)
    inner = (
        f'<rect x="19" y="5" width="26" height="42" rx="5" fill="{fill}" fill-opacity="{fill_op}"/>\n'
        '<path d="M28.5 9.5h7"/>\n'
        # The plug and its cable, running down and off to the computer at the right.
        f'<rect x="28.5" y="47" width="7" height="5" rx="1.2" fill="{paper}"/>\n'
        '<path d="M32 52v3.5a4 4 0 0 0 4 4h16a4 4 0 0 0 4-4V50"/>\n'
    )
    # A few lines of content on the screen.
    inner += '<path d="M25 19h14M25 25h14M25 31h9" stroke-width="2.5"/>\n'
    return svg(64, line_group(inner, line, 3))


def option_backup(selected):
    line, fill, fill_op, paper = option_colors(selected)
    inner = (
        f'<path d="M7 17a4 4 0 0 1 4-4h12.5l5 5.5H53a4 4 0 0 1 4 4V48a4 4 0 0 1-4 4H11'
        f'a4 4 0 0 1-4-4Z" fill="{fill}" fill-opacity="{fill_op}"/>\n'
    )
    body = line_group(inner, line, 3)
    # The phone-backup mark inside the folder: a small phone in a turning arrow.
    body += restore_arrow(32, 36.5, 11.5, 3, line, gap_from=160, gap_to=215)
    body += line_group(
        f'<rect x="28" y="29.5" width="8" height="14" rx="2" fill="{paper}"/>\n', line, 2.4
    )
    return svg(64, body)


IMAGES = {
    "app.svg": app_icon,
    "cat_camera_roll.svg": cat_camera_roll,
    "cat_photo_stream.svg": cat_photo_stream,
    "cat_app_photos.svg": cat_app_photos,
    "cat_app_videos.svg": cat_app_videos,
    "cat_messages.svg": cat_messages,
    "cat_message_attachments.svg": cat_message_attachments,
    "cat_contacts.svg": cat_contacts,
    "cat_call_history.svg": cat_call_history,
    "cat_notes.svg": cat_notes,
    "cat_whatsapp.svg": cat_whatsapp,
    "cat_whatsapp_attachments.svg": cat_whatsapp_attachments,
    "group_media.svg": group_media,
    "group_records.svg": group_records,
    "deleted.svg": deleted_mark,
    "image_item.svg": image_item,
    "video_item.svg": video_item,
    "check.svg": lambda: check_mark(ACCENT),
    "option_device_on.svg": lambda: option_device(True),
    "option_device_off.svg": lambda: option_device(False),
    "option_backup_on.svg": lambda: option_backup(True),
    "option_backup_off.svg": lambda: option_backup(False),
    # Marks the style sheet draws inside check boxes, tree branches, combo boxes and headers.
    "style_check.svg": lambda: check_mark(WHITE),
    "style_partial.svg": lambda: partial_mark(WHITE),
    "style_chevron_down.svg": lambda: chevron("down", GREY),
    "style_chevron_up.svg": lambda: chevron("up", GREY),
    "style_chevron_right.svg": lambda: chevron("right", GREY),
}
for _name, _inner in TITLE_GLYPHS.items():
    IMAGES[_name] = lambda inner=_inner: title_glyph(inner)


def main(argv):
    out_dir = pathlib.Path(__file__).resolve().parent.parent / "src" / "ui" / "images"
    check = "--check" in argv[1:]
    stale = []
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, make in IMAGES.items():
        text = make()
        path = out_dir / name
        if check:
            if not path.exists() or path.read_text(encoding="utf-8") != text:
                stale.append(name)
        else:
            path.write_text(text, encoding="utf-8")
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
