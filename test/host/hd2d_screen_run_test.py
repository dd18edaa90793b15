#!/usr/bin/env python3
"""The HD 2D mode end to end on the screen: the host with the real core (the game probe host) in a window
under Xvfb on Vulkan with the validation layers on, on the synthetic classic data folder with the synthetic
HD pack, in the town and, with the host's start-level switch, in cathedral level 1. The probe writes, 60
frames after the level shows, the whole HD frame record of that tick, the classic RGBA frame under it and
its three maps, and saves the window's screenshot of the same frame. The test composes the record over
the classic frame on the CPU with the pack's images (its own reading of the rules: nearest texel, tint,
light and opacity, indexed images through their translation and the palette, source-over blending, fills,
each kind hidden by its map) and checks that the screenshot equals that picture within 2 levels per
channel, that it shows the pack's tiles, sprites and panels where the classic frame has the classic ones,
and that a run in the classic render mode differs there.

  hd2d_screen_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER
"""
import json
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hd_compose import compose  # noqa: E402
from hd_tiles_run_test import run_probe_until, write_fixtures  # noqa: E402
from host_run_test import decode_png, in_fps_label_corner  # noqa: E402
from world_run_support import check_no_validation_messages, environment  # noqa: E402

SIZE = (640, 480)
TOLERANCE = 2
# A pixel counts as changed from the classic run when a channel moves by more than this.
CHANGED = 8


def run(probe, data, pack, folder, level, mode, home):
    # A home of the test's own: a windowed run keeps its hero's save there, and "Aria" must be this warrior.
    extra = {"SKARVENDEL_PROBE_HD_SHOT": os.path.join(folder, "shot"), "HOME": home,
             "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config")}
    if level != 0:
        extra["SKARVENDEL_HOST_START_LEVEL"] = str(level)
    cmd = [probe, "--mute", "--window", f"{SIZE[0]}x{SIZE[1]}", "--ui-size", f"{SIZE[0]}x{SIZE[1]}",
           "--render-mode", mode, "--hd-dir", pack, "--hero", "Aria", "--class", "warrior", "--", "--ashmourn", "--data-dir", data]
    lines = run_probe_until(cmd, folder, environment(extra), f"probe: hd-shot {level} ", f"a screenshot on level {level}")
    output = "".join(lines)
    check_no_validation_messages(output)
    if "probe: hd-shot failed" in output:
        raise AssertionError(f"the screenshot was not saved:\n{output[-4000:]}")
    base = os.path.join(folder, f"shot-{level}")
    with open(base + ".json") as f:
        record = json.load(f)
    with open(base + ".rgba", "rb") as f:
        classic = f.read()
    maps = {}
    for name, key in (("tiles", "tile_map"), ("sprites", "sprite_map"), ("owners", "interface_map")):
        with open(f"{base}.{name}", "rb") as f:
            raw = f.read()
        width, height = record[key]
        maps[key] = (width, height, struct.unpack(f"<{len(raw) // 2}H", raw) if raw else ())
    width, height, channels, rows = decode_png(base + ".png")
    if (width, height) != SIZE:
        raise AssertionError(f"the screenshot is {width}x{height}")
    shot = [tuple(row[i:i + 3]) for row in rows for i in range(0, width * channels, channels)]
    return record, classic, maps, shot, output


def level_check(probe, data, pack, tmp, level, cache):
    folder = os.path.join(tmp, f"hd{level}")
    os.mkdir(folder)
    record, classic, maps, shot, output = run(probe, data, pack, folder, level, "hd", os.path.join(tmp, "home"))
    kinds = {layer["kind"] for layer in record["layers"]}
    if not {0, 1, 2} <= kinds:
        raise AssertionError(f"level {level}: the HD frame record has layers of the kinds {sorted(kinds)} only")
    pages = {record["images"][str(layer["image"])]["pack"] for layer in record["layers"] if layer["kind"] == 0}
    if pages != {f"hd/tiles/{('town', 'cathedral')[level]}.png"}:
        raise AssertionError(f"level {level} draws the tile pages {pages}")
    width, height = record["width"], record["height"]
    if (width, height) != SIZE or len(classic) != width * height * 4:
        raise AssertionError(f"level {level}: a classic frame of {width}x{height}, {len(classic)} bytes")
    canvas, drawn = compose(record, classic, maps, cache)
    # The host's frame-rate label in the top right corner (the core's option shows it) lies over the frame.
    def label(i):
        return in_fps_label_corner(i % width, i // width, width)

    off = [i for i, (a, b) in enumerate(zip(canvas, shot))
           if not label(i) and max(abs(a[c] - b[c]) for c in range(3)) > TOLERANCE]
    worst = max((max(abs(canvas[i][c] - shot[i][c]) for c in range(3)) for i in off), default=0)
    print(f"level {level}: {len(record['layers'])} layers; {len(off)} of {len(shot)} screenshot pixels off the CPU "
          f"composition by more than {TOLERANCE} (worst {worst})")
    if off:
        samples = [(i % width, i // width, canvas[i][:3], shot[i]) for i in off[:8]]
        raise AssertionError(f"level {level}: the screenshot differs from the composition at {samples}")

    classic_folder = os.path.join(tmp, f"classic{level}")
    os.mkdir(classic_folder)
    _, _, _, classic_shot, _ = run(probe, data, pack, classic_folder, level, "classic", os.path.join(tmp, "home"))
    for kind, name in ((0, "tile"), (1, "sprite"), (2, "panel")):
        pixels = [i for i, k in enumerate(drawn) if k == kind]
        if len(pixels) < 200:
            raise AssertionError(f"level {level}: only {len(pixels)} pixels show the pack's {name} art")
        changed = sum(1 for i in pixels if max(abs(shot[i][c] - classic_shot[i][c]) for c in range(3)) > CHANGED)
        print(f"level {level}: {len(pixels)} pixels of the pack's {name} art, {changed / len(pixels):.3f} of them "
              f"changed from the classic run")
        if changed < 0.5 * len(pixels):
            raise AssertionError(f"level {level}: the {name} pixels hardly differ from the classic run")


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = write_fixtures(game_writer, pack_writer, tmp)
        cache = {}
        for level in (0, 1):
            level_check(probe, data, pack, tmp, level, cache)


if __name__ == "__main__":
    main()
