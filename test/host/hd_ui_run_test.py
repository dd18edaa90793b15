#!/usr/bin/env python3
"""The HD interface end to end: the host with the real core (the game probe host) offscreen in the render
mode "HD 2D" on the synthetic classic data folder with the synthetic HD pack, the inventory and the
character panel open. The probe dumps the first HD frame record that lists interface layers with the
classic 8-bit frame and the interface owner map; the test composes the interface layers from the pack's
sheets on the CPU, hiding at each pixel the layers below its owner value, and checks that the picture
shows the pack's panel colours where the classic panels are and nothing where the pack has no frame.

  hd_ui_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hd_tiles_run_test import load_page, run_probe_until, write_fixtures  # noqa: E402

CONTROL_PANEL = (200, 40, 40)
CHARACTER_PANEL = (40, 170, 60)
ITEM_ICONS = {(230, 200, 30), (30, 200, 230), (200, 60, 200)}


def run(probe, data, pack, folder):
    env = dict(os.environ)
    env.update({"SKARVENDEL_GPU_BACKEND": "null", "SDL_AUDIODRIVER": "dummy",
                "SKARVENDEL_PROBE_HD_UI": os.path.join(folder, "ui")})
    env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    cmd = [probe, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--render-mode", "hd",
           "--hd-dir", pack, "--hero", "Aria", "--class", "rogue", "--", "--ashmourn", "--data-dir", data]
    lines = run_probe_until(cmd, folder, env, "probe: hd-ui ", "an HD frame with interface layers")
    base = os.path.join(folder, "ui")
    with open(base + ".json") as f:
        record = json.load(f)
    with open(base + ".frame", "rb") as f:
        frame = f.read()
    return record, frame, "".join(lines)


def compose(record, cache):
    """The interface layers in record order, nearest sample, clipped; a layer whose index is below the
    pixel's owner value is hidden there."""
    width, height = record["width"], record["height"]
    owners = record["owners"]
    canvas = [None] * (width * height)
    for layer in record["layers"]:
        cx, cy, cw, ch = layer["clip"]
        dx, dy, dw, dh = layer["destination"]
        if layer["kind"] == 3 or dw <= 0 or dh <= 0:
            continue
        image = record["images"][str(layer["image"])]
        page_width, page_height, page = load_page(image["file"], cache)
        sx, sy, sw, sh = layer["source"]
        for y in range(max(cy, 0), min(cy + ch, height)):
            v = (y + 0.5 - dy) / dh
            if not 0 <= v < 1:
                continue
            row = page[min(int(sy + v * sh), page_height - 1)]
            for x in range(max(cx, 0), min(cx + cw, width)):
                if layer["index"] < owners[y * width + x]:
                    continue
                u = (x + 0.5 - dx) / dw
                if 0 <= u < 1:
                    canvas[y * width + x] = row[min(int(sx + u * sw), page_width - 1)]
    return canvas


def share_of(canvas, width, rect, colours):
    x0, y0, w, h = rect
    cells = [canvas[y * width + x] for y in range(y0, y0 + h) for x in range(x0, x0 + w)]
    return sum(c in colours for c in cells) / len(cells), cells


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = write_fixtures(game_writer, pack_writer, tmp)
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        record, frame, output = run(probe, data, pack, folder)
        if "HD UI: 4 sheets" not in output:
            raise AssertionError(f"the host did not load the interface index:\n{output[-4000:]}")
        width, height = record["width"], record["height"]
        if len(frame) != width * height or len(record["owners"]) != width * height:
            raise AssertionError(f"frame of {len(frame)} bytes and an owner map of {len(record['owners'])}")
        canvas = compose(record, {})
        # The character panel is the left panel of the 640 x 480 interface, the inventory the right one
        # down to the control panel's top, the control panel the bottom 128 rows.
        panel_tops = [int(layer["destination"][1]) for layer in record["layers"]
                      if layer["kind"] == 2 and layer["source"] == [0, 0, 160, 36]]
        if not panel_tops:
            raise AssertionError(f"no layer shows the control panel's frame: {record['layers']}")
        character, _ = share_of(canvas, width, (0, 0, 320, 352), {CHARACTER_PANEL})
        control, _ = share_of(canvas, width, (0, height - 128, 640, 128), {CONTROL_PANEL})
        _, inventory = share_of(canvas, width, (320, 0, 320, min(352, min(panel_tops))), set())
        stray = [c for c in inventory if c is not None and c not in ITEM_ICONS]
        print(f"{len(record['layers'])} interface layers; character panel {character:.3f} in the pack's colour, "
              f"control panel {control:.3f}; {len(stray)} inventory pixels of other HD art")
        if character < 0.5:
            raise AssertionError(f"only {character:.3f} of the character panel shows the pack's panel colour")
        if control < 0.3:
            raise AssertionError(f"only {control:.3f} of the control panel shows the pack's panel colour")
        if stray:
            raise AssertionError(f"the inventory, which the pack does not replace, shows HD art: {stray[:5]}")


if __name__ == "__main__":
    main()
