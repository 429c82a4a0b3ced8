#!/usr/bin/env python3
"""Writes the code editor's ten colour themes from one table.

    make_themes.py [--out DIR]     (default: resources/ of the source tree)

Each theme is "<Name>.plist": a dictionary with "name" and "settings"; the
first settings element holds the global "background" and "foreground", each
later one a comma-separated "scope" list and its "foreground".

The editor gives an atom the colour of the shortest prefix the theme names,
and only the innermost atom counts. So the table names roots (comment,
string, keyword, ...), never "punctuation", "entity", "meta" or "source"
(they would swallow every more specific entry), and names the delimiters of
comments and strings by their own roots so they take their construct's
colour. No entry is a dot-prefix of another.

Every colour is "#RRGGBB". The table gives a hue and saturation per role;
the script moves each colour's lightness away from the background until it
contrasts with it by at least 4.5:1 (comments 3:1), so every theme stays
readable. Run it again after changing the table and commit its output.
"""

import argparse
import colorsys
import os
import plistlib
import sys

# Scopes of each role, in the order the theme lists them.
ROLES = [
    ("Comment", "comment", "comment, punctuation.definition.comment"),
    ("String", "string", "string, punctuation.definition.string"),
    ("Number and constant", "constant", "constant"),
    ("Keyword", "keyword", "keyword"),
    ("Storage", "storage", "storage"),
    ("Name", "entity", "entity.name"),
    ("Attribute", "attribute", "entity.other.attribute-name"),
    ("Library", "support", "support"),
    ("Parameter", "parameter", "variable.parameter"),
    ("Tag delimiter", "tag", "punctuation.definition.tag"),
    ("Heading", "heading", "markup.heading"),
    ("Code", "raw", "markup.raw"),
    ("Quote", "quote", "markup.quote"),
    ("List", "list", "markup.list"),
    ("Emphasis", "emphasis", "markup.bold, markup.italic"),
    ("Link", "link", "markup.underline"),
    ("Inserted", "inserted", "markup.inserted"),
    ("Deleted", "deleted", "markup.deleted"),
    ("Invalid", "invalid", "invalid"),
]

