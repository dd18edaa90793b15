#!/usr/bin/env python3
"""Town portals and hover outlines end to end: the real host offscreen on Vulkan (lavapipe in the test run,
validation layers on) in cathedral level 1 of the synthetic classic data folder, with the core held at known
ticks while frames are compared, so that they do not depend on how fast the machine draws.

  portal_outline_run_test.py portal HOST GAME_WRITER HERO_WRITER
      a saved warrior with a Scroll of Town Portal in the first belt slot (HERO_WRITER FOLDER NAME
      --belt-portal), the permanent cathedral portal switched off: before the cast the capture lists no
      portal; the belt key reads the scroll while the core steps, and afterwards the capture's portal report
      lists one town portal, the scroll is gone from the belt, and the aperture's region of the view (its
      centre and size projected through the capture's camera) differs from the same region before the cast
  portal_outline_run_test.py outline HOST GAME_WRITER
      the level seed that puts a monster next to the hero: the script's pointer goes where the monster is
      seen (window pixels: the interface has the window's size); one core tick later the core reports it
      under the cursor and a rim of the monster outline colour surrounds its sprite, which the frames before
      and after, with the pointer away, do not show there; the rim is the option's width in window pixels
      (within one) both at the look's camera height and with the camera zoomed in (a smaller view height),
      where the sprite is nearly twice as large on the screen
"""
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402
from hud_run_test import SIZE, FollowRun  # noqa: E402
from world_run_test import project  # noqa: E402

# The aperture card: 2 x 3 units, its rim ellipse 1.56 x 2.34, centred 1.21 above the portal's tile.
APERTURE = (1.56, 2.34)
# The belt's first slot.
BELT_KEY = "Digit1"
# The monster kind's outline colour (sRGB).
MONSTER_OUTLINE = (0.86, 0.12, 0.08)
# Where the pointer goes away from the monster: a floor tile of the level's far side with nothing on it (a
# pointer over the classic panel would leave the core's cursor where it was).
POINTER_AWAY = (SIZE[0] // 4, SIZE[1] // 4)
# The deadline of a wait on the host: it only bounds a hung host, lavapipe draws slowly beside other builds.
WAIT = 600
# The outline option and the rim width it gives in window pixels (a quarter pixel per step).
OUTLINE_WIDTH = 12
RIM_PIXELS = OUTLINE_WIDTH / 4
# The zoomed view's height in world units against the look's own (13.5 in the v2a look): the camera comes
# closer, so the sprite is larger on the screen while the rim keeps its width.
ZOOMED_VIEW_HEIGHT = 7.0


def pixels(path):
    width, height, channels, rows = decode_png(path)
    if (width, height) != tuple(SIZE):
        raise AssertionError(f"{path} is {width}x{height}, not the window's size")
    return [[tuple(row[x * channels:x * channels + 3]) for x in range(width)] for row in rows]


def load(folder, name):
    with open(os.path.join(folder, name)) as f:
        return json.load(f)


def camera_axes(camera):
    eye, target = camera["eye"], camera["look_at"] or camera["focus"]
    forward = [t - e for t, e in zip(target, eye)]
    n = math.hypot(forward[0], forward[2])
    return [-forward[2] / n, 0.0, forward[0] / n]


def screen_box(capture, points):
    """The pixel box (x0, y0, x1, y1) inside the window round the projections of world points."""
    camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
    seen = [project(camera, fov, p, SIZE) for p in points]
    x0 = max(0, math.floor(min(x for x, _ in seen)))
    y0 = max(0, math.floor(min(y for _, y in seen)))
    x1 = min(SIZE[0], math.ceil(max(x for x, _ in seen)))
    y1 = min(SIZE[1], math.ceil(max(y for _, y in seen)))
    return x0, y0, x1, y1


def differing(a, b, box, threshold=8):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > threshold)


