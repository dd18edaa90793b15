#!/usr/bin/env python3
"""The HD sprites end to end: the host with the real core (the game probe host) offscreen in the render
mode "HD 2D" on the synthetic classic data folder with its town house and the synthetic HD pack. A script
walks a warrior from the town's start past the north side of the house. The probe dumps, for each tile the
hero reaches, the HD frame record's sprite layers with the classic 8-bit frame and the sprites' occlusion
mask, and the host's HD sprite frames. The test checks that the hero's and the town people's layers show
the clips and frames their classic animations call for (and the host's frame of the hero the same clip), composes the hero's layer from its clip sheet on the CPU over the classic frame (the
hero's pixels where the mask leaves him visible), and checks that the hero's clip shows where the classic
hero stands, with its frame number readable, and that where the house hides him the composition keeps the
wall's classic pixels.

  hd_sprites_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER
"""
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png, rss_kb  # noqa: E402

# Only a run that never gets there waits this long; the test waits on the probe's lines.
DEADLINE = 240
# The run is stopped when it grows past this resident size.
RSS_LIMIT_KB = 4_000_000
DIRECTIONS = ["s", "sw", "w", "nw", "n", "ne", "e", "se"]
# The idle clip of each town person type (the cow's depends on its facing).
TOWNER_CLIPS = {0: "rurozeva", 1: "viraz", 3: "redez", 4: "voru", 5: "zazozud", 6: "riziv", 7: "derudiv", 8: "vazo"}
COW_CLIPS = {1: "cow_sw", 3: "cow_nw", 4: "cow_n"}
# The house of the synthetic town (sk_write_game_data --town-house): 4 x 4 tiles from (70, 72).
HOUSE = (70, 72, 4)
WALL_SQUARE_COLOUR = 74
# The hero walks to the tile diagonally north of the house's north corner, where it hides him wholly.
BEHIND = (69, 71)
SCRIPT = ("0 wait ingame\n"
          "0 waitui -loading\n"
          f"0 tile {BEHIND[0]} {BEHIND[1]}\n")


def run_probe(cmd, folder, env, done):
    """Runs the probe host until `done(lines)` holds, then stops it; returns its output lines."""
    print("running:", " ".join(cmd), flush=True)
    lines, changed = [], threading.Event()
    with subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True) as proc:
        def read():
            for line in proc.stdout:
                lines.append(line)
                changed.set()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            start = time.monotonic()
            while not done(lines):
                if proc.poll() is not None:
                    reader.join(5)
                    raise AssertionError(f"the host ended with {proc.returncode}:\n{''.join(lines[-60:])}")
                if time.monotonic() - start > DEADLINE:
                    raise AssertionError(f"the walk did not finish:\n{''.join(lines[-60:])}")
                if rss_kb(proc.pid) > RSS_LIMIT_KB:
                    raise AssertionError("the host grew past 4 GB")
                changed.wait(0.2)
                changed.clear()
            proc.send_signal(signal.SIGTERM)
            proc.wait(60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)
            reader.join(5)
    return lines


def frame_from_ticks(frames, loop, classic_frame, classic_frames, tick, fraction, ticks_per_frame):
    """The HD frame of a classic animation's position, as the core maps it."""
    if frames < 1 or classic_frames < 1:
        return 0
    position = (max(tick, 0) + min(max(fraction, 0.0), 1.0)) / max(ticks_per_frame, 1) + max(classic_frame, 0)
    f = math.floor(position * frames / classic_frames)
    return f % frames if loop else min(max(f, 0), frames - 1)


def possible_frames(frames, loop, classic_frame, classic_frames, tick, ticks_per_frame):
    """Every frame the animation may show within its current game tick."""
    return {frame_from_ticks(frames, loop, classic_frame, classic_frames, tick, t / 8, ticks_per_frame)
            for t in range(9)}


class Sheets:
    def __init__(self, pack):
        self.pack, self.cache = pack, {}

    def get(self, pack_path):
        if pack_path not in self.cache:
            width, height, channels, rows = decode_png(os.path.join(self.pack, pack_path[len("hd/"):]))
            self.cache[pack_path] = (width, height, channels, rows)
        return self.cache[pack_path]


def layer_clip(dump, layer):
    """The clip name of a layer, from its sheet's pack path."""
    pack_path = dump["images"][str(layer["image"])]["pack"]
    return pack_path, pack_path[len("hd/sprites/"):-len(".png")]


