#!/usr/bin/env python3
"""The camera view overlay in a game played through the real host offscreen, in the first-person camera.

  camera_view_overlay_test.py HOST WRITER TEXT_REFERENCE FONT_FOLDER

A new warrior (--hero, the host's --host-hero) walks from the town to level 1 with "Camera Mode" First
person. The script turns the view toward the nearest living monster, keeps its pointer on the interface
centre and, once the core has run a few ticks with that view and the monster is drawn in the window's
middle ("project"), writes the interface layer ("uilayer"). Three such layers must hold the crosshair at
the centre of the 640x480 interface: arms 4 long, 1 thick, 2 from the centre, in one colour, with the
shadow one pixel down and right.

Where the view's centre meets a monster (not the level in front of it), the layer's top rows hold its
label: the monster's name as the state report gives it, whose fully covered pixels must be exactly those of
the same name drawn by the core's own text drawing (TEXT_REFERENCE, with the font pages of FONT_FOLDER, the
ones the host's font archive is packed from), and under it the health bar's frame, 120 wide and 5 high. The
run must see one such label.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]); TEXT_REFERENCE
is sk_draw_text_reference.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

from game_run_test import TRIGGER_NEXT_LEVEL, TRIGGER_PREVIOUS_LEVEL, WINDOW, decode_png, position, segment_distance, step_toward
from script_mods_test import ModRun, walk_to_level_one, write_game_with_mods

UI = (640, 480)
CENTRE = (UI[0] // 2, UI[1] // 2)
# The label's text rectangle starts at row 6; the rows above the health bar hold nothing else.
LABEL_TOP, LABEL_ROWS = 6, 23
BAR = (259, 23, 122, 5)  # the health bar's frame: 1 beyond the 120-pixel bar on each side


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


def read_pgm(path):
    """A binary PGM's width, height and rows of bytes."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    if fields[0] != b"P5" or len(data) < at + width * height:
        raise ValueError(f"{path} is no binary PGM of {width}x{height}")
    return width, height, [data[at + y * width:at + (y + 1) * width] for y in range(height)]


def reference_text(program, fonts, text, path):
    """The text drawn as the overlay labels its target, by the core's own text drawing, over the label rows:
    its fully covered pixels (the brightest grey of the grey-ramp palette) and all the pixels it drew."""
    subprocess.run([program, fonts, str(UI[0]), str(UI[1]), str(LABEL_TOP), text, path], check=True)
    width, height, rows = read_pgm(path)
    if (width, height) != UI:
        raise ValueError(f"the reference is {width}x{height}")
    solid = max(max(row) for row in rows[:LABEL_ROWS])
    covered = {(x, y) for y in range(LABEL_ROWS) for x in range(width) if solid and rows[y][x] == solid}
    return covered, {(x, y) for y in range(LABEL_ROWS) for x in range(width) if rows[y][x]}


def label_pixels(image):
    """The opaque pixels of the layer's label rows, grouped by colour."""
    colours = {}
    for y in range(LABEL_ROWS):
        for x in range(UI[0]):
            if opaque(image, x, y):
                colours.setdefault(pixel(image, x, y), set()).add((x, y))
    return colours


def matches(colours, reference):
    """The layer's label is the reference text: one colour holds exactly its fully covered pixels (the text's
    colour; a partly covered pixel is a blend with what lay below), and nothing lies outside its glyphs."""
    covered, glyphs = reference
    return any(group == covered for group in colours.values()) and all(g <= glyphs for g in colours.values())