def portal_run(host, game_writer, hero_writer):
    freeze = 60
    start = ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n"
             f"0 time stop {freeze}\n0 wait tick {freeze}\n"
             f"0 pointer {SIZE[0] * 5 // 8} {SIZE[1] * 3 // 8}\n"
             "0.3 screenshot before.png\n0 gameplaystate before.json\n")
    env = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "7", "SKARVENDEL_HOST_GOD": "1"}
    with tempfile.TemporaryDirectory() as tmp:
        data, config, folder = (os.path.join(tmp, n) for n in ("vhorak", "config", "run"))
        subprocess.run([game_writer, data, "1"], check=True)
        os.makedirs(config)
        os.mkdir(folder)
        subprocess.run([hero_writer, config, "Aria", "--belt-portal"], check=True)
        run = FollowRun(host, folder, ["--hero", "Aria", "--class", "warrior", "--", "--data-dir", data, "--save-dir",
                                       config, "--config-dir", config, "--set", "Game.Cathedral Portal=0"],
                        start, offscreen=True, extra_env=env)
        run.wait_file("before.json", WAIT)
        before_state = load(folder, "before.json")
        if before_state["belt"][0]["count"] != 1:
            run.fail(f"the saved hero's first belt slot holds {before_state['belt'][0]}, not the scroll")
        run.wait_file("before.capture.json")
        # The key and the step in one frame: a frame that holds the core drops its input.
        steps = 40
        with open(run.script, "a") as f:
            f.write(f"0 key {BELT_KEY}\n0 time step {steps}\n")
        run.lines += 2
        run.step(f"0 wait tick {freeze + steps}", WAIT)
        run.step("0.3 screenshot after.png")
        after_state = run.state("after")
        run.wait_file("after.capture.json")
        log = run.end()

        before, after = load(folder, "before.capture.json"), load(folder, "after.capture.json")
        if before["portals"]["selected_portals"] != 0 or before["portals"]["portals"]:
            raise AssertionError(f"a portal before the cast: {json.dumps(before['portals'])}\n{log[-4000:]}")
        report = after["portals"]
        entries = report["portals"]
        print(f"after the cast: {json.dumps(report)[:600]}")
        if report["selected_portals"] != 1 or len(entries) != 1 or entries[0]["type_id"] != 10:
            raise AssertionError(f"the capture after the cast lists {json.dumps(report)}\n{log[-4000:]}")
        if after_state["belt"][0]["count"] != 0:
            raise AssertionError(f"the scroll is still in the belt: {after_state['belt'][0]}")
        centre = entries[0]["center_position"]
        side = camera_axes(after["camera"])
        half_w, half_h = APERTURE[0] / 2, APERTURE[1] / 2
        corners = [[c + s * dx for c, s in zip(centre, side)] for dx in (-half_w, half_w)]
        corners = [[p[0], p[1] + dy, p[2]] for p in corners for dy in (-half_h, half_h)]
        box = screen_box(after, corners)
        area = max((box[2] - box[0]) * (box[3] - box[1]), 0)
        a, b = pixels(os.path.join(folder, "before.png")), pixels(os.path.join(folder, "after.png"))
        changed = differing(a, b, box)
        whole = differing(a, b, (0, 0, SIZE[0], int(SIZE[1] * 0.7)))
        print(f"aperture at {centre}, seen in {box}: {changed} of {area} pixels differ ({whole} in the whole view)")
        if area < 100:
            raise AssertionError(f"the aperture is not in the view: {box}")
        if changed < 0.3 * area:
            raise AssertionError("the aperture's region hardly differs from the frame before the cast")


def outline_pixels(frame, box, colour):
    """The pixels of the box near the outline colour: the red channel leading as the colour's does."""
    x0, y0, x1, y1 = box
    r0, g0, b0 = colour
    found = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = frame[y][x]
            if r > 96 and g < r * (g0 / r0 + 0.25) and b < r * (b0 / r0 + 0.25):
                found.append((x, y))
    return found