def hero_layer(dump):
    for layer in dump["layers"]:
        if layer_clip(dump, layer)[1].startswith("warrior_"):
            return layer
    return None


def check_clips(dump):
    """The hero's and the town people's layers show the clips and frames their animations call for."""
    hero = dump["hero"]
    layer = hero_layer(dump)
    tile = tuple(hero["tile"])
    if layer is not None:
        pose = {0: "town_stand", 1: "town_walk", 2: "town_walk", 3: "town_walk"}.get(hero["mode"])
        wanted = f"warrior_light_sword_shield_{pose}_{DIRECTIONS[hero['facing']]}"
        clip = layer_clip(dump, layer)[1]
        if clip != wanted:
            raise AssertionError(f"hero on {tile} (mode {hero['mode']}, facing {hero['facing']}) shows {clip}, "
                                 f"not {wanted}")
        a = hero["animation"]
        frame = int(layer["source"][0] // 64)
        if a["spread"] == 0 and frame not in possible_frames(8, True, a["frame"], a["frames"], a["tick"],
                                                             a["ticks_per_frame"]):
            raise AssertionError(f"hero on {tile} shows frame {frame} of {clip} for classic animation {a}")
        # The host's HD sprite frame of the hero (entity 1) names the same clip sheet.
        host = [f for f in dump["sprite_frames"] if f["entity"] == 1]
        if not host or os.path.basename(host[0]["path"]) != clip + ".png":
            raise AssertionError(f"hero on {tile}: the host's HD sprite frames {host} do not name {clip}")
    towners = 0
    for layer in dump["layers"]:
        clip = layer_clip(dump, layer)[1]
        if not clip.startswith("towner_"):
            continue
        name = clip[len("towner_"):-len("_idle")]
        frame = int(layer["source"][0] // 64)
        matches = [t for t in dump["towners"] if TOWNER_CLIPS.get(t["type"]) == name
                   and frame in possible_frames(8, True, t["frame"], t["frames"], t["tick"], t["delay"])]
        if name.startswith("cow"):
            matches = [t for t in dump["towners"] if t["type"] == 9]
        if not matches:
            raise AssertionError(f"on {tile} a layer shows {clip} at frame {frame}, which no town person's "
                                 f"animation calls for: {dump['towners']}")
        towners += 1
    return towners


def compose_hero(dump, frame, mask, sheets, layer):
    """The hero's layer drawn over the classic frame where the mask leaves it visible: a dict from screen
    pixel to ("hd", RGB) or ("classic", palette index), over the layer's destination."""
    width = dump["width"]
    number = layer["index"] + 1
    pack_path, _ = layer_clip(dump, layer)
    sheet_width, sheet_height, channels, rows = sheets.get(pack_path)
    sx, sy, sw, sh = layer["source"]
    dx, dy, dw, dh = layer["destination"]
    out = {}
    for y in range(max(int(dy), 0), min(int(math.ceil(dy + dh)), dump["height"])):
        for x in range(max(int(dx), 0), min(int(math.ceil(dx + dw)), width)):
            u, v = (x + 0.5 - dx) / dw, (y + 0.5 - dy) / dh
            if not (0 <= u < 1 and 0 <= v < 1):
                continue
            row = rows[min(int(sy + v * sh), sheet_height - 1)]
            at = min(int(sx + u * sw), sheet_width - 1) * channels
            rgba = tuple(row[at:at + 4])
            hidden = (mask[y * width + x] & 0x7FFF) >= number
            if rgba[3] > 0 and not hidden:
                out[(x, y)] = ("hd", rgba[:3])
            else:
                out[(x, y)] = ("classic", frame[y * width + x])
    return out


def read_number(composed, layer):
    """The frame number drawn across the middle of the hero's frame: four squares, black for a set bit."""
    dx, dy = int(layer["destination"][0]), int(layer["destination"][1])
    number = 0
    for bit, column in enumerate((2, 6, 10, 13)):
        kind, value = composed[(dx + column, dy + 15)]
        if kind != "hd" or value not in ((0, 0, 0), (255, 255, 255)):
            raise AssertionError(f"the frame number's square {bit} is not shown: {kind} {value}")
        number |= (value == (0, 0, 0)) << bit
    return number


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack, run = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack"), os.path.join(tmp, "run")
        os.mkdir(run)
        subprocess.run([game_writer, data, "1", "--town-house"], check=True)
        subprocess.run([pack_writer, pack, "1"], check=True)
        with open(os.path.join(run, "walk.txt"), "w") as f:
            f.write(SCRIPT)
        env = dict(os.environ)
        # The fixed frame clock: a frame never runs two ticks, so the probe sees every step of the walk, however
        # busy the machine.
        env.update({"SKARVENDEL_GPU_BACKEND": "null", "SDL_AUDIODRIVER": "dummy", "SKARVENDEL_CAPTURE_FPS": "60",
                    "SKARVENDEL_PROBE_HD_SPRITES": os.path.join(run, "hds")})
        cmd = [probe, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--render-mode", "hd",
               "--hd-dir", pack, "--script", "walk.txt", "--hero", "Aria", "--class", "warrior", "--",
               "--ashmourn", "--data-dir", data]
        behind = f"probe: hero at {BEHIND[0]},{BEHIND[1]}"
        lines = run_probe(cmd, run, env, lambda out: any(line.startswith(behind) for line in out)
                          and any(line.startswith("probe: hd-sprites") for line in out[out.index(
                              next(line for line in out if line.startswith(behind))):]))
        output = "".join(lines)
        if "HD sprites: 875 clips from" not in output:
            raise AssertionError(f"the pack's sprite index was not loaded:\n{output[-4000:]}")
        dumps = []
        for line in lines:
            if line.startswith("probe: hd-sprites "):
                base = line.split()[3]
                with open(base + ".json") as f:
                    dump = json.load(f)
                with open(base + ".frame", "rb") as f:
                    frame = f.read()
                with open(base + ".mask", "rb") as f:
                    raw = f.read()
                mask = [raw[i] | raw[i + 1] << 8 for i in range(0, len(raw), 2)]
                dumps.append((dump, frame, mask))
        sheets = Sheets(pack)
        towners = sum(check_clips(dump) for dump, _, _ in dumps)
        if towners == 0:
            raise AssertionError("no town person was shown with an HD clip on the way")

        # At the start the hero stands in the open, wholly visible, where the classic hero stands: the view's
        # middle column, his frame number readable.
        start, frame, mask = dumps[0]
        layer = hero_layer(start)
        if layer is None:
            raise AssertionError(f"no hero layer at the start: {start['layers']}")
        anchor_x = layer["destination"][0] + layer["destination"][2] / 2
        if abs(anchor_x - start["width"] / 2) > 1:
            raise AssertionError(f"the hero's clip stands at x {anchor_x}, not in the view's middle")
        composed = compose_hero(start, frame, mask, sheets, layer)
        shown = read_number(composed, layer)
        if shown != int(layer["source"][0] // 64):
            raise AssertionError(f"the composition shows frame {shown}, the layer names {layer['source']}")
        print(f"start {tuple(start['hero']['tile'])}: {layer_clip(start, layer)[1]} frame {shown}")

        # On the way the house hides part of him: there the composition keeps the wall's classic pixels, and
        # the rest shows his clip.
        partly = None
        for dump, frame, mask in dumps:
            layer = hero_layer(dump)
            if layer is None:
                continue
            composed = compose_hero(dump, frame, mask, sheets, layer)
            classic = [value for kind, value in composed.values() if kind == "classic"]
            hd = [value for kind, value in composed.values() if kind == "hd"]
            if WALL_SQUARE_COLOUR in classic and hd:
                partly = (dump, classic, hd)
                break
        if partly is None:
            raise AssertionError("on no tile of the walk did the house hide a part of the hero")
        dump, classic, hd = partly
        colour = decode_png(os.path.join(pack, layer_clip(dump, hero_layer(dump))[0][len("hd/"):]))[3][64][
            4 * 32:4 * 32 + 3]
        print(f"partly behind the house on {tuple(dump['hero']['tile'])}: {classic.count(WALL_SQUARE_COLOUR)} wall "
              f"pixels kept, {len(hd)} of the hero's shown")
        if tuple(colour) not in hd:
            raise AssertionError("the visible part does not show the hero's clip")

        # Behind the house the hero is hidden wholly: his layer is left out of the record.
        for dump, _, _ in dumps:
            if tuple(dump["hero"]["tile"]) == BEHIND:
                if hero_layer(dump) is not None:
                    raise AssertionError(f"the hero behind the house on {BEHIND} still has a layer")
                break
        else:
            raise AssertionError(f"no dump with the hero on {BEHIND}")


if __name__ == "__main__":
    main()
