#!/usr/bin/env python3
"""The test's own reading of the HD 2D composition rules, shared by the HD run tests: the HD frame record's
layers drawn in order over the classic RGBA frame at nearest texel with their tint, light and opacity,
indexed images through their colour translation and the palette, fills in their colour, source-over
blending, each kind hidden where its map puts the classic frame in front."""
import math

from host_run_test import decode_png

# The map that hides each kind and the bits of its values that count.
HIDING = {0: ("tile_map", 0xFFFF), 1: ("sprite_map", 0x7FFF), 2: ("interface_map", 0xFFFF),
          3: ("interface_map", 0xFFFF)}


def load_image(path, cache):
    """RGBA rows of a pack image by its path, or None when it is not a PNG (the host draws nothing of it then);
    an entry already in the cache (an image the host decoded) stands as it is."""
    if path not in cache:
        try:
            width, height, channels, rows = decode_png(path)
            pixels = [[tuple(row[i:i + channels]) + ((255,) if channels == 3 else ())
                       for i in range(0, width * channels, channels)] for row in rows]
            cache[path] = (width, height, pixels)
        except (OSError, AssertionError):
            cache[path] = None
    return cache[path]


def round_byte(v):
    return min(255, max(0, math.floor(v + 0.5)))


def blend(px, r, g, b, a):
    k = min(max(a, 0.0), 255.0) / 255.0
    if k <= 0:
        return px
    return (round_byte(r * k + px[0] * (1 - k)), round_byte(g * k + px[1] * (1 - k)),
            round_byte(b * k + px[2] * (1 - k)), round_byte(255 * k + px[3] * (1 - k)))


def covered(start, length):
    if length <= 0:
        return 0, 0
    return math.ceil(start - 0.5), math.ceil(start + length - 0.5)


def compose(record, classic, maps, cache):
    """The record's layers in order over the classic frame; returns the picture and, per pixel, the kind of
    the last layer that drew there opaquely (None where none did)."""
    width, height = record["width"], record["height"]
    canvas = [tuple(classic[i:i + 4]) for i in range(0, width * height * 4, 4)]
    drawn = [None] * (width * height)
    for layer in record["layers"]:
        kind, index = layer["kind"], layer["index"]
        map_width, map_height, values = maps[HIDING[kind][0]]
        bits = HIDING[kind][1]

        def hidden(x, y):
            return x < map_width and y < map_height and (values[y * map_width + x] & bits) >= index + 1

        dx, dy, dw, dh = layer["destination"]
        x0, x1 = covered(dx, dw)
        y0, y1 = covered(dy, dh)
        x0, x1, y0, y1 = max(x0, 0), min(x1, width), max(y0, 0), min(y1, height)
        cx, cy, cw, ch = layer["clip"]
        if kind != 1 and cw > 0 and ch > 0:
            x0, x1, y0, y1 = max(x0, cx), min(x1, cx + cw), max(y0, cy), min(y1, cy + ch)
        opacity = min(max(layer["opacity"], 0.0), 1.0)
        light = max(layer["light"], 0.0)
        if kind == 3:
            c = layer["colour"]
            r, g, b, a = c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) * opacity
            for y in range(y0, y1):
                for x in range(x0, x1):
                    if not hidden(x, y):
                        canvas[y * width + x] = blend(canvas[y * width + x], r, g, b, a)
            continue
        image = record["images"].get(str(layer["image"]))
        loaded = load_image(image["file"], cache) if image else None
        if loaded is None:
            continue
        own_width, own_height, texels = loaded
        # An indexed image holds palette indices: each goes through the draw's translation, then the palette.
        palette = record.get("palette", [])
        tables = record.get("translations", [])
        table = tables[layer["translation"]] if 0 <= layer.get("translation", -1) < len(tables) else None
        indexed = image.get("indexed", 0) != 0 and len(palette) >= 1024
        shown_width, shown_height = (image["width"], image["height"]) if image["width"] > 0 and image["height"] > 0 \
            else (own_width, own_height)
        sx, sy = own_width / shown_width, own_height / shown_height
        src_x, src_y, src_w, src_h = layer["source"]
        tint = layer["tint"]
        for y in range(y0, y1):
            v = src_y + (y + 0.5 - dy) / dh * src_h
            row = texels[min(max(math.floor(v * sy), 0), own_height - 1)]
            for x in range(x0, x1):
                if hidden(x, y):
                    continue
                u = src_x + (x + 0.5 - dx) / dw * src_w
                t = row[min(max(math.floor(u * sx), 0), own_width - 1)]
                if indexed:
                    index = table[t[0]] if table else t[0]
                    t = tuple(palette[index * 4:index * 4 + 3]) + (t[3],)
                alpha = t[3] * tint[3] * opacity
                canvas[y * width + x] = blend(canvas[y * width + x], t[0] * tint[0] * light, t[1] * tint[1] * light,
                                              t[2] * tint[2] * light, alpha)
                if alpha >= 250:
                    drawn[y * width + x] = kind
    return canvas, drawn


def layer_pixels(record, layer, maps):
    """The frame pixels a layer may draw: its destination inside its clip (a sprite's clip is its sheet
    cell), not hidden by its map."""
    key, bits = HIDING[layer["kind"]]
    map_width, map_height, values = maps[key]
    width, height = record["width"], record["height"]
    dx, dy, dw, dh = layer["destination"]
    x0, x1 = covered(dx, dw)
    y0, y1 = covered(dy, dh)
    x0, x1, y0, y1 = max(x0, 0), min(x1, width), max(y0, 0), min(y1, height)
    cx, cy, cw, ch = layer["clip"]
    if layer["kind"] != 1 and cw > 0 and ch > 0:
        x0, x1, y0, y1 = max(x0, cx), min(x1, cx + cw), max(y0, cy), min(y1, cy + ch)
    for y in range(y0, y1):
        for x in range(x0, x1):
            if not (x < map_width and y < map_height and (values[y * map_width + x] & bits) >= layer["index"] + 1):
                yield x, y
