#!/usr/bin/env python3
"""The HD monsters, floor items and dungeon objects end to end: the host with the real core (the game probe host)
offscreen in the render mode "HD 2D" on the synthetic classic data folder with the synthetic HD pack, started in
cathedral level 1 with a level seed that puts a monster in the hero's sight. The test drives the warrior through
the script's follow mode: it holds the attack on the nearest monster until the probe's dumps show it dying, lets
the game run on until the gold the monster dropped rests on the floor and the monster lies as a corpse, then
clicks the nearest door and the nearest small chest until each stands open. The probe dumps, every few core
ticks, the HD frame record's sprite layers with the classic 8-bit frame, the sprites' occlusion mask, the
monsters, the objects, the floor items, the corpses and the host's HD sprite frames.

The test checks that the monster's layers show its look's clip for its mode in the facing the clip names,
with a frame inside the clip; that the layer, composed from its clip sheet on the CPU over the classic frame,
shows the clip's colour where the classic monster stands; that its death plays the death clip forwards to its
last frame; that its corpse shows the death clip's last frame where it lies; that the host's HD sprite frames
list the monster with a cell of its sheet; that the gold shows its falling clip and then its resting clip of its
size where it lies; and that the door and the chest show their closed clip, then (once operated) their open
clip, each composed over the classic frame in its clip's colour where the object stands, and that a transition
clip caught between them plays its opening frames. A second run in the 3D view checks that the host's HD sprite
frames list the same monster with its look's clip and a cell of its sheet.

  hd_world_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import rss_kb  # noqa: E402
from hd_sprites_run_test import Sheets, compose_hero, hero_layer  # noqa: E402

# Only a run that never gets there waits this long; every wait here is on the host's acknowledgement or the
# probe's dumps.
DEADLINE = 480
RSS_LIMIT_KB = 4_000_000
LEVEL_SEED = "105"
START = "0 wait ingame\n0 waitui -loading\n0 wait level 1\n0 waitui -loading\n"
# The probe writes at most this many dumps.
MAX_DUMPS = 400
ATTACK_ROUNDS = 30
# Clicks on an object before it must stand open, and the dumps each click waits for.
OPERATE_ROUNDS = 12
OPERATE_DUMPS = 12
DIRECTIONS = ["s", "sw", "w", "nw", "n", "ne", "e", "se"]
# The clip pose of a monster mode (the modes whose pose is certain).
POSES = {0: "stand", 13: "stand", 1: "walk", 2: "walk", 3: "walk", 4: "attack", 5: "hit", 6: "death"}
LOOKS = {"Red Imp Blade": "impblade", "Blighted Shambler": "shambler"}
DEATH = 6
# Object types: the cathedral's left and right doors and the small chest.
DOORS = (1, 2)
CHEST = 5


class Run:
    """The probe host in follow mode: script lines appended one at a time, its dumps read as they come."""

    def __init__(self, cmd, folder, env):
        print("running:", " ".join(cmd), flush=True)
        self.folder, self.lines, self.written = folder, [], len(START.splitlines())
        self.script = os.path.join(folder, "run.txt")
        with open(self.script, "w") as f:
            f.write(START)
        self.start = time.monotonic()
        self.proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.changed = threading.Event()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            self.lines.append(line)
            self.changed.set()

    def check(self):
        if self.proc.poll() is not None:
            self.reader.join(5)
            raise AssertionError(f"the host ended with {self.proc.returncode}:\n{''.join(self.lines[-60:])}")
        if time.monotonic() - self.start > DEADLINE:
            raise AssertionError(f"the run did not finish:\n{''.join(self.lines[-60:])}")
        if rss_kb(self.proc.pid) > RSS_LIMIT_KB:
            raise AssertionError("the host grew past 4 GB")

    def until(self, done):
        while not done():
            self.check()
            self.changed.wait(0.2)
            self.changed.clear()

    def acknowledged(self, n):
        ack = self.script + ".ack"
        return os.path.exists(ack) and f"done {n}" in open(ack).read().splitlines()

    def step(self, line):
        """Appends one script line and returns once the host has run it."""
        with open(self.script, "a") as f:
            f.write(line + "\n")
        self.written += 1
        n = self.written
        self.until(lambda: self.acknowledged(n))

    def dumps(self):
        return [line.split()[3] for line in list(self.lines) if line.startswith("probe: hd-world ")]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{self.proc.pid}"), ignore_errors=True)
        self.reader.join(5)


def load_json(base):
    with open(base + ".json") as f:
        return json.load(f)


def load(base):
    with open(base + ".json") as f:
        dump = json.load(f)
    with open(base + ".frame", "rb") as f:
        frame = f.read()
    with open(base + ".mask", "rb") as f:
        raw = f.read()
    return dump, frame, [raw[i] | raw[i + 1] << 8 for i in range(0, len(raw), 2)]


def clip_of(dump, layer):
    """The clip's pack path and its name's parts ("monster_impblade_walk_w" -> ["monster", "impblade", ...])."""
    pack = dump["images"][str(layer["image"])]["pack"]
    return pack, os.path.basename(pack)[:-len(".png")].split("_")


def pose(dump, layer):
    """The third part of a layer's clip name: a monster's pose, an item's "drop" or "rest..."."""
    return clip_of(dump, layer)[1][2]