# name: (background, foreground, {role: (hue in degrees, saturation)})
THEMES = {
    "Default": ("#FFFFFF", "#1B1B1B", {
        "comment": (120, 0.35), "string": (0, 0.75), "constant": (240, 0.75), "keyword": (300, 0.7),
        "storage": (200, 0.8), "entity": (30, 0.85), "attribute": (270, 0.5), "support": (180, 0.7),
        "parameter": (15, 0.6), "tag": (220, 0.3), "heading": (230, 0.8), "raw": (160, 0.5),
        "quote": (90, 0.3), "list": (40, 0.8), "emphasis": (330, 0.5), "link": (210, 0.9),
        "inserted": (130, 0.7), "deleted": (355, 0.8), "invalid": (350, 1.0)}),
    "Midnight": ("#101522", "#E2E4EA", {
        "comment": (220, 0.15), "string": (95, 0.55), "constant": (280, 0.6), "keyword": (340, 0.75),
        "storage": (190, 0.7), "entity": (45, 0.8), "attribute": (30, 0.6), "support": (170, 0.55),
        "parameter": (20, 0.7), "tag": (210, 0.3), "heading": (200, 0.8), "raw": (140, 0.4),
        "quote": (60, 0.3), "list": (50, 0.7), "emphasis": (310, 0.5), "link": (215, 0.9),
        "inserted": (120, 0.6), "deleted": (0, 0.8), "invalid": (355, 1.0)}),
    "Mac Classic": ("#FFFFFF", "#000000", {
        "comment": (210, 0.3), "string": (125, 0.8), "constant": (25, 0.9), "keyword": (235, 0.9),
        "storage": (275, 0.7), "entity": (190, 0.9), "attribute": (300, 0.5), "support": (160, 0.6),
        "parameter": (10, 0.6), "tag": (240, 0.4), "heading": (220, 0.9), "raw": (100, 0.5),
        "quote": (60, 0.3), "list": (35, 0.7), "emphasis": (320, 0.6), "link": (205, 1.0),
        "inserted": (140, 0.8), "deleted": (0, 0.9), "invalid": (345, 1.0)}),
    "Slush": ("#23262B", "#D9DDE3", {
        "comment": (200, 0.12), "string": (150, 0.45), "constant": (30, 0.7), "keyword": (205, 0.7),
        "storage": (260, 0.45), "entity": (55, 0.6), "attribute": (320, 0.4), "support": (175, 0.5),
        "parameter": (15, 0.5), "tag": (210, 0.2), "heading": (190, 0.7), "raw": (100, 0.35),
        "quote": (80, 0.2), "list": (45, 0.6), "emphasis": (300, 0.35), "link": (220, 0.75),
        "inserted": (130, 0.5), "deleted": (5, 0.65), "invalid": (355, 0.9)}),
    "Blackboard": ("#0B0F1E", "#F5F5F5", {
        "comment": (240, 0.12), "string": (85, 0.7), "constant": (15, 0.85), "keyword": (50, 0.9),
        "storage": (35, 0.8), "entity": (195, 0.7), "attribute": (280, 0.5), "support": (165, 0.6),
        "parameter": (330, 0.5), "tag": (220, 0.25), "heading": (205, 0.8), "raw": (120, 0.35),
        "quote": (70, 0.25), "list": (25, 0.7), "emphasis": (300, 0.5), "link": (210, 0.85),
        "inserted": (110, 0.7), "deleted": (0, 0.85), "invalid": (350, 1.0)}),
    "IDLE": ("#FFFFFF", "#101010", {
        "comment": (0, 0.7), "string": (120, 0.9), "constant": (200, 0.9), "keyword": (30, 1.0),
        "storage": (280, 0.8), "entity": (240, 0.9), "attribute": (310, 0.6), "support": (270, 0.5),
        "parameter": (20, 0.5), "tag": (220, 0.35), "heading": (230, 0.85), "raw": (150, 0.5),
        "quote": (80, 0.3), "list": (45, 0.75), "emphasis": (330, 0.55), "link": (210, 0.9),
        "inserted": (135, 0.8), "deleted": (355, 0.85), "invalid": (345, 1.0)}),
    "Sunburst": ("#0F0F0F", "#EDEDED", {
        "comment": (30, 0.12), "string": (100, 0.55), "constant": (0, 0.7), "keyword": (25, 0.8),
        "storage": (45, 0.75), "entity": (205, 0.55), "attribute": (270, 0.45), "support": (180, 0.5),
        "parameter": (330, 0.5), "tag": (35, 0.25), "heading": (215, 0.7), "raw": (140, 0.35),
        "quote": (60, 0.25), "list": (50, 0.65), "emphasis": (300, 0.45), "link": (200, 0.75),
        "inserted": (120, 0.6), "deleted": (5, 0.8), "invalid": (355, 1.0)}),
    "LAZY": ("#FAFAF2", "#202020", {
        "comment": (45, 0.3), "string": (145, 0.8), "constant": (330, 0.8), "keyword": (215, 0.85),
        "storage": (255, 0.7), "entity": (20, 0.85), "attribute": (290, 0.55), "support": (185, 0.7),
        "parameter": (0, 0.55), "tag": (200, 0.3), "heading": (225, 0.85), "raw": (110, 0.45),
        "quote": (75, 0.3), "list": (35, 0.75), "emphasis": (310, 0.5), "link": (205, 0.95),
        "inserted": (130, 0.75), "deleted": (350, 0.85), "invalid": (345, 1.0)}),
    "Twilight": ("#161616", "#E6E1DC", {
        "comment": (35, 0.1), "string": (80, 0.45), "constant": (15, 0.6), "keyword": (40, 0.55),
        "storage": (55, 0.5), "entity": (25, 0.45), "attribute": (290, 0.4), "support": (200, 0.45),
        "parameter": (340, 0.45), "tag": (30, 0.2), "heading": (210, 0.6), "raw": (150, 0.3),
        "quote": (70, 0.2), "list": (45, 0.55), "emphasis": (310, 0.4), "link": (195, 0.7),
        "inserted": (110, 0.5), "deleted": (0, 0.7), "invalid": (355, 0.95)}),
    "Dawn": ("#F7F6F3", "#1E1A16", {
        "comment": (30, 0.25), "string": (100, 0.7), "constant": (210, 0.8), "keyword": (350, 0.65),
        "storage": (260, 0.5), "entity": (25, 0.8), "attribute": (300, 0.45), "support": (180, 0.6),
        "parameter": (15, 0.55), "tag": (30, 0.3), "heading": (225, 0.75), "raw": (140, 0.45),
        "quote": (60, 0.3), "list": (40, 0.7), "emphasis": (320, 0.45), "link": (205, 0.85),
        "inserted": (125, 0.7), "deleted": (0, 0.75), "invalid": (345, 1.0)}),
}

LIGHT = {"Default", "Mac Classic", "IDLE", "LAZY", "Dawn"}


def rgb(text):
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


def hexcolour(c):
    return "#%02X%02X%02X" % tuple(round(v * 255) for v in c)


def luminance(c):
    def lin(v):
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def role_colour(hue, saturation, background, light, target):
    """The colour of that hue and saturation nearest the middle lightness
    that still reaches the target contrast against the background."""
    steps = [i / 200 for i in range(201)]
    steps = sorted(steps, key=lambda l: abs(l - 0.5))
    best = None
    for lightness in steps:
        if light and lightness > 0.5 or not light and lightness < 0.5:
            continue
        c = colorsys.hls_to_rgb(hue / 360, lightness, saturation)
        c = tuple(round(v * 255) / 255 for v in c)
        if contrast(c, background) >= target:
            best = c
            break
    if best is None:
        raise SystemExit("no colour of hue %d reaches %.1f:1" % (hue, target))
    return best


def build(name):
    background, foreground, roles = THEMES[name]
    light = name in LIGHT
    bg = rgb(background)
    if contrast(rgb(foreground), bg) < 4.5:
        raise SystemExit("%s: foreground contrast too low" % name)
    settings = [{"settings": {"background": background, "foreground": foreground}}]
    used = {foreground}
    for title, role, scopes in ROLES:
        hue, saturation = roles[role]
        target = 3.1 if role == "comment" else 4.6
        colour = hexcolour(role_colour(hue, saturation, bg, light, target))
        if role in ("comment", "string", "constant", "keyword") and colour in used:
            raise SystemExit("%s: %s has the colour of another role" % (name, role))
        used.add(colour)
        settings.append({"name": title, "scope": scopes, "settings": {"foreground": colour}})
    return {"name": name, "settings": settings}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources"))
    args = parser.parse_args()
    for name in THEMES:
        with open(os.path.join(args.out, name + ".plist"), "wb") as f:
            plistlib.dump(build(name), f, fmt=plistlib.FMT_XML, sort_keys=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
