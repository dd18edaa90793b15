#!/usr/bin/env python3
"""The occlusion fade end to end: the real host offscreen on Vulkan (lavapipe in the test run, validation layers
on) in cathedral level 1 of the synthetic classic data folder. The script walks the hero to a tile behind a wall
block seen from the classic camera and lets her stand; the host logs that she is covered, and the frame is
compared with the same frame of a run with SKARVENDEL_OCCLUSION_FADE=off: round the hero the two differ (the
wall is cut in a dithered window and her pixels show through it), while outside the cutout ellipse they agree.

  occlusion_run_test.py HOST GAME_WRITER
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world_run_test import VIEW_ROWS, project, run_host, view_pixels  # noqa: E402

WINDOW = (320, 240)
# The hero stands still on the tile behind the wall before the view is taken.
SCRIPT = ("0.3 waitui -loading\n"
          "0 wait level 1\n"
          "0 waitui -loading\n"
          "0 walkto 44 72 6\n"
          "8 screenshot view.png\n"
          "0 gameplaystate state.json\n"
          "1 exit\n")
RADIUS = 1.15  # the cutout's radius in world units


def run(host, data, folder, switches):
    os.mkdir(folder)
    # The fixed frame clock (a frame is one game tick) and one level seed: both runs play the same ticks with
    # the same monsters, however busy the machine, so the hero stands on the same spot in both.
    extra = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "105", "SKARVENDEL_CAPTURE_FPS": "20"}
    extra.update(switches)
    output = run_host(host, data, folder, SCRIPT, extra, offscreen=True, timeout=420)
    with open(os.path.join(folder, "view.capture.json")) as f:
        capture = json.load(f)
    with open(os.path.join(folder, "state.json")) as f:
        state = json.load(f)
    return output, view_pixels(os.path.join(folder, "view.png"), WINDOW), capture, state


def main():
    host, game_writer = (os.path.abspath(a) for a in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([game_writer, data, "1"], check=True)
        on_output, on, capture, on_state = run(host, data, os.path.join(tmp, "on"), {})
        off_output, off, _, off_state = run(host, data, os.path.join(tmp, "off"), {"SKARVENDEL_OCCLUSION_FADE": "off"})
        if "occlusion fade: on" not in on_output or "occlusion fade: off" not in off_output:
            raise AssertionError("the switch was not logged")
        if "occlusion fade: hero covered" not in on_output:
            raise AssertionError(f"the hero was never covered\n{on_output[-4000:]}")
        if "occlusion fade: hero" in off_output:
            raise AssertionError("the fade ran while switched off")
        hero = on_state["player"]["position"]
        if math.dist(hero, off_state["player"]["position"]) > 1e-3:
            raise AssertionError(f"the two runs left the hero apart: {hero} and {off_state['player']['position']}")

        camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
        centre_world = [hero[0], hero[1] + 0.75, hero[2]]
        cx, cy = project(camera, fov, centre_world, WINDOW)
        # The cutout's radius on the screen: the hero's centre moved sideways by the radius.
        forward = [t - e for t, e in zip(camera["look_at"] or camera["focus"], camera["eye"])]
        side = [-forward[2], 0.0, forward[0]]
        n = math.hypot(side[0], side[2])
        edge = [c + s / n * RADIUS for c, s in zip(centre_world, side)]
        ex, ey = project(camera, fov, edge, WINDOW)
        radius = max(math.hypot(ex - cx, ey - cy), 1.0)
        width, rows = WINDOW[0], int(WINDOW[1] * VIEW_ROWS)
        print(f"hero at {hero}, seen at ({cx:.1f}, {cy:.1f}), cutout radius {radius:.1f} px")

        def differs(x, y):
            return max(abs(p - q) for p, q in zip(on[y * width + x], off[y * width + x])) > 2

        inside, outside, stray = 0, 0, []
        for y in range(rows):
            for x in range(width):
                # The frame-rate label at the top right differs from run to run.
                if x > width - 80 and y < 30:
                    continue
                dx, dy = (x + 0.5 - cx) / radius, (y + 0.5 - cy) / radius * 0.8
                d = math.hypot(dx, dy)
                if d <= 0.5:
                    inside += differs(x, y)
                elif d > 1.25:
                    outside += 1
                    if differs(x, y):
                        stray.append((x, y))
        print(f"inside the ellipse {inside} pixels differ; outside {len(stray)} of {outside}")
        if inside < 20:
            raise AssertionError("the hero's box does not differ from the frame with the fade off")
        if len(stray) > 0.002 * outside:
            raise AssertionError(f"the frames differ outside the ellipse: {stray[:20]}")


if __name__ == "__main__":
    main()
