#!/usr/bin/env python3
"""The HD tiles of every level type end to end, on the screen: the host with the real core (the game probe
host) in a window under Xvfb on Vulkan with the validation layers on, in the render mode "HD 2D" on the
synthetic classic data folder with the synthetic HD pack written with its faults. One run visits the town,
cathedral level 1, the catacombs (5), the caves (9), hell (13), the nest (17) and the crypt (21), and on
cathedral level 1 opens the automap. On each the probe writes the HD frame record that the host composed,
the classic RGBA frame, the three maps, the host's own composition, the images the host decoded and a
screenshot of the window's frame drawn from that composition. The test checks that the screenshot shows the
host's composition, that the record draws the level type's own pages, that a decoded page (a lossless WebP
beyond the cathedral) is the pack's picture, that the host's composition equals the test's own reading of
the rules, that the pack's tiles and the interface stand where the classic frame has its pieces and panels,
that the indexed spell icon shows the palette colours of its translated indices, that the automap's lines
stay classic over the tiles, and that the two faulty files are refused with a warning naming each while the
classic art shows in their place.

  hd_tiles_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER

GAME_WRITER writes the data folder (sk_write_game_data FOLDER [SEED]), PACK_WRITER the HD pack
(sk_write_hd_pack FOLDER [SEED [faults]]).
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hd_compose import compose, layer_pixels  # noqa: E402
from host_run_test import attended_environment, decode_png, rss_kb  # noqa: E402
from world_run_support import check_no_validation_messages, environment  # noqa: E402

# Only a run that never gets there waits this long; the test waits on the probe's line.
DEADLINE = 240
# The run is stopped when the host grows past this resident size.
RSS_LIMIT_KB = 4_000_000


def run_probe_until(cmd, folder, env, wanted, what, deadline=DEADLINE):
    """Runs the probe host until it prints a line starting with `wanted`, then stops it; returns its output
    lines. `what` names the awaited frame in the failure messages."""
    print("running:", " ".join(cmd), flush=True)
    lines, found = [], threading.Event()
    env = attended_environment(cmd, env, os.path.join(folder, "attended-settings"))
    with subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True) as proc:
        def read():
            for line in proc.stdout:
                lines.append(line)
                if line.startswith(wanted):
                    found.set()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            start = time.monotonic()
            while not found.is_set():
                if proc.poll() is not None:
                    reader.join(5)
                    raise AssertionError(f"the host ended with {proc.returncode} before {what}:\n"
                                         f"{''.join(lines[-60:])}")
                if rss_kb(proc.pid) > RSS_LIMIT_KB:
                    proc.kill()
                    raise AssertionError("the host went above 4 GB of resident memory")
                if time.monotonic() - start > deadline:
                    raise AssertionError(f"no {what}:\n{''.join(lines[-60:])}")
                found.wait(0.2)
            proc.send_signal(signal.SIGTERM)
            proc.wait(60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)
            reader.join(5)
    return lines


def write_fixtures(game_writer, pack_writer, tmp, faults=False):
    """The synthetic data folder and HD pack below `tmp`, both of seed 1 (the pack with its faults when asked);
    returns their paths."""
    data, pack = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack")
    subprocess.run([game_writer, data, "1"], check=True)
    subprocess.run([pack_writer, pack, "1"] + (["faults"] if faults else []), check=True)
    return data, pack


def load_page(path, cache):
    if path not in cache:
        # The record's file path is opened as it stands.
        width, height, channels, rows = decode_png(path)
        cache[path] = (width, height, [[tuple(row[i:i + 3]) for i in range(0, width * channels, channels)]
                                       for row in rows])
    return cache[path]


# The tour's levels with their level types' sets; the automap opens on cathedral level 1.
TOUR = ((0, "town"), (1, "cathedral"), (5, "catacombs"), (9, "caves"), (13, "hell"), (17, "nest"), (21, "crypt"))
AUTOMAP_LEVEL = 1
# The spell icon sheet's four columns of palette indices (fixtures/hdpack/hd_pack.hpp).
SPELL_ICON_INDICES = (0xA5, 0xC5, 0xD5, 0xFF)
# How far apart two compositions may lie per channel (rounding of the blend).
TOLERANCE = 2
# The window and the interface: the frame is shown pixel for pixel.
SIZE = (640, 480)


def run_tour(probe, data, pack, folder):
    # A home of the run's own: a windowed run keeps its hero's save there.
    home = os.path.join(folder, "home")
    env = environment({"SKARVENDEL_PROBE_HD_TOUR": os.path.join(folder, "tour"),
                       "SKARVENDEL_PROBE_HD_LEVELS": ",".join(str(level) for level, _ in TOUR),
                       "SKARVENDEL_PROBE_HD_AUTOMAP": str(AUTOMAP_LEVEL), "HOME": home,
                       "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config")})
    size = f"{SIZE[0]}x{SIZE[1]}"
    cmd = [probe, "--mute", "--window", size, "--ui-size", size, "--render-mode", "hd", "--hd-dir", pack, "--hero",
           "Aria", "--class", "rogue", "--", "--ashmourn", "--data-dir", data]
    output = "".join(run_probe_until(cmd, folder, env, "probe: hd-tour done", "the end of the tour", 3 * DEADLINE))
    check_no_validation_messages(output)
    if "probe: hd-tour failed" in output:
        raise AssertionError(f"a screenshot was not saved:\n{output[-4000:]}")
    return output


def page_of(name, level):
    return f"hd/tiles/{name}.{'png' if level < 5 else 'webp'}"


class Dump:
    """One composed record of the tour: the record, the classic RGBA frame (bytes), the host's composition
    (pixel tuples), the maps and the images the host decoded, by file path (a refused image maps to None)."""

    def __init__(self, base):
        with open(base + ".json") as f:
            self.record = json.load(f)
        self.width, self.height = self.record["width"], self.record["height"]
        size = self.width * self.height * 4
        with open(base + ".rgba", "rb") as f:
            self.classic = f.read()
        with open(base + ".hd", "rb") as f:
            raw = f.read()
        if len(self.classic) != size or len(raw) != size:
            raise AssertionError(f"{base}: frames of {len(self.classic)} and {len(raw)} bytes for "
                                 f"{self.width}x{self.height}")
        self.shown = [tuple(raw[i:i + 4]) for i in range(0, size, 4)]
        self.maps = {}
        for name, key in (("tiles", "tile_map"), ("sprites", "sprite_map"), ("owners", "interface_map")):
            with open(f"{base}.{name}", "rb") as f:
                raw = f.read()
            self.maps[key] = (*self.record[key], struct.unpack(f"<{len(raw) // 2}H", raw) if raw else ())
        with open(base + ".textures.json") as f:
            sizes = json.load(f)
        width, height, channels, rows = decode_png(base + ".png")
        if (width, height) != (self.width, self.height):
            raise AssertionError(f"{base}: a screenshot of {width}x{height} for a {self.width}x{self.height} frame")
        self.screen = [tuple(row[i:i + 3]) for row in rows for i in range(0, width * channels, channels)]
        self.textures = {}
        for key, image in self.record["images"].items():
            if key not in sizes:
                self.textures[image["file"]] = None
                continue
            w, h = sizes[key]
            with open(f"{base}-{key}.texture", "rb") as f:
                raw = f.read()
            self.textures[image["file"]] = (w, h, [[tuple(raw[(y * w + x) * 4:(y * w + x) * 4 + 4]) for x in range(w)]
                                                   for y in range(h)])

    def classic_at(self, i):
        return tuple(self.classic[i * 4:i * 4 + 4])


def check_page(texture, what):
    """A decoded tile page is the pack's picture: 16 images of 64 x 32, each one flat colour (not black or
    white) but for its number drawn as four 8 x 8 squares across its middle, black for a set bit."""
    width, height, rows = texture
    if (width, height) != (256, 128):
        raise AssertionError(f"{what}: a page of {width}x{height}")
    for k in range(16):
        left, top = k % 4 * 64, k // 4 * 32
        flat = rows[top][left][:3]
        if flat in ((0, 0, 0), (255, 255, 255)):
            raise AssertionError(f"{what}: image {k} is not a flat colour")
        for y in range(32):
            for x in range(64):
                in_square = 12 <= y < 20 and x >= 4 and (x - 4) % 16 < 8 and (x - 4) // 16 < 4
                square = (x - 4) // 16 if in_square else -1
                want = flat if square < 0 else ((0, 0, 0) if k >> square & 1 else (255, 255, 255))
                if rows[top + y][left + x][:3] != want:
                    raise AssertionError(f"{what}: image {k} differs from the pack's at ({x}, {y})")


def check_screen(dump, level):
    """The window shows the host's composition; the host's frame-rate label in the top right corner (the
    core's option shows it) lies over the frame."""
    width = dump.width
    off = [i for i, (a, b) in enumerate(zip(dump.shown, dump.screen))
           if not (i % width >= width - 100 and i // width < 40) and max(abs(a[c] - b[c]) for c in range(3)) > TOLERANCE]
    print(f"level {level}: {len(off)} of {len(dump.screen)} screenshot pixels off the host's composition")
    if off:
        samples = [(i % width, i // width, dump.shown[i][:3], dump.screen[i]) for i in off[:8]]
        raise AssertionError(f"level {level}: the screenshot differs from the host's composition at {samples}")


def check_level(dump, level, name, output, checked_pages):
    record, width, height = dump.record, dump.width, dump.height
    check_screen(dump, level)
    if record["tile_map"] != [width, height]:
        raise AssertionError(f"level {level}: an order map of {record['tile_map']} for a {width}x{height} frame")
    if f"pages from tiles-{name}.txt" not in output:
        raise AssertionError(f"level {level} did not log its loaded {name} tiles")
    tiles = [layer for layer in record["layers"] if layer["kind"] == 0]
    pages = {record["images"][str(layer["image"])]["pack"] for layer in tiles}
    expected = {page_of(name, level)} | ({"hd/tiles/crypt-walls.webp"} if name == "crypt" else set())
    if pages != expected:
        raise AssertionError(f"level {level} draws the tile pages {pages}, not {expected}")
    for page in sorted(pages - checked_pages):
        image = next(i for i in record["images"].values() if i["pack"] == page)
        if dump.textures[image["file"]] is not None:
            check_page(dump.textures[image["file"]], f"level {level}: {page}")
            checked_pages.add(page)

    # The host's composition is the test's reading of the rules over the same images.
    canvas, drawn = compose(record, dump.classic, dump.maps, dict(dump.textures))
    off = [i for i in range(width * height) if max(abs(canvas[i][c] - dump.shown[i][c]) for c in range(3)) > TOLERANCE]
    if off:
        samples = [(i % width, i // width, canvas[i][:3], dump.shown[i][:3]) for i in off[:8]]
        raise AssertionError(f"level {level}: {len(off)} pixels of the host's composition differ from the rules: "
                             f"{samples}")
    # The pack's tiles and interface stand where the classic frame has its pieces and panels.
    for kind, what, least in ((0, "tile", 3000), (2, "interface", 2000)):
        pixels = [i for i, k in enumerate(drawn) if k == kind]
        changed = sum(1 for i in pixels if max(abs(dump.shown[i][c] - dump.classic_at(i)[c]) for c in range(3)) > 8)
        print(f"level {level}: {len(pixels)} pixels of the pack's {what} art, {changed} of them changed from the "
              f"classic frame")
        if len(pixels) < least or changed < 0.5 * len(pixels):
            raise AssertionError(f"level {level}: the pack's {what} art hardly shows ({len(pixels)} pixels, "
                                 f"{changed} changed)")
    check_spell_icon(dump, level)
    if name == "crypt":
        check_refused(dump, drawn, output, "hd/tiles/crypt-walls.webp",
                      "invalid WebP: the file ends before its image does")
    check_refused(dump, drawn, output, "hd/ui/panel-indexed.png",
                  "pixel (3, 5) is no palette index: its red, green and blue differ")


def check_spell_icon(dump, level):
    """The indexed spell icon shows, in each of its columns, the palette colour of the column's index taken
    through the draw's translation, and that translation changes at least one of the indices."""
    record = dump.record
    icons = [layer for layer in record["layers"] if layer["kind"] == 2 and layer["flags"] & 16 and
             record["images"][str(layer["image"])]["pack"] == "hd/ui/spell-icons.png"]
    if not icons:
        raise AssertionError(f"level {level}: no layer draws the indexed spell icon")
    palette, tables = record["palette"], record["translations"]
    for layer in icons:
        table = tables[layer["translation"]] if 0 <= layer["translation"] < len(tables) else list(range(256))
        if all(table[i] == i for i in SPELL_ICON_INDICES):
            raise AssertionError(f"level {level}: the spell icon's translation leaves its indices as they are")
        dx, _, dw, _ = layer["destination"]
        count = 0
        for x, y in layer_pixels(record, layer, dump.maps):
            index = table[SPELL_ICON_INDICES[min(int((x + 0.5 - dx) / dw * 4), 3)]]
            if dump.shown[y * dump.width + x][:3] != tuple(palette[index * 4:index * 4 + 3]):
                raise AssertionError(f"level {level}: the spell icon shows {dump.shown[y * dump.width + x][:3]} at "
                                     f"({x}, {y}), not the colour of index {index}")
            count += 1
        print(f"level {level}: {count} spell icon pixels in the colours of their translated indices")
        if count < 500:
            raise AssertionError(f"level {level}: only {count} pixels of the spell icon show")


def check_refused(dump, drawn, output, pack_path, reason):
    """A refused image: one warning naming its file with the reason, and the classic frame where its layers
    would draw and no other layer of the pack draws (`drawn`, the kinds the composition drew)."""
    record = dump.record
    ids = {int(key) for key, image in record["images"].items() if image["pack"] == pack_path}
    if not ids:
        raise AssertionError(f"the record does not use {pack_path}")
    warning = f"HD texture {record['images'][str(min(ids))]['file']}: {reason}"
    if output.count(warning) != 1:
        raise AssertionError(f"expected the warning once: {warning}\n{output[-4000:]}")
    places = {y * dump.width + x for layer in record["layers"] if layer["image"] in ids
              for x, y in layer_pixels(record, layer, dump.maps) if drawn[y * dump.width + x] is None}
    kept = sum(1 for i in places if dump.shown[i] == dump.classic_at(i))
    print(f"{pack_path}: refused; {kept} of the {len(places)} pixels its layers alone would draw show the classic "
          f"frame")
    if len(places) < 500 or kept < len(places):
        raise AssertionError(f"{pack_path}: the classic art does not show in its place ({kept} of {len(places)})")


def check_automap(plain, opened, level):
    """The automap's lines are drawn after the world: the order map marks them over the tiles (65535), and
    there the host's composition shows the classic frame."""
    counts = []
    for dump in (plain, opened):
        width, _, values = dump.maps["tile_map"]
        cx, cy, cw, ch = next(layer["clip"] for layer in dump.record["layers"] if layer["kind"] == 0)
        over = [y * width + x for y in range(cy, cy + ch) for x in range(cx, cx + cw) if values[y * width + x] == 0xFFFF]
        kept = sum(1 for i in over if dump.shown[i] == dump.classic_at(i))
        if kept < 0.95 * len(over):
            raise AssertionError(f"level {level}: only {kept} of {len(over)} pixels drawn over the world show the "
                                 f"classic frame")
        counts.append(len(over))
    print(f"level {level}: {counts[0]} view pixels drawn over the tiles without the automap, {counts[1]} with it")
    if counts[1] - counts[0] < 150:
        raise AssertionError(f"level {level}: the automap adds only {counts[1] - counts[0]} pixels over the tiles")


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = write_fixtures(game_writer, pack_writer, tmp, faults=True)
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        output = run_tour(probe, data, pack, folder)
        checked_pages = set()
        for level, name in TOUR:
            base = os.path.join(folder, f"tour-{level}")
            plain = Dump(base)
            check_level(plain, level, name, output, checked_pages)
            if level == AUTOMAP_LEVEL:
                opened = Dump(base + "-automap")
                check_level(opened, level, name, output, checked_pages)
                check_automap(plain, opened, level)
        if checked_pages != {page_of(name, level) for level, name in TOUR}:
            raise AssertionError(f"the decoded pages checked were {sorted(checked_pages)}")


if __name__ == "__main__":
    main()
