#!/usr/bin/env python3
"""The real host on the synthetic classic data folder, in a window under xvfb-run on Vulkan with the
validation layers on, driven by short scripts; the screenshots are read back by a PNG decoder of our own.

  world_run_test.py level HOST WRITER   a created hero's game in the town and, with the host's start-level
                                        switch, in cathedral level 1: the 3D view of the level shows its
                                        mesh (lit pixels above the classic panel) and differs from the town's;
                                        an offscreen run with SKARVENDEL_LOAD_TIMING=1 logs the loading gate's
                                        opening

  world_run_test.py view HOST WRITER    cathedral level 1 in the classic orbit: the camera looks at the core's
                                        anchor from the orbit's yaw and distance; switching to the classic view
                                        by script hides the 3D world and switching back shows the same view; the
                                        start-up logs the render mode

  world_run_test.py entities HOST WRITER
                                        the town in the classic orbit: the hero and the towners near it show
                                        as camera-facing sprite quads (the view differs from the same run with
                                        SKARVENDEL_HIDE_ENTITIES=1 where they stand); skipped (77) when the core
                                        loaded no towner sprites

  world_run_test.py attack HOST WRITER cathedral level 1 in the classic orbit: the hero and the nearest monster the
                                        core shows stand as sprite quads (the view differs from the same run with
                                        SKARVENDEL_HIDE_ENTITIES=1 at the centre and at the monster), and a left
                                        click on the monster's quad, picked by the host's pointer hover, makes the
                                        hero attack it (the level's seed puts a monster in the hero's sight)

  world_run_test.py walk HOST WRITER   a scripted walk in the town: the hero moves a tile and the classic
                                        orbit's focus follows it, the eye keeping its offset

  world_run_test.py townart HOST WRITER
                                        offscreen runs of the classic town with its house (WRITER FOLDER 1
                                        --town-house) at the classic camera angle, held at
                                        one core tick on the fixed frame clock, entities hidden: the host logs
                                        the town art's triangles and the switch to the original art, and the
                                        view differs from the same frame with SKARVENDEL_TOWN_ART=0 (which
                                        never switches) over a good share of its pixels, the interface's panel
                                        below it alike in both

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png, in_fps_label_corner  # noqa: E402
from world_run_support import (VIEW_ROWS, WINDOW, check_no_validation_messages, differing_near,  # noqa: E402
                               differing_points, differing_share, environment, project, run_host, view_pixels)


def lit_share(pixels):
    return sum(1 for p in pixels if max(p) > 12) / len(pixels)


def level_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        town = os.path.join(tmp, "town")
        os.mkdir(town)
        run_host(host, data, town, "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n1 screenshot town.png\n0 exit\n")
        level = os.path.join(tmp, "level")
        os.mkdir(level)
        output = run_host(host, data, level, "0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n1 screenshot level.png\n0 exit\n",
                          {"SKARVENDEL_HOST_START_LEVEL": "1"})
        if "skarvendel_host::app::level] level revision" not in output:
            raise AssertionError(f"the level module built no mesh\n{output}")
        town_view = view_pixels(os.path.join(town, "town.png"))
        level_view = view_pixels(os.path.join(level, "level.png"))
        lit_level, lit_town = lit_share(level_view), lit_share(town_view)
        differing = sum(1 for a, b in zip(town_view, level_view) if max(abs(x - y) for x, y in zip(a, b)) > 8)
        print(f"lit: town {lit_town:.3f}, level {lit_level:.3f}; differing {differing / len(level_view):.3f}")
        if lit_level < 0.2:
            raise AssertionError(f"the level's 3D view is nearly empty: {lit_level:.3f} of it lit")
        if differing < 0.2 * len(level_view):
            raise AssertionError("the level's 3D view hardly differs from the town's")
        timed = os.path.join(tmp, "timed")
        os.mkdir(timed)
        output = run_host(host, data, timed, "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 exit\n",
                          {"SKARVENDEL_LOAD_TIMING": "1"}, offscreen=True)
        if "load-timing: level (0, 0) gate opened after" not in output:
            raise AssertionError(f"the offscreen run did not log the gate's opening\n{output}")


def view_run(host, writer):
    script = ("0.3 waitui -loading\n"
              "0 wait level 1\n"
              "0 waitui -loading\n"
              "1 screenshot orbit.png\n"
              "1 mode classic\n"
              "2 screenshot classic.png\n"
              "2 mode 3d\n"
              "3 screenshot back.png\n"
              "3 exit\n")
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        run = os.path.join(tmp, "run")
        os.mkdir(run)
        output = run_host(host, data, run, script, {"SKARVENDEL_HOST_START_LEVEL": "1"})
        if "render mode: 3D Ascend Update" not in output:
            raise AssertionError(f"the start-up did not log the render mode\n{output}")
        with open(os.path.join(run, "orbit.capture.json")) as f:
            capture = json.load(f)
        camera = capture["camera"]
        eye, focus = camera["eye"], camera["focus"]
        offset = [e - f for e, f in zip(eye, focus)]
        length = math.sqrt(sum(v * v for v in offset))
        # The classic orbit: 45 degrees round from the anchor, above it, at the orbit's distance.
        if abs(offset[0] - offset[2]) > 0.01 or offset[0] <= 0 or offset[1] <= 0:
            raise AssertionError(f"the eye is not on the classic orbit's yaw: {camera}")
        if abs(length - camera["distance"]) > 0.01 or capture["level"] != 1:
            raise AssertionError(f"the eye is not at the orbit's distance from the anchor: {camera}")
        orbit, classic, back = (view_pixels(os.path.join(run, n)) for n in ("orbit.png", "classic.png", "back.png"))
        print(f"lit {lit_share(orbit):.3f}; classic differs {differing_share(orbit, classic):.3f}, "
              f"back differs {differing_share(orbit, back):.3f}")
        if lit_share(orbit) < 0.2:
            raise AssertionError("the 3D view of the level is nearly empty")
        if differing_share(orbit, classic) < 0.5:
            raise AssertionError("the classic view still shows the 3D world")
        if differing_share(orbit, back) > 0.05:
            raise AssertionError("back in the 3D view, the picture is not the one left")


# Exit status that ctest reports as skipped.
SKIPPED = 77


def entities_run(host, writer):
    # A square window: the classic orbit then shows the towner at (62.5, 63.5) near the top left.
    size = (640, 640)
    script = ("0.3 waitui -loading\n"
              "0 wait ingame\n"
              "2 screenshot town.png\n"
              "2 exit\n")
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        shown, hidden = os.path.join(tmp, "shown"), os.path.join(tmp, "hidden")
        os.mkdir(shown)
        os.mkdir(hidden)
        run_host(host, data, shown, script, window=size)
        run_host(host, data, hidden, script, {"SKARVENDEL_HIDE_ENTITIES": "1"}, window=size)
        with open(os.path.join(shown, "town.capture.json")) as f:
            capture = json.load(f)
        a = view_pixels(os.path.join(shown, "town.png"), size)
        b = view_pixels(os.path.join(hidden, "town.png"), size)
        points = differing_points(a, b, size[0])
        # The hero stands at the view's centre; everything else that differs is another entity's quad.
        cx, cy = size[0] // 2, size[1] // 2
        hero = [p for p in points if abs(p[0] - cx) < 48 and abs(p[1] - cy) < 80]
        others = [p for p in points if p not in set(hero)]
        print(f"differing pixels: {len(hero)} at the hero, {len(others)} elsewhere")
        towners = capture.get("towners") or []
        if not towners:
            raise AssertionError(f"the capture lists no towners: {capture}")
        if not any(t["frame_count"] > 0 for t in towners):
            # Without sprites every entity but the hero is hidden; the hero shows its placeholder.
            if len(hero) < 200:
                raise AssertionError("the hero's placeholder quad does not show at the view's centre")
            print("the core loaded no towner sprites (no classic sprite conversion in this build): towners not checked")
            sys.exit(SKIPPED)
        if len(others) < 200:
            raise AssertionError("no towner shows as a sprite quad in the 3D view")


# The tick the monster-click run holds the core at: the monster has come up to the hero by then.
FREEZE = 230


def attack_run(host, writer):
    # The window has the interface's size, so that the script's pointer is the window pixel.
    size = (640, 480)
    # With this level seed a monster stands in the hero's sight where the hero enters level 1 (the core flags
    # what the hero cannot see as hidden, and the others are behind walls); it sees the hero and comes to
    # stand next to it, in front of the walls that hide the far tiles from the orbit camera.
    # The core is held at a fixed tick from the first screenshot on, so that the monsters stand where the
    # state report says while the script aims, however slowly the machine draws.
    start = (f"0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n0 time stop {FREEZE}\n0 wait tick {FREEZE}\n"
             "0.5 screenshot level.png\n0 gameplaystate level.json\n")
    start_env = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "105"}
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        hidden, shown = os.path.join(tmp, "hidden"), os.path.join(tmp, "shown")
        os.mkdir(hidden)
        os.mkdir(shown)
        run_host(host, data, hidden, start + "0 exit\n", {**start_env, "SKARVENDEL_HIDE_ENTITIES": "1"}, window=size,
                 timeout=600)

        # The shown run follows its script, so that the click can go where the monster is seen.
        path = os.path.join(shown, "run.txt")
        with open(path, "w") as f:
            f.write(start)
        cmd = [host, "--mute", "--window", f"{size[0]}x{size[1]}", "--ui-size", f"{size[0]}x{size[1]}", "--hero",
               "Aria", "--class", "rogue", "--script", path, "--script-follow", "--", "--ashmourn", "--data-dir", data]
        proc = subprocess.Popen(cmd, cwd=shown, env=environment(start_env), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        output = []
        reader = threading.Thread(target=lambda: output.extend(proc.stdout), daemon=True)
        reader.start()

        def finish(line):
            with open(path, "a") as f:
                f.write(line)
            try:
                proc.wait(timeout=300)
            except subprocess.TimeoutExpired:
                proc.kill()
            reader.join(5)
            log = "".join(output)
            if proc.returncode != 0:
                raise AssertionError(f"exit status {proc.returncode}\n{log}")
            check_no_validation_messages(log)
            return log

        lines = [0, len(start.splitlines())]  # [acknowledged, written]

        def step(*added, seconds=300):
            """Appends script lines in one write (so that they run in one frame) and returns once the host has
            run them (the deadline only bounds a hung host; every wait here is on the host's own
            acknowledgement)."""
            with open(path, "a") as f:
                f.write("".join(line + "\n" for line in added))
            lines[1] += len(added)
            done = f"done {lines[1]}"
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and proc.poll() is None:
                ack = os.path.join(shown, "run.txt.ack")
                if os.path.exists(ack) and done in open(ack).read().splitlines():
                    return
                time.sleep(0.05)
            proc.kill()
            reader.join(5)
            raise AssertionError(f"{added!r} were not done\n{''.join(output)}")

        def wait_file(name, seconds=300):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and proc.poll() is None:
                if os.path.exists(os.path.join(shown, name)):
                    # The lines of the start script get no acknowledgement: a marker line says when they ran.
                    step("0 waitui -loading", seconds=seconds)
                    return
                time.sleep(0.05)
            proc.kill()
            reader.join(5)
            raise AssertionError(f"no {name}\n{''.join(output)}")
        wait_file("level.json")
        wait_file("level.capture.json")
        with open(os.path.join(shown, "level.json")) as f:
            state = json.load(f)
        with open(os.path.join(shown, "level.capture.json")) as f:
            capture = json.load(f)
        a = view_pixels(os.path.join(hidden, "level.png"), size)
        b = view_pixels(os.path.join(shown, "level.png"), size)
        hero_pixels = differing_near(a, b, size[0], (size[0] // 2, size[1] // 2), (40, 70))
        print(f"{hero_pixels} pixels of the hero differ")
        if hero_pixels < 100:
            finish("0 exit\n")
            raise AssertionError("the hero does not show at the view's centre")
        hero = state["player"]["position"]
        seen = [m for m in state["monsters"] if not m["dead"] and not m["flags"] & 4]
        seen.sort(key=lambda m: math.dist(m["position"], hero))
        if not seen:
            finish("0 exit\n")
            raise AssertionError("the core shows no monster in the hero's sight (every monster is flagged hidden)")
        monster = seen[0]
        x, y, z = monster["position"]
        px, py = project(capture["camera"], capture["look"]["camera"]["fov"], [x, y + 0.6, z], size)
        near = differing_near(a, b, size[0], (px, py), (24, 40))
        print(f"monster {monster['id']:#x} at {monster['position']} seen at ({px:.0f}, {py:.0f}): {near} pixels differ")
        if near < 40:
            finish("0 exit\n")
            raise AssertionError("the monster does not show as a sprite quad where it stands")
        # The core stands still at the frozen tick, so the quad is where the state report puts the monster and
        # the game runs only the ticks the script steps. The pointer goes there first: the hover of a frame is
        # taken before the script moves the pointer. Each click then runs with a few ticks of play, and a state
        # report follows. A monster's hit interrupts the hero (the monster already stands next to it) and a
        # click during it is lost, so, as a player would, the click is given again whenever the hero stands,
        # aimed where the monster stands then through the camera of a fresh screenshot. The quad picked may be
        # a monster standing in front of this one: any monster seen before the click that is hit or dies after
        # it counts, as does the hero's attack animation.
        alive = {m["id"] for m in seen}
        tick = FREEZE

        def aim(report, after):
            """Where the nearest monster seen before stands at the held tick, through the camera of a fresh
            screenshot; none when it cannot be told."""
            name = f"aim{report}"
            step(f"0 screenshot {name}.png")
            capture_path = os.path.join(shown, f"{name}.capture.json")
            deadline = time.monotonic() + 120
            cap = None
            while cap is None and time.monotonic() < deadline and proc.poll() is None:
                try:
                    with open(capture_path) as f:
                        cap = json.load(f)
                except (OSError, ValueError):
                    time.sleep(0.05)
            hero_at = (after.get("player") or {}).get("position")
            live = [m for m in after["monsters"] if m["id"] in alive and not m["dead"]]
            if cap is None or not hero_at or not live:
                return None
            x, y, z = min(live, key=lambda m: math.dist(m["position"], hero_at))["position"]
            qx, qy = project(cap["camera"], cap["look"]["camera"]["fov"], [x, y + 0.6, z], size)
            return (qx, qy) if 0 <= qx < size[0] and 0 <= qy < size[1] else None

        target = (px, py)
        attacked = False
        clicks = 0
        standing = True
        after = None
        for report in range(1, 41):
            if standing:
                clicks += 1
                if after is not None:
                    target = aim(report, after) or target
                step(f"0 pointer {round(target[0])} {round(target[1])}", "0.05 waitui -loading")
            # The click and the step go in one frame: a frame that holds the core drops its input.
            tick += 4
            step(*([f"0 click left {round(target[0])} {round(target[1])}"] if standing else []), "0 time step 4",
                 f"0 wait tick {tick}", f"0 gameplaystate after{report}.json")
            with open(os.path.join(shown, f"after{report}.json")) as f:
                after = json.load(f)
            hit = [m["id"] for m in after["monsters"] if m["id"] in alive and (m["dead"] or m["anim"] in (3, 4))]
            # The monsters fight back: a hero that fell in the fight has no player entry any more.
            player = after.get("player") or {}
            print(f"report {report} at tick {tick} after {clicks} clicks: hero anim {player.get('anim', 'fallen')}, "
                  f"monsters hit {hit}")
            attacked = player.get("anim") == 2 or bool(hit)
            if attacked or not player or player.get("dead"):
                break
            standing = player.get("anim") == 0
        log = finish("0 exit\n")
        if not attacked:
            raise AssertionError(f"the click on the monster's quad did not make the hero attack it\n{log}")


def walk_run(host, writer):
    # The hero starts at (75.5, 68.5) in the town of every synthetic data folder; the tile east of it is
    # free. The focus follows the hero and the camera's eye keeps its offset from the focus. The walk's
    # click is held for a count of frames, so on a loaded machine the hero may still be on its way after two
    # seconds: the view and state are taken at six moments, and the first where the hero has arrived counts.
    script = ("0.3 waitui -loading\n"
              "0 wait ingame\n"
              "0 waitui -loading\n"
              "0.5 screenshot before.png\n"
              "0 gameplaystate before.json\n"
              "0 walkto 76 68 2\n"
              + "".join(f"2 screenshot after{k}.png\n0 gameplaystate after{k}.json\n" for k in range(6))
              + "0 exit\n")
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        run = os.path.join(tmp, "run")
        os.mkdir(run)
        run_host(host, data, run, script)

        def read(name):
            with open(os.path.join(run, name)) as f:
                return json.load(f)
        start = read("before.json")["player"]["position"]
        arrived = next((k for k in range(6) if math.dist(start, read(f"after{k}.json")["player"]["position"]) >= 0.9),
                       5)
        after = f"after{arrived}"
        hero = [start, read(f"{after}.json")["player"]["position"]]
        camera = [read(n)["camera"] for n in ("before.capture.json", f"{after}.capture.json")]
        print(f"hero {hero[0]} -> {hero[1]}; focus {camera[0]['focus']} -> {camera[1]['focus']}")
        moved = math.dist(hero[0], hero[1])
        if moved < 0.9:
            raise AssertionError(f"the scripted walk did not move the hero: {hero}")
        # The focus is the core's camera anchor, which follows the hero's drawn position.
        step = [b - a for a, b in zip(hero[0], hero[1])]
        followed = sum((b - a) * d for a, b, d in zip(camera[0]["focus"], camera[1]["focus"], step)) / moved
        if followed < 0.5 * moved:
            raise AssertionError(f"the camera did not follow the hero: {camera} {hero}")
        before, after = (view_pixels(os.path.join(run, n)) for n in ("before.png", f"{after}.png"))
        print(f"the view differs by {differing_share(before, after):.3f}")
        if differing_share(before, after) < 0.05:
            raise AssertionError("the 3D view did not move with the hero")
        offsets = [[e - f for e, f in zip(c["eye"], c["focus"])] for c in camera]
        if math.dist(offsets[0], offsets[1]) > 0.01:
            raise AssertionError(f"the camera's offset from the hero changed during the walk: {offsets}")


# The classic town held at tick 40 on the fixed frame clock, entities hidden: the town-art switch fades in
# over a quarter of a second of frame time, so the screenshot half a second later shows the art whole.
TOWN_ART_SCRIPT = ("0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 time stop 40\n0 wait tick 40\n"
                   "0.5 screenshot town.png\n0 exit\n")


def townart_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1", "--town-house"], check=True)
        shots, outputs = {}, {}
        for name, switches in (("art", {}), ("houses", {"SKARVENDEL_TOWN_ART": "0"})):
            folder = os.path.join(tmp, name)
            os.mkdir(folder)
            extra = {"SKARVENDEL_CAPTURE_FPS": "20", "SKARVENDEL_HIDE_ENTITIES": "1", **switches}
            outputs[name] = run_host(host, data, folder, TOWN_ART_SCRIPT, extra, offscreen=True, timeout=420)
            path = os.path.join(folder, "town.png")
            width, height, channels, rows = decode_png(path)
            if (width, height) != WINDOW:
                raise AssertionError(f"{path} is {width}x{height}, not the window's size")
            shots[name] = [tuple(row[i:i + 3]) for row in rows for i in range(0, len(row), channels)]
        triangles = re.search(r"town art: (\d+) triangles", outputs["art"])
        if not triangles or int(triangles.group(1)) == 0:
            raise AssertionError(f"the level upload made no town art\n{outputs['art'][-4000:]}")
        if "town art: original art" not in outputs["art"]:
            raise AssertionError(f"the town never switched to its original art\n{outputs['art'][-4000:]}")
        if "town art: original art" in outputs["houses"]:
            raise AssertionError("the town switched to its original art with SKARVENDEL_TOWN_ART=0")
        width, view_end = WINDOW[0], int(WINDOW[1] * VIEW_ROWS) * WINDOW[0]
        # The frame-rate label at the top right differs from run to run.
        keep = [i for i in range(len(shots["art"])) if not in_fps_label_corner(i % width, i // width, width)]
        view = [i for i in keep if i < view_end]
        panel = [i for i in keep if i >= view_end]

        def differ(i):
            return max(abs(p - q) for p, q in zip(shots["art"][i], shots["houses"][i])) > 8

        view_share = sum(1 for i in view if differ(i)) / len(view)
        panel_share = sum(1 for i in panel if differ(i)) / len(panel)
        print(f"town art: {triangles.group(1)} triangles; the view differs at {view_share:.3f} of its pixels, "
              f"the panel at {panel_share:.3f}")
        if view_share < 0.05:
            raise AssertionError("the town's original art hardly changes the view from the reconstructed houses")
        if panel_share > 0.01:
            raise AssertionError("the town art changed the interface's panel")


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"level": level_run, "view": view_run, "entities": entities_run, "attack": attack_run,
     "walk": walk_run, "townart": townart_run}[mode](host, writer)
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
