#!/usr/bin/env python3
"""The camera view overlay in a game played through the real host offscreen, in the first-person camera.

  camera_view_overlay_test.py HOST WRITER

A new warrior (--hero, the host's --host-hero) walks from the town to level 1 with "Camera Mode" First
person. The script turns the view toward the nearest living monster, keeps its pointer on the interface
centre and, once the core has run a few ticks with that view and the monster is drawn in the window's
middle ("project"), writes the interface layer ("uilayer"). Three such layers must hold the crosshair at
the centre of the 640x480 interface: arms 4 long, 1 thick, 2 from the centre, in one colour, with the
shadow one pixel down and right.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import math
import os
import sys
import tempfile

from game_run_test import WINDOW, decode_png, position
from script_mods_test import ModRun, walk_to_level_one, write_game_with_mods

UI = (640, 480)
CENTRE = (UI[0] // 2, UI[1] // 2)


def opaque(image, x, y):
    width, _, channels, rows = image
    return rows[y][x * channels + 3] >= 128


def pixel(image, x, y):
    _, _, channels, rows = image
    return tuple(rows[y][x * channels:x * channels + 4])


def crosshair_faults(image):
    """What is not as the crosshair at the centre should be: its pixels opaque in one colour, the gap and
    the corners beside the centre see-through."""
    cx, cy = CENTRE
    arms = [(x, cy) for x in range(cx - 6, cx - 2)] + [(x, cy) for x in range(cx + 3, cx + 7)]
    arms += [(cx, y) for y in range(cy - 6, cy - 2)] + [(cx, y) for y in range(cy + 3, cy + 7)] + [(cx, cy)]
    faults = [f"{p} is not drawn" for p in arms if not opaque(image, *p)]
    colours = {pixel(image, *p) for p in arms if opaque(image, *p)}
    if len(colours) > 1:
        faults.append(f"the crosshair has several colours {colours}")
    shadow = (cx + 1, cy + 1)
    if not opaque(image, *shadow) or pixel(image, *shadow) in colours:
        faults.append(f"no shadow at {shadow}")
    for p in ((cx - 2, cy), (cx + 2, cy), (cx, cy - 2), (cx - 1, cy - 1), (cx + 1, cy - 1), (cx - 7, cy)):
        if opaque(image, *p):
            faults.append(f"{p} is drawn")
    return faults


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="skarvendel-overlay-") as tmp:
        data, config = write_game_with_mods(writer, tmp, ())
        os.makedirs(config, exist_ok=True)
        run = ModRun(host, data, tmp, config, mods=(), settings=("Graphics.Camera Mode=1",))
        walk_to_level_one(run)
        run.step(f"0 pointer {CENTRE[0]} {CENTRE[1]}")

        checked = 0
        for attempt in range(40):
            state = run.state(f"aim{attempt}")
            here = position(state)
            alive = sorted((math.dist((here[0], here[2]), (m["position"][0], m["position"][2])), m["id"], m)
                           for m in state["monsters"] if not m["dead"])
            if not alive:
                run.fail("no living monster on level 1")
            monster = alive[0][2]["position"]
            # Heading a looks along (sin a, cos a) of the tile map; the view's yaw is the heading plus half a turn.
            heading = math.atan2(monster[0] - here[0], monster[2] - here[2])
            run.step(f"0 view {math.degrees(heading) + 180:.3f} 0")
            # A few game ticks with the new view.
            for poll in range(200):
                if run.state(f"tick{attempt}_{poll}")["game_tick"] >= state["game_tick"] + 3:
                    break
            else:
                run.fail("the game did not run on")
            run.step(f"0 project entity {alive[0][1]} monster{attempt}.json")
            with open(os.path.join(run.folder, f"monster{attempt}.json")) as f:
                drawn = json.load(f)
            if not drawn.get("inside") or math.dist(drawn["point"], (WINDOW[0] / 2, WINDOW[1] / 2)) > 8:
                continue  # the monster moved away from the view's middle: look again
            run.step(f"0 uilayer ui{attempt}.png")
            image = decode_png(os.path.join(run.folder, f"ui{attempt}.png"))
            if tuple(image[:2]) != UI:
                run.fail(f"the interface layer is {image[0]}x{image[1]}, not {UI}")
            faults = crosshair_faults(image)
            if faults:
                run.fail(f"the crosshair in ui{attempt}.png: {faults}")
            checked += 1
            if checked == 3:
                break
        if checked < 3:
            run.fail("the view did not stay on the nearest monster for three looks")
        run.end()
        print(f"camera view overlay: ok (the crosshair at {CENTRE} with the view on a monster, {attempt + 1} looks)")


if __name__ == "__main__":
    main()
