#!/usr/bin/env python3
"""Writes the action button icons to assets/icons.

Simple line icons drawn for 18 px: a 24 x 24 view box, stroke width 2, round
caps and joins, one colour. Every key gets a normal file "{key}.svg" and a red
variant "{key}_red.svg". Run it from anywhere; it is not part of the build.
"""
import os
import sys

GREEN = "#2F6B3F"
RED = "#C0392B"

# Shapes of the wallet used by the payment icons. The full wallet fills the
# box; the badge variants leave the lower right corner free for the badge.
WALLET_FULL = (
    '<path d="M17 7V5.5A1.5 1.5 0 0 0 15.5 4H6a3 3 0 0 0 0 6"/>'
    '<path d="M3 7v11a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-7a1 1 0 0 0-1-1H6"/>'
    '<path d="M21 13h-4a1.5 1.5 0 0 0 0 3h4"/>'
)
WALLET_BADGE = (
    '<path d="M15 7V5.5A1.5 1.5 0 0 0 13.5 4H5.5a2.5 2.5 0 0 0 0 5"/>'
    '<path d="M3 6.5V16a2 2 0 0 0 2 2h6"/>'
    '<path d="M5.5 9H18a1 1 0 0 1 1 1v3"/>'
)

ICONS = {
    "add": '<path d="M12 5v14"/><path d="M5 12h14"/>',
    "user_add": (
        '<circle cx="9" cy="8" r="3.5"/>'
        '<path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>'
        '<path d="M19 8v6"/><path d="M16 11h6"/>'
    ),
    "group_add": (
        '<circle cx="8" cy="9" r="3"/>'
        '<path d="M2 20c0-3.2 2.7-5.5 6-5.5s6 2.3 6 5.5"/>'
        '<path d="M13 4.3a3 3 0 0 1 0 5.4"/>'
        '<path d="M16 14.8c1.8.7 3 2.4 3 4.7"/>'
        '<path d="M20 2v5"/><path d="M17.5 4.5h5"/>'
    ),
    "filter": '<path d="M4 5h16l-6 7.5V18l-4 2v-7.5z"/>',
    "eye": (
        '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/>'
        '<circle cx="12" cy="12" r="3"/>'
    ),
    "check": '<path d="M5 12.5l4.5 4.5L19 7"/>',
    "undo": '<path d="M9 14L4 9l5-5"/><path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11"/>',
    "wallet": WALLET_FULL,
    "wallet_add": WALLET_BADGE + '<path d="M18 15v7"/><path d="M14.5 18.5h7"/>',
    "wallet_return": WALLET_BADGE + '<path d="M16 15l-2.5 2.5L16 20"/><path d="M13.5 17.5H19a2.5 2.5 0 0 1 0 5h-1"/>',
    "wallet_check": WALLET_BADGE + '<path d="M13.5 18.5l2.5 2.5 5-5"/>',
    "trash": (
        '<path d="M4 7h16"/><path d="M9 7V4h6v3"/>'
        '<path d="M6 7l1 13h10l1-13"/><path d="M10 11v5"/><path d="M14 11v5"/>'
    ),
    "cancel": '<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6"/><path d="M15 9l-6 6"/>',
    "refresh": (
        '<path d="M20 12a8 8 0 1 1-2.3-5.7"/>'
        '<path d="M20 4v5h-5"/>'
    ),
    "edit": '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13 7l4 4"/>',
    "email": '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>',
    "send": '<path d="M21 3L10 14"/><path d="M21 3l-6.5 18-4.5-7-7-4.5z"/>',
    "download": '<path d="M12 4v11"/><path d="M7 10l5 5 5-5"/><path d="M5 20h14"/>',
    "folder_open": (
        '<path d="M3 18V6a1 1 0 0 1 1-1h5l2 2h7a1 1 0 0 1 1 1v2"/>'
        '<path d="M3 19l3-8h15l-3 8z"/>'
    ),
    "folder_add": (
        '<path d="M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/>'
        '<path d="M12 10v6"/><path d="M9 13h6"/>'
    ),
    "open": (
        '<path d="M14 4h6v6"/><path d="M20 4l-9 9"/>'
        '<path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>'
    ),
    "invoice": (
        '<path d="M6 3h12v18l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5L6 21z"/>'
        '<path d="M9 8h6"/><path d="M9 12h6"/><path d="M9 16h3"/>'
    ),
    "act": (
        '<path d="M14 3H7a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h10a1 1 0 0 0 1-1V7z"/>'
        '<path d="M14 3v4h4"/><path d="M9 14l2 2 4-4"/>'
    ),
    "report": '<path d="M4 20h16"/><path d="M7 16v-4"/><path d="M12 16V7"/><path d="M17 16v-6"/>',
    "search": '<circle cx="11" cy="11" r="6"/><path d="M20 20l-4.5-4.5"/>',
    "sort": '<path d="M7 4v16"/><path d="M4 17l3 3 3-3"/><path d="M17 20V4"/><path d="M14 7l3-3 3 3"/>',
    "save": (
        '<path d="M5 4h11l4 4v11a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z"/>'
        '<path d="M8 4v4h7V4"/><path d="M8 20v-6h8v6"/>'
    ),
    "settings": (
        '<path d="M4 7h9"/><path d="M19 7h1"/><circle cx="16" cy="7" r="2.5"/>'
        '<path d="M4 17h3"/><path d="M13 17h7"/><circle cx="10" cy="17" r="2.5"/>'
    ),
    "print": (
        '<path d="M7 9V3h10v6"/>'
        '<path d="M7 17H4a1 1 0 0 1-1-1v-6a1 1 0 0 1 1-1h16a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-3"/>'
        '<path d="M7 14h10v7H7z"/>'
    ),
    "attach": (
        '<path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7'
        'l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4L15 7"/>'
    ),
}

TEMPLATE = (
    '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" '
    'fill="none" stroke="{colour}" stroke-width="2" stroke-linecap="round" '
    'stroke-linejoin="round">{body}</svg>\n'
)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for key, body in sorted(ICONS.items()):
        for suffix, colour in (("", GREEN), ("_red", RED)):
            path = os.path.join(out_dir, key + suffix + ".svg")
            with open(path, "w", encoding="utf-8") as f:
                f.write(TEMPLATE.format(colour=colour, body=body))
    print("wrote %d icons to %s" % (2 * len(ICONS), os.path.normpath(out_dir)))


if __name__ == "__main__":
    main()