def monster(dump, index):
    return next((m for m in dump["monsters"] if m["index"] == index), None)


def screen_of(dump, tile):
    """Where a tile's centre stands on the screen, relative to the standing hero in the view's middle."""
    hx, hy = dump["hero"]["tile"]
    dx, dy = tile[0] - hx, tile[1] - hy
    return dump["width"] / 2 + 32 * (dx - dy), 16 * (dx + dy)


def layers_named(dump, first, second):
    return [layer for layer in dump["layers"] if clip_of(dump, layer)[1][:2] == [first, second]]


def near_anchor(dump, layer, tile, slack=48):
    """The layer's bottom centre stands over the tile (within a walking step)."""
    x, _ = screen_of(dump, tile)
    anchor = layer["destination"][0] + layer["destination"][2] / 2
    return abs(anchor - x) <= slack


def distance(a, b):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]))


def clip_colour_pixels(dump, frame, mask, sheets, layer):
    """How many pixels the layer, composed from its clip sheet over the classic frame, shows in its clip's flat
    colour (read in the middle of its frame), and that colour."""
    pack_path, _ = clip_of(dump, layer)
    _, _, channels, rows = sheets.get(pack_path)
    sx = int(layer["source"][0])
    colour = tuple(rows[64][(sx + 32) * channels:(sx + 32) * channels + 3])
    composed = compose_hero(dump, frame, mask, sheets, layer)
    return sum(1 for kind, value in composed.values() if kind == "hd" and tuple(value) == colour), colour


def objects_of(dump, types):
    return {o["index"]: o for o in dump["objects"] if o["type"] in types}


def operate(run, types, name):
    """Clicks the nearest object of the type of the one nearest the hero until an object of the types stands
    two frames on (operated); returns its index, its closed frame and the number of dumps before the first click."""
    first = load_json(run.dumps()[-1])
    closed = {i: o["frame"] for i, o in objects_of(first, types).items() if o["sprites"]}
    if not closed:
        raise AssertionError(f"the level has no {name} with its sprites: {first['objects']}")
    hero = first["hero"]["tile"]
    nearest = min((objects_of(first, types)[i] for i in closed), key=lambda o: distance(o["tile"], hero))
    print(f"hero on {hero}; the nearest {name} is object {nearest['index']} on {nearest['tile']}, frame "
          f"{nearest['frame']}")
    started = len(run.dumps())

    def opened():
        dump = load_json(run.dumps()[-1])
        return next((i for i, o in objects_of(dump, types).items() if i in closed and o["frame"] == closed[i] + 2),
                    None)

    for _ in range(OPERATE_ROUNDS):
        run.step(f"0 entity nearest object type {nearest['type']}")
        waited = len(run.dumps())
        run.until(lambda: opened() is not None or len(run.dumps()) >= min(waited + OPERATE_DUMPS, MAX_DUMPS))
        index = opened()
        if index is not None:
            # A few dumps of it standing open.
            shown = len(run.dumps())
            run.until(lambda: len(run.dumps()) >= min(shown + 3, MAX_DUMPS))
            return index, closed[index], started
        if len(run.dumps()) >= MAX_DUMPS:
            break
    raise AssertionError(f"no {name} stood open after {OPERATE_ROUNDS} clicks:\n{''.join(run.lines[-40:])}")