def health_bar_faults(image):
    x, y, width, height = BAR
    frame = [(px, y) for px in range(x, x + width)] + [(px, y + height - 1) for px in range(x, x + width)]
    frame += [(x, py) for py in range(y, y + height)] + [(x + width - 1, py) for py in range(y, y + height)]
    faults = [f"the bar's frame at {p} is not drawn" for p in frame if not opaque(image, *p)]
    if not faults and pixel(image, x + 1, y + 2) == pixel(image, x, y):
        faults.append("the living monster's bar holds no life")
    return faults


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    text_reference, fonts = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    with tempfile.TemporaryDirectory(prefix="skarvendel-overlay-") as tmp:
        data, config = write_game_with_mods(writer, tmp, ())
        os.makedirs(config, exist_ok=True)
        run = ModRun(host, data, tmp, config, mods=(), settings=("Graphics.Camera Mode=1",))
        walk_to_level_one(run)
        run.step(f"0 pointer {CENTRE[0]} {CENTRE[1]}")

        found = run.triggers(1)
        up, down = found.get(TRIGGER_PREVIOUS_LEVEL), found.get(TRIGGER_NEXT_LEVEL)
        if up is None or down is None:
            run.fail(f"no stairs logged for level 1: {found}")
        # Away from the stairs up first, toward the stairs down: a walk near the stairs up would take them.
        for away in range(6):
            state = run.state(f"away{away}")
            if math.dist(up, (position(state)[0], position(state)[2])) >= 8:
                break
            step_toward(run, state, down, 6)
        checked = labelled = 0
        references = {}
        for attempt in range(80):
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
            # The view turns but does not pitch, so a monster close by is drawn above the middle: the view
            # is on it when it stands in the middle column and the upper or lower quarter around the centre.
            dx, dy = drawn.get("point", (0, 0))[0] - WINDOW[0] / 2, drawn.get("point", (0, 0))[1] - WINDOW[1] / 2
            if not drawn.get("inside") or abs(dx) > 8 or abs(dy) > WINDOW[1] / 4:
                continue  # the monster moved away from the view's middle: look again
            run.step(f"0 uilayer ui{attempt}.png")
            image = decode_png(os.path.join(run.folder, f"ui{attempt}.png"))
            if tuple(image[:2]) != UI:
                run.fail(f"the interface layer is {image[0]}x{image[1]}, not {UI}")
            faults = crosshair_faults(image)
            if faults:
                run.fail(f"the crosshair in ui{attempt}.png: {faults}")
            checked += 1
            colours = label_pixels(image)
            if colours:
                # The label names the monster the centre meets: the one looked at, or one in front of it.
                names = [alive[0][2]["name"]] + [m["name"] for _, _, m in alive[1:]]
                matched = None
                for name in names:
                    if name and name not in references:
                        references[name] = reference_text(text_reference, fonts, name,
                                                          os.path.join(run.folder, f"reference{len(references)}.pgm"))
                    if name and matches(colours, references[name]):
                        matched = name
                        break
                if matched is None:
                    run.fail(f"the label in ui{attempt}.png ({sum(map(len, colours.values()))} pixels in "
                             f"{len(colours)} colours) is none of the names {names} as the core draws them")
                # The comparison tells the name from the same name one letter short (drawn one glyph narrower).
                short = reference_text(text_reference, fonts, matched[:-1], os.path.join(run.folder, "short.pgm"))
                if len(matched) > 1 and matches(colours, short):
                    run.fail(f"the label in ui{attempt}.png matches both {matched!r} and {matched[:-1]!r}")
                faults = health_bar_faults(image)
                if faults:
                    run.fail(f"the health bar in ui{attempt}.png: {faults}")
                labelled += 1
            elif alive[0][0] > 2:
                # The centre meets the level in front of the monster: closer to it, unless the way passes the
                # stairs up (which would take the hero back to the town).
                here, there = (here[0], here[2]), (monster[0], monster[2])
                if segment_distance(up, here, there) > 4:
                    step_toward(run, state, there, min(4, alive[0][0] - 1.5))
            print(f"  look {attempt}: monster {alive[0][1]:#x} {alive[0][0]:.1f} tiles away, "
                  f"{'labelled' if colours else 'no label'}", flush=True)
            if checked >= 3 and labelled >= 1:
                break
        if checked < 3:
            run.fail("the view did not stay on the nearest monster for three looks")
        if labelled < 1:
            run.fail("no look met a monster in the open: no label was drawn")
        run.end()
        print(f"camera view overlay: ok (the crosshair at {CENTRE} with the view on a monster, {labelled} "
              f"label(s) as the core draws them, {attempt + 1} looks)")


if __name__ == "__main__":
    main()