def runs(cells):
    """The lengths of the runs of consecutive numbers in a sorted list."""
    lengths, start, prev = [], None, None
    for c in cells:
        if prev is None or c != prev + 1:
            if prev is not None:
                lengths.append(prev - start + 1)
            start = c
        prev = c
    if prev is not None:
        lengths.append(prev - start + 1)
    return lengths


def rim_widths(rim):
    """The rim's width across its top side (the first run down each column of the middle half) and across its
    left and right sides (the first and last runs along each row that has both): the sprite card stands
    upright, and the hero or the floor in front may hide the bottom side."""
    xs, ys = [x for x, _ in rim], [y for _, y in rim]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    widths = []
    for x in range(x0 + (x1 - x0) // 4, x1 - (x1 - x0) // 4 + 1):
        down = runs(sorted(y for u, y in rim if u == x))
        if down:
            widths.append(down[0])
    for y in range(y0, y1 + 1):
        along = runs(sorted(x for x, v in rim if v == y))
        if len(along) >= 2:
            widths += [along[0], along[-1]]
    return widths


def outline_run(host, game_writer):
    freeze = 230
    start = ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n"
             f"0 time stop {freeze}\n0 wait tick {freeze}\n"
             "0.3 screenshot plain.png\n0 gameplaystate plain.json\n")
    # With this level seed a monster comes to stand next to the hero (see world_run_test's attack run). The
    # widest outline (12 quarter pixels) makes the rim three pixels wide.
    env = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "105", "SKARVENDEL_HOST_GOD": "1"}
    with tempfile.TemporaryDirectory() as tmp:
        data, folder = os.path.join(tmp, "vhorak"), os.path.join(tmp, "run")
        subprocess.run([game_writer, data, "1"], check=True)
        os.mkdir(folder)
        run = FollowRun(host, folder, ["--hero", "Aria", "--class", "rogue", "--", "--data-dir", data, "--set",
                                       f"Graphics.Outline Width={OUTLINE_WIDTH}"], start, offscreen=True,
                        extra_env=env)
        run.wait_file("plain.json", WAIT)
        run.wait_file("plain.capture.json", WAIT)
        state, capture = load(folder, "plain.json"), load(folder, "plain.capture.json")
        hero = state["player"]["position"]
        seen = [m for m in state["monsters"] if not m["dead"] and not m["flags"] & 4]
        if not seen:
            run.fail("the core shows no monster in the hero's sight")
        monster = min(seen, key=lambda m: math.dist(m["position"], hero))
        x, y, z = monster["position"]
        px, py = project(capture["camera"], capture["look"]["camera"]["fov"], [x, y + 0.6, z], SIZE)

        tick = freeze

        def hover(point):
            """The pointer to a window pixel and two ticks of play. The pointer's motion reaches the core only
            in a frame that runs it (a held frame drops its input), and a frame's hover is taken before the
            script moves the pointer: the first tick takes the motion, the second the hover."""
            nonlocal tick
            with open(run.script, "a") as f:
                f.write(f"0 pointer {round(point[0])} {round(point[1])}\n0 time step 1\n")
            run.lines += 2
            run.step(f"0 wait tick {tick + 1}", WAIT)
            run.step("0 time step 1")
            run.step(f"0 wait tick {tick + 2}", WAIT)
            tick += 2
            run.step("0 logpos")

        hover((px, py))
        run.step("0.3 screenshot hovered.png")
        run.wait_file("hovered.capture.json", WAIT)
        hover(POINTER_AWAY)
        run.step("0.3 screenshot away.png")
        run.wait_file("away.capture.json", WAIT)

        # The camera zoomed in, the pointer still away: the rig eases to the new distance over a few frames,
        # so frames are taken until two in a row are seen from the same eye at the zoomed distance.
        run.step(f"0 look camera.view_height={ZOOMED_VIEW_HEIGHT}")
        zoomed = 0.5 * ZOOMED_VIEW_HEIGHT / math.tan(math.radians(capture["look"]["camera"]["fov"]) / 2)
        eye = None
        for shot in range(60):
            run.step(f"0 screenshot zoom{shot}.png")
            run.wait_file(f"zoom{shot}.capture.json", WAIT)
            camera = load(folder, f"zoom{shot}.capture.json")["camera"]
            if abs(camera["distance"] - zoomed) < 1e-3 * zoomed and eye == camera["eye"]:
                break
            eye = camera["eye"]
        else:
            run.fail(f"the camera did not settle at distance {zoomed}: {camera}")
        near_capture = load(folder, f"zoom{shot}.capture.json")
        near = project(near_capture["camera"], near_capture["look"]["camera"]["fov"], [x, y + 0.6, z], SIZE)
        hover(near)
        run.step("0.3 screenshot hovered_near.png")
        run.wait_file("hovered_near.capture.json", WAIT)
        log = run.end()

        ident = f'"{monster["id"]:#x}"'
        highlighted = [line.split("script: highlighted ", 1)[1] for line in log.splitlines()
                       if "script: highlighted " in line]
        print(f"monster {monster['id']:#x} at {monster['position']} seen at ({px:.0f}, {py:.0f}), zoomed in at "
              f"({near[0]:.0f}, {near[1]:.0f}); {highlighted}")
        if (len(highlighted) != 3 or not highlighted[0].startswith(f"[{ident}]") or
                not highlighted[1].startswith("[]") or not highlighted[2].startswith(f"[{ident}]")):
            raise AssertionError(f"the core's hover: {highlighted}, not the monster, nothing and the monster again"
                                 f"\n{log[-4000:]}")
        if load(folder, "hovered_near.capture.json")["camera"]["eye"] != near_capture["camera"]["eye"]:
            raise AssertionError("the zoomed camera moved between the frames with the pointer away and on the monster")

        def box_round(point, scale):
            return (max(0, round(point[0] - 90 * scale)), max(0, round(point[1] - 50 * scale)),
                    min(SIZE[0], round(point[0] + 90 * scale)), min(SIZE[1], round(point[1] + 50 * scale)))

        box = box_round((px, py), 1)
        frames = {n: pixels(os.path.join(folder, f"{n}.png")) for n in ("plain", "hovered", "away")}
        found = {n: set(outline_pixels(f, box, MONSTER_OUTLINE)) for n, f in frames.items()}
        rim = found["hovered"] - found["plain"] - found["away"]
        print(f"outline-coloured pixels in {box}: " + ", ".join(f"{n} {len(c)}" for n, c in found.items()) +
              f"; {len(rim)} only in the hovered frame")
        if len(rim) < 40:
            raise AssertionError("the hovered monster shows no rim in its kind's colour")
        if max(len(found["plain"]), len(found["away"])) > len(rim) // 4:
            raise AssertionError("the frames with the pointer away show the outline colour round the monster")

        scale = capture["camera"]["distance"] / zoomed
        near_box = box_round(near, scale)
        near_away = set(outline_pixels(pixels(os.path.join(folder, f"zoom{shot}.png")), near_box, MONSTER_OUTLINE))
        near_rim = set(outline_pixels(pixels(os.path.join(folder, "hovered_near.png")), near_box,
                                      MONSTER_OUTLINE)) - near_away
        if len(near_rim) < 40 * scale:
            raise AssertionError("the hovered monster shows no rim with the camera zoomed in")
        for name, ring in (("the look's camera", rim), ("zoomed in", near_rim)):
            widths = rim_widths(ring)
            width = statistics.median(widths) if widths else 0
            print(f"{name}: {len(ring)} rim pixels, {len(widths)} widths measured, median {width}")
            if len(widths) < 10 or abs(width - RIM_PIXELS) > 1:
                raise AssertionError(f"{name}: the rim is {width} pixels wide, not {RIM_PIXELS}: {widths}")


def main():
    mode = sys.argv[1]
    args = [os.path.abspath(a) for a in sys.argv[2:]]
    if mode == "portal":
        portal_run(*args)
    elif mode == "outline":
        outline_run(*args)
    else:
        raise SystemExit(f"unknown mode {mode}")
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
