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

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402

WINDOW = (320, 240)
# The classic panel takes the bottom of the interface; the 3D view shows above it.
VIEW_ROWS = 0.7


def environment(extra=None):
    env = dict(os.environ)
    env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
    env["SDL_AUDIODRIVER"] = "dummy"
    env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
    env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    env.update(extra or {})
    return env


def check_no_validation_messages(output):
    for marker in ("Validation Error", "VUID-", "engine::render: validation"):
        if marker in output:
            raise AssertionError(f"validation messages in the run:\n{output}")


def run_host(host, data, folder, script, extra_env=None, offscreen=False, timeout=120, window=WINDOW):
    path = os.path.join(folder, "run.txt")
    with open(path, "w") as f:
        f.write(script)
    cmd = [host, *(["--offscreen"] if offscreen else []), "--mute", "--window", f"{window[0]}x{window[1]}", "--ui-size", "640x480", "--hero", "Aria",
           "--class", "rogue", "--script", path, "--", "--data-dir", data]
    done = subprocess.run(cmd, cwd=folder, env=environment(extra_env), capture_output=True, text=True,
                          timeout=timeout)
    output = done.stdout + done.stderr
    if done.returncode != 0:
        raise AssertionError(f"exit status {done.returncode}\n{output}")
    check_no_validation_messages(output)
    return output


def view_pixels(path, window=WINDOW):
    width, height, channels, rows = decode_png(path)
    if (width, height) != tuple(window):
        raise AssertionError(f"{path} is {width}x{height}, not the window's size")
    out = []
    for row in rows[:int(height * VIEW_ROWS)]:
        out.extend(tuple(row[i:i + 3]) for i in range(0, len(row), channels))
    return out


def lit_share(pixels):
    return sum(1 for p in pixels if max(p) > 12) / len(pixels)


def level_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        town = os.path.join(tmp, "town")
        os.mkdir(town)
        run_host(host, data, town, "0.3 waitui -loading\n0 wait ingame\n1 screenshot town.png\n0 exit\n")
        level = os.path.join(tmp, "level")
        os.mkdir(level)
        output = run_host(host, data, level, "0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n5 screenshot level.png\n5 exit\n",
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
        output = run_host(host, data, timed, "0.3 waitui -loading\n0 wait ingame\n0.5 exit\n",
                          {"SKARVENDEL_LOAD_TIMING": "1"}, offscreen=True)
        if "load-timing: level (0, 0) gate opened after" not in output:
            raise AssertionError(f"the offscreen run did not log the gate's opening\n{output}")


def differing_share(a, b):
    return sum(1 for p, q in zip(a, b) if max(abs(x - y) for x, y in zip(p, q)) > 8) / len(a)


def view_run(host, writer):
    # The host's loading screen opens after the core reports the level, and the level's palette fades in
    # over its first seconds while the core rebuilds the mesh: the first screenshot waits until both are
    # over (the level run waits as long).
    script = ("0.3 waitui -loading\n"
              "0 wait level 1\n"
              "0 waitui -loading\n"
              "5 screenshot orbit.png\n"
              "5 mode classic\n"
              "6 screenshot classic.png\n"
              "6 mode 3d\n"
              "7 screenshot back.png\n"
              "7 exit\n")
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


def differing_points(a, b, width):
    return [(i % width, i // width) for i, (p, q) in enumerate(zip(a, b)) if max(abs(x - y) for x, y in zip(p, q)) > 8]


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


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"level": level_run, "view": view_run, "entities": entities_run}[mode](host, writer)
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