def check_object(names, index, closed, clip_key, sheets):
    """The object's layer over its tile shows its closed clip while it stands on its closed frame and its open
    clip once operated, at clip frame 0, each composed in its clip's colour; a transition layer caught between them
    plays the opening clip forwards within its frames."""
    seen = {"closed": 0, "open": 0}
    composed = {}
    opening = []
    for name in names:
        dump = load_json(name)
        o = next((o for o in dump["objects"] if o["index"] == index), None)
        if o is None:
            continue
        own = [layer for layer in layers_named(dump, "object", clip_key) if over_tile(dump, layer, o["tile"])]
        if not own:
            continue
        layer = own[0]
        shown, frame = pose(dump, layer), int(layer["source"][0] // 64)
        if shown == "opening" and o["frame"] == closed + 2:
            opening.append(frame)
            continue
        expected = {closed: "closed", closed + 2: "open"}.get(o["frame"])
        if shown != expected or frame != 0:
            raise AssertionError(f"tick {dump['tick']}: the {clip_key} on frame {o['frame']} shows "
                                 f"{clip_of(dump, layer)[0]} at {layer['source']}")
        seen[shown] += 1
        if shown not in composed:
            dump, pixels, mask = load(name)
            count, colour = clip_colour_pixels(dump, pixels, mask, sheets, layer)
            if count >= 50:
                composed[shown] = (dump["tick"], count, colour)
    if not seen["closed"] or not seen["open"]:
        raise AssertionError(f"the {clip_key}'s closed and open layers were not both shown: {seen}")
    if set(composed) != {"closed", "open"}:
        raise AssertionError(f"the composition never showed the {clip_key}'s clip colours over it: {composed}")
    if opening != sorted(opening) or any(not 0 <= f < 6 for f in opening):
        raise AssertionError(f"the {clip_key}'s opening frames {opening} do not run forwards within the clip")
    print(f"the {clip_key}: closed in {seen['closed']} dumps, open in {seen['open']}, opening frames {opening}; "
          f"composed {composed}")


def check_corpse(names, target, sheets):
    """Once the monster is gone from the level's monsters, its corpse shows the death clip's last frame over its
    tile, composed in the clip's colour."""
    look = LOOKS[target["type"]]
    for name in names:
        dump = load_json(name)
        if monster(dump, target["index"]) is not None:
            continue
        for corpse in dump["corpses"]:
            own = [layer for layer in layers_named(dump, "monster", look)
                   if pose(dump, layer) == "death" and over_tile(dump, layer, corpse["tile"])]
            if not own:
                continue
            frame = int(own[0]["source"][0] // 64)
            if frame != 5:
                raise AssertionError(f"tick {dump['tick']}: the corpse on {corpse['tile']} shows death frame {frame}")
            dump, pixels, mask = load(name)
            count, colour = clip_colour_pixels(dump, pixels, mask, sheets, own[0])
            if count >= 50:
                print(f"the corpse on {corpse['tile']} at tick {dump['tick']}: {clip_of(dump, own[0])[0]} frame 5, "
                      f"{count} pixels of {colour}")
                return
    raise AssertionError("no dump shows the corpse's last death frame composed over it")


def over_tile(dump, layer, tile, slack=32):
    """The layer stands over the tile: across as `near_anchor`, and its bottom where the tile's lies from the
    hero's layer (the clips share their anchor), so that of two objects in one screen column the right one is
    taken."""
    if not near_anchor(dump, layer, tile):
        return False
    hero = hero_layer(dump)
    if hero is None:
        return True
    hx, hy = dump["hero"]["tile"]
    bottom = hero["destination"][1] + hero["destination"][3] + 16 * (tile[0] - hx + tile[1] - hy)
    return abs(layer["destination"][1] + layer["destination"][3] - bottom) <= slack


def check_3d_frames(probe, data, pack, folder, target, sheets):
    """In the 3D view the host's HD sprite frames list the monster with its look's clip and a cell of its sheet."""
    os.mkdir(folder)
    env = dict(os.environ)
    env.update({"SKARVENDEL_GPU_BACKEND": "null", "SDL_AUDIODRIVER": "dummy", "SKARVENDEL_HOST_START_LEVEL": "1",
                "SKARVENDEL_HOST_LEVEL_SEED": LEVEL_SEED, "SKARVENDEL_PROBE_HD_WORLD": os.path.join(folder, "w")})
    cmd = [probe, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--render-mode", "3d",
           "--hd-dir", pack, "--script", "run.txt", "--hero", "Aria", "--class", "warrior", "--", "--ashmourn", "--data-dir", data]
    entity = 0x01000000 | (target["index"] + 1)
    run = Run(cmd, folder, env)

    def listed():
        names = run.dumps()
        if len(names) >= MAX_DUMPS:
            raise AssertionError(f"in the 3D view no dump lists the monster's HD sprite frame (entity {entity:#x})")
        if not names:
            return None
        with open(names[-1] + ".json") as f:
            frames = json.load(f)["sprite_frames"]
        return next((f for f in frames if f["entity"] == entity), None)

    try:
        run.until(lambda: listed() is not None)
        shown = listed()
    finally:
        run.stop()
    name = os.path.basename(shown["path"])
    if not name.startswith(f"monster_{LOOKS[target['type']]}_"):
        raise AssertionError(f"in the 3D view the monster's HD sprite frame names {shown['path']}")
    width, height, _, _ = sheets.get("hd/sprites/" + name)
    x, y, w, h = shown["cell"]
    if [w, h] != [64.0, 128.0] or x % 64 != 0 or x + w > width or y + h > height:
        raise AssertionError(f"the monster's cell {shown['cell']} is not a frame of its {width} x {height} sheet")
    print(f"3D view: the monster's HD sprite frame is {name} at {shown['cell']}")


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack, folder = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack"), os.path.join(tmp, "run")
        save = os.path.join(tmp, "save")
        os.mkdir(folder)
        subprocess.run([game_writer, data, "1"], check=True)
        subprocess.run([pack_writer, pack, "1"], check=True)
        os.mkdir(save)
        env = dict(os.environ)
        # The fixed frame clock: a frame never runs two ticks, so the probe dumps every step of the fight and of
        # the gold's fall, however busy the machine.
        env.update({"SKARVENDEL_GPU_BACKEND": "null", "SDL_AUDIODRIVER": "dummy", "SKARVENDEL_HOST_START_LEVEL": "1",
                    "SKARVENDEL_HOST_LEVEL_SEED": LEVEL_SEED, "SKARVENDEL_HOST_GOD": "1", "SKARVENDEL_CAPTURE_FPS": "60",
                    "SKARVENDEL_PROBE_HD_WORLD": os.path.join(folder, "w")})
        cmd = [probe, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--render-mode", "hd",
               "--hd-dir", pack, "--script", "run.txt", "--script-follow", "--hero", "Aria", "--class", "warrior",
               "--", "--ashmourn", "--data-dir", data, "--save-dir", save]
        run = Run(cmd, folder, env)
        try:
            # The script's first lines are not acknowledged; the probe dumps only once the hero is on the level.
            run.until(lambda: run.dumps())
            first, _, _ = load(run.dumps()[-1])
            hero = first["hero"]["tile"]
            alive = [m for m in first["monsters"] if m["mode"] != DEATH and m["type"] in LOOKS]
            target = min(alive, key=lambda m: max(abs(m["tile"][0] - hero[0]), abs(m["tile"][1] - hero[1])))
            print(f"hero on {hero}; the nearest monster is {target['type']} {target['index']} on {target['tile']}")

            def dead():
                shown = monster(load(run.dumps()[-1])[0], target["index"])
                return shown is None or shown["mode"] == DEATH

            for _ in range(ATTACK_ROUNDS):
                run.step("0 entity nearest monster hover")
                run.step("0 hold left")
                run.step("1 release left")
                if dead():
                    break
            else:
                raise AssertionError(f"the monster did not die in {ATTACK_ROUNDS} attacks")
            killed_at = len(run.dumps())

            def gold_rests():
                names = run.dumps()
                if len(names) >= MAX_DUMPS:
                    return True
                dump = load(names[-1])[0]
                return any(pose(dump, layer).startswith("rest") for layer in layers_named(dump, "item", "goldflip"))

            run.until(gold_rests)

            def corpse_lies():
                dump = load_json(run.dumps()[-1])
                return len(run.dumps()) >= MAX_DUMPS or (monster(dump, target["index"]) is None and dump["corpses"])

            run.until(corpse_lies)
            names = run.dumps()
            door = operate(run, DOORS, "door")
            chest = operate(run, (CHEST,), "small chest")
            everything = run.dumps()
        finally:
            run.stop()

        output = "".join(run.lines)
        if "HD items: 9 clips from" not in output:
            raise AssertionError(f"the pack's item index was not loaded:\n{output[-4000:]}")
        sheets = Sheets(pack)
        dumps = [load(name) for name in names]

        # The monster's layers: its look's clip for its mode, a frame inside the clip, standing over its tile.
        shown = 0
        composed_ok = None
        for dump, frame, mask in dumps:
            m = monster(dump, target["index"])
            if m is None or m["mode"] not in POSES:
                continue
            own = [layer for layer in layers_named(dump, "monster", LOOKS[m["type"]])
                   if near_anchor(dump, layer, m["tile"])]
            if not own:
                continue
            layer = own[0]
            _, (_, _, shown_pose, direction) = clip_of(dump, layer)
            if shown_pose != POSES[m["mode"]] or direction not in DIRECTIONS:
                raise AssertionError(f"tick {dump['tick']}: the monster in mode {m['mode']} shows "
                                     f"{clip_of(dump, layer)[0]}")
            frames = 6 if shown_pose == "death" else 8
            if not 0 <= int(layer["source"][0] // 64) < frames:
                raise AssertionError(f"tick {dump['tick']}: frame {layer['source']} outside the clip")
            shown += 1
            if composed_ok is None and m["mode"] != DEATH:
                pack_path, _ = clip_of(dump, layer)
                hd, colour = clip_colour_pixels(dump, frame, mask, sheets, layer)
                if hd >= 100:
                    composed_ok = (dump["tick"], hd, colour)
                    # The host's HD sprite frames list the monster with a cell of its sheet.
                    entity = 0x01000000 | (target["index"] + 1)
                    listed = [f for f in dump["sprite_frames"] if f["entity"] == entity]
                    if not listed or not listed[0]["path"].endswith(os.path.basename(pack_path)):
                        raise AssertionError(f"tick {dump['tick']}: the host's HD sprite frames {listed} do not "
                                             f"name {pack_path}")
                    if listed[0]["cell"][2:] != [64.0, 128.0]:
                        raise AssertionError(f"the monster's cell {listed[0]['cell']} is not a frame of its sheet")
        if shown == 0:
            raise AssertionError("no dump shows the monster's HD layer")
        if composed_ok is None:
            raise AssertionError("the composition never showed the monster's clip colour over it")
        print(f"the monster's layer in {shown} dumps; composed at tick {composed_ok[0]}: {composed_ok[1]} pixels "
              f"of its clip's colour {composed_ok[2]}")

        # Its death plays the death clip forwards.
        deaths = []
        for dump, _, _ in dumps[:killed_at + 20]:
            m = monster(dump, target["index"])
            if m is not None and m["mode"] == DEATH:
                deaths += [int(layer["source"][0] // 64) for layer in layers_named(dump, "monster", LOOKS[m["type"]])
                           if pose(dump, layer) == "death" and near_anchor(dump, layer, m["tile"])]
        # The dumps sample the frames the host drew: a slow frame can cover several ticks, so the clip's last
        # frames may fall between two dumps. What is seen must run forwards from the clip's start.
        if not deaths or deaths != sorted(deaths) or deaths[0] > 1 or len(set(deaths)) < 3 or deaths[-1] > 5:
            raise AssertionError(f"the death clip's frames over the dying monster do not run forwards: {deaths}")
        print(f"death frames {deaths}")

        # The gold: its falling clip, then its resting clip of its size where it lies.
        falling = [d for d, _, _ in dumps
                   if any(pose(d, layer) == "drop" for layer in layers_named(d, "item", "goldflip"))]
        last = dumps[-1][0]
        resting = [layer for layer in layers_named(last, "item", "goldflip") if pose(last, layer).startswith("rest")]
        golds = [tuple(item["tile"]) for item in last["items"] if item["gold"]]
        if not falling:
            raise AssertionError("no dump shows the gold's falling clip")
        if not resting or not any(near_anchor(last, resting[0], tile) for tile in golds):
            raise AssertionError(f"the resting gold's layer {resting} is not over the gold on {golds}")
        print(f"gold falling in {len(falling)} dumps, resting as {clip_of(last, resting[0])[0]}")

        check_corpse(names[killed_at:], target, sheets)
        check_object(everything[door[2]:chest[2]], door[0], door[1], "door", sheets)
        check_object(everything[chest[2]:], chest[0], chest[1], "chest", sheets)

        check_3d_frames(probe, data, pack, os.path.join(tmp, "run3d"), target, sheets)


if __name__ == "__main__":
    main()
