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
      where the sprite is nearly twice as large on the screen; a second start in a 960 x 720 window, where
      the sprite is half as large again, finds the rim as wide in window pixels
  portal_outline_run_test.py model HOST GAME_WRITER ENV_WRITER
      the same with every monster the converted skinned walker (ENV_WRITER FOLDER crowd gives the mapping and
      the model; the mapping's clips are set to its walk clip, which a standing monster plays on its own
      clock while the core runs): with the pointer on the walker, frames a few core ticks apart are taken
      until one shows another pose than the first,
      and in both the rim is the option's width, lies against the posed walker's sides and changes with it;
      with the camera zoomed in as above and the pointer on the walker again, the rim is as wide and hugs it
"""
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402
from hud_run_test import SIZE, FollowRun  # noqa: E402
from world_run_support import project  # noqa: E402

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
# A second window size, half as large again each way as the first.
SECOND_SIZE = (960, 720)


def pixels(path, size=SIZE):
    width, height, channels, rows = decode_png(path)
    if (width, height) != tuple(size):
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
    env = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "7"}
    with tempfile.TemporaryDirectory() as tmp:
        data, config, folder = (os.path.join(tmp, n) for n in ("vhorak", "config", "run"))
        subprocess.run([game_writer, data, "1"], check=True)
        os.makedirs(config)
        os.mkdir(folder)
        subprocess.run([hero_writer, config, "Aria", "--belt-portal"], check=True)
        run = FollowRun(host, folder, ["--hero", "Aria", "--class", "warrior", "--", "--ashmourn", "--data-dir", data, "--save-dir",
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


# The tick the outline runs hold the core at, and their level: with this level seed a monster comes to stand next
# to the hero (see world_run_test's attack run).
OUTLINE_FREEZE = 230
OUTLINE_ENV = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "105"}


def start_outline_run(host, data, folder, size=SIZE, extra=()):
    """The host in cathedral level 1, held at OUTLINE_FREEZE with a plain frame taken, the widest outline (12
    quarter pixels: a rim three pixels wide); the run, the plain frame's state and capture and the living
    monster nearest the hero."""
    start = ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n"
             f"0 time stop {OUTLINE_FREEZE}\n0 wait tick {OUTLINE_FREEZE}\n"
             "0.3 screenshot plain.png\n0 gameplaystate plain.json\n")
    os.mkdir(folder)
    run = FollowRun(host, folder, ["--hero", "Aria", "--class", "rogue", *extra, "--", "--ashmourn", "--data-dir", data, "--set",
                                   f"Graphics.Outline Width={OUTLINE_WIDTH}"], start, offscreen=True,
                    extra_env=OUTLINE_ENV, size=size)
    run.wait_file("plain.json", WAIT)
    run.wait_file("plain.capture.json", WAIT)
    state, capture = load(folder, "plain.json"), load(folder, "plain.capture.json")
    hero = state["player"]["position"]
    seen = [m for m in state["monsters"] if not m["dead"] and not m["flags"] & 4]
    if not seen:
        run.fail("the core shows no monster in the hero's sight")
    return run, state, capture, min(seen, key=lambda m: math.dist(m["position"], hero))


def hover(run, tick, point):
    """The pointer to a window pixel and two ticks of play; the tick after them. The pointer's motion reaches
    the core only in a frame that runs it (a held frame drops its input), and a frame's hover is taken before
    the script moves the pointer: the first tick takes the motion, the second the hover."""
    with open(run.script, "a") as f:
        f.write(f"0 pointer {round(point[0])} {round(point[1])}\n0 time step 1\n")
    run.lines += 2
    run.step(f"0 wait tick {tick + 1}", WAIT)
    run.step("0 time step 1")
    run.step(f"0 wait tick {tick + 2}", WAIT)
    run.step("0 logpos")
    return tick + 2


def highlights(log):
    """The core's hovered entities as the script's logpos lines report them."""
    return [line.split("script: highlighted ", 1)[1] for line in log.splitlines() if "script: highlighted " in line]


def box_round(point, scale, size=SIZE):
    """The window box round a monster seen at `point`, `scale` times the box at the look's camera in SIZE."""
    return (max(0, round(point[0] - 90 * scale)), max(0, round(point[1] - 50 * scale)),
            min(size[0], round(point[0] + 90 * scale)), min(size[1], round(point[1] + 50 * scale)))


def check_rim_width(name, ring):
    widths = rim_widths(ring)
    width = statistics.median(widths) if widths else 0
    print(f"{name}: {len(ring)} rim pixels, {len(widths)} widths measured, median {width}")
    if len(widths) < 10 or abs(width - RIM_PIXELS) > 1:
        raise AssertionError(f"{name}: the rim is {width} pixels wide, not {RIM_PIXELS}: {widths}")


def zoom_in(run, folder, capture):
    """The camera zoomed in to the view height ZOOMED_VIEW_HEIGHT from the look's camera of `capture`. The rig
    eases to the new distance over a few frames, so frames are taken until two in a row are seen from the
    same eye at the zoomed distance; the last one's name (without ".png"), its capture and that distance."""
    run.step(f"0 look camera.view_height={ZOOMED_VIEW_HEIGHT}")
    zoomed = 0.5 * ZOOMED_VIEW_HEIGHT / math.tan(math.radians(capture["look"]["camera"]["fov"]) / 2)
    eye = None
    for shot in range(60):
        run.step(f"0 screenshot zoom{shot}.png")
        run.wait_file(f"zoom{shot}.capture.json", WAIT)
        camera = load(folder, f"zoom{shot}.capture.json")["camera"]
        if abs(camera["distance"] - zoomed) < 1e-3 * zoomed and eye == camera["eye"]:
            return f"zoom{shot}", load(folder, f"zoom{shot}.capture.json"), zoomed
        eye = camera["eye"]
    run.fail(f"the camera did not settle at distance {zoomed}: {camera}")


def outline_run(host, game_writer):
    with tempfile.TemporaryDirectory() as tmp:
        data, folder = os.path.join(tmp, "vhorak"), os.path.join(tmp, "run")
        subprocess.run([game_writer, data, "1"], check=True)
        run, state, capture, monster = start_outline_run(host, data, folder)
        x, y, z = monster["position"]
        px, py = project(capture["camera"], capture["look"]["camera"]["fov"], [x, y + 0.6, z], SIZE)
        tick = OUTLINE_FREEZE
        tick = hover(run, tick, (px, py))
        run.step("0.3 screenshot hovered.png")
        run.wait_file("hovered.capture.json", WAIT)
        tick = hover(run, tick, POINTER_AWAY)
        run.step("0.3 screenshot away.png")
        run.wait_file("away.capture.json", WAIT)

        # The camera zoomed in, the pointer still away.
        zoom_stem, near_capture, zoomed = zoom_in(run, folder, capture)
        near = project(near_capture["camera"], near_capture["look"]["camera"]["fov"], [x, y + 0.6, z], SIZE)
        tick = hover(run, tick, near)
        run.step("0.3 screenshot hovered_near.png")
        run.wait_file("hovered_near.capture.json", WAIT)
        log = run.end()

        ident = f'"{monster["id"]:#x}"'
        highlighted = highlights(log)
        print(f"monster {monster['id']:#x} at {monster['position']} seen at ({px:.0f}, {py:.0f}), zoomed in at "
              f"({near[0]:.0f}, {near[1]:.0f}); {highlighted}")
        if (len(highlighted) != 3 or not highlighted[0].startswith(f"[{ident}]") or
                not highlighted[1].startswith("[]") or not highlighted[2].startswith(f"[{ident}]")):
            raise AssertionError(f"the core's hover: {highlighted}, not the monster, nothing and the monster again"
                                 f"\n{log[-4000:]}")
        if load(folder, "hovered_near.capture.json")["camera"]["eye"] != near_capture["camera"]["eye"]:
            raise AssertionError("the zoomed camera moved between the frames with the pointer away and on the monster")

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
        near_away = set(outline_pixels(pixels(os.path.join(folder, f"{zoom_stem}.png")), near_box, MONSTER_OUTLINE))
        near_rim = set(outline_pixels(pixels(os.path.join(folder, "hovered_near.png")), near_box,
                                      MONSTER_OUTLINE)) - near_away
        if len(near_rim) < 40 * scale:
            raise AssertionError("the hovered monster shows no rim with the camera zoomed in")
        for name, ring in (("the look's camera", rim), ("zoomed in", near_rim)):
            check_rim_width(name, ring)
        second_size_run(host, data, os.path.join(tmp, "second"))


def second_size_run(host, data, folder):
    """A second start with a window half as large again each way: the monster is half as large again on the
    screen, the rim keeps the option's width in window pixels."""
    run, _, capture, monster = start_outline_run(host, data, folder, SECOND_SIZE)
    x, y, z = monster["position"]
    point = project(capture["camera"], capture["look"]["camera"]["fov"], [x, y + 0.6, z], SECOND_SIZE)
    hover(run, OUTLINE_FREEZE, point)
    run.step("0.3 screenshot hovered.png")
    run.wait_file("hovered.capture.json", WAIT)
    log = run.end()
    highlighted = highlights(log)
    if len(highlighted) != 1 or not highlighted[0].startswith(f'["{monster["id"]:#x}"]'):
        raise AssertionError(f"the core's hover in the {SECOND_SIZE} window: {highlighted}\n{log[-4000:]}")
    scale = SECOND_SIZE[1] / SIZE[1]
    box = box_round(point, scale, SECOND_SIZE)
    plain, hovered = (set(outline_pixels(pixels(os.path.join(folder, f"{n}.png"), SECOND_SIZE), box,
                                         MONSTER_OUTLINE)) for n in ("plain", "hovered"))
    rim = hovered - plain
    print(f"{SECOND_SIZE[0]}x{SECOND_SIZE[1]}: monster {monster['id']:#x} seen at ({point[0]:.0f}, {point[1]:.0f}); "
          f"outline-coloured pixels in {box}: plain {len(plain)}, hovered {len(hovered)}")
    if len(rim) < 40 * scale or len(plain) > len(rim) // 4:
        raise AssertionError(f"the hovered monster shows no rim of its own in the {SECOND_SIZE} window")
    check_rim_width(f"the {SECOND_SIZE[0]}x{SECOND_SIZE[1]} window", rim)


# The core's monster animations, each given the walker's "walk" clip (the hip and knee bend it sideways): a
# standing monster plays it on its own clock, so that frames apart show it in different poses.
MONSTER_ANIMATIONS = ("stand", "walk", "attack", "hit", "death", "special")
# Frames taken, the pointer on the walker, until one shows another pose than the first, and the core's ticks
# between them (a fifth of the walk clip's second).
POSE_TRIES = 8
POSE_TICKS = 4


def model_pixels(frame, box, seed, rim):
    """The walker's pixels: those joined to the seed (a pixel of the walker's middle) through pixels of its
    colours (its base colour 0.8, 0.6, 0.4 lit and shaded down to black: red leading), not of the rim, within
    the box. A model that left its rim would join the floor beyond it."""
    x0, y0, x1, y1 = box

    def walker(x, y):
        r, g, b = frame[y][x]
        return (x, y) not in rim and r >= g and r >= b

    start = next(((x, y) for d in range(4) for x in range(seed[0] - d, seed[0] + d + 1)
                  for y in range(seed[1] - d, seed[1] + d + 1) if walker(x, y)), None)
    found, todo = set(), [start] if start else []
    while todo:
        x, y = todo.pop()
        if (x, y) in found or not (x0 <= x < x1 and y0 <= y < y1) or not walker(x, y):
            continue
        found.add((x, y))
        todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    return found


def near(points, cells, reach):
    """The points of `points` within `reach` pixels (each way) of a cell of `cells`."""
    return {(x, y) for x, y in points
            if any((x + dx, y + dy) in cells for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))}


def check_model_rim(name, rim, model):
    """The rim hugs the model: every rim pixel beside the model lies within the rim's width (and two) of it,
    and the model's outermost pixel on either side of its rows has a rim pixel right beside it, outside."""
    check_rim_width(name, rim)
    # The rim's width, and a pixel of the model's edge that the antialiasing darkens to a colour of neither.
    reach = math.ceil(RIM_PIXELS) + 2
    rows = sorted({y for _, y in model})
    # The rows of the model's sides: above them the rim also covers the inside of the walker's open top.
    side = {(x, y) for x, y in rim if rows[0] <= y <= rows[-1]} if rows else set()
    loose = side - near(side, model, reach)
    sides, hugged = 0, 0
    for y in rows:
        xs = [x for x, v in model if v == y]
        for x, step in ((min(xs), -1), (max(xs), 1)):
            sides += 1
            hugged += any((x + step * k, y) in rim for k in (1, 2))
    print(f"{name}: {len(model)} model pixels in {len(rows)} rows, {len(loose)} rim pixels away from the model, "
          f"{hugged} of {sides} row ends with the rim beside them")
    if len(model) < 200:
        raise AssertionError(f"{name}: the converted model hardly shows ({len(model)} pixels)")
    if len(loose) > 0.03 * len(side):
        raise AssertionError(f"{name}: rim pixels away from the posed model: {sorted(loose)[:20]}")
    if hugged < 0.85 * sides:
        raise AssertionError(f"{name}: the rim leaves the posed model's sides: {hugged} of {sides} row ends")


def write_converted_walkers(env_writer, v2a, walking):
    """A converted-model folder of the mapping (every monster the skinned walker) and the walker alone,
    without the converted environment, whose cathedral lavapipe draws too slowly for the core to keep its
    pace; walking: every game animation plays the walker's walk clip."""
    written = v2a + ".written"
    subprocess.run([env_writer, written, "crowd"], check=True)
    os.mkdir(v2a)
    mapping = load(written, "mapping.resolved.json")
    if walking:
        for entry in mapping["entries"]:
            entry["clips"] = {a: "walk" for a in MONSTER_ANIMATIONS}
    with open(os.path.join(v2a, "mapping.resolved.json"), "w") as f:
        json.dump(mapping, f)
    shutil.copytree(os.path.join(written, "models"), os.path.join(v2a, "models"))


def model_outline_run(host, game_writer, env_writer):
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a, folder = (os.path.join(tmp, n) for n in ("vhorak", "v2a", "run"))
        subprocess.run([game_writer, data, "1"], check=True)
        write_converted_walkers(env_writer, v2a, walking=True)
        run, _, capture, monster = start_outline_run(host, data, folder, extra=("--v2a-dir", v2a))
        x, y, z = monster["position"]
        # The walker is a column three units tall: the pointer on its middle.
        point = project(capture["camera"], capture["look"]["camera"]["fov"], [x, y + 1.5, z], SIZE)
        tick = hover(run, OUTLINE_FREEZE, point)
        box = box_round(point, 1.2)
        plain = set(outline_pixels(pixels(os.path.join(folder, "plain.png")), box, MONSTER_OUTLINE))
        poses, eyes = [], []
        for shot in range(POSE_TRIES):
            if shot:  # the clip stands still while the core is held: a few ticks of play between the frames
                run.step(f"0 time step {POSE_TICKS}")
                tick += POSE_TICKS
                run.step(f"0 wait tick {tick}", WAIT)
            run.step(f"0.3 screenshot pose{shot}.png")
            run.wait_file(f"pose{shot}.capture.json", WAIT)
            frame = pixels(os.path.join(folder, f"pose{shot}.png"))
            rim = set(outline_pixels(frame, box, MONSTER_OUTLINE)) - plain
            pose = (rim, model_pixels(frame, box, (round(point[0]), round(point[1])), rim))
            if not poses or len(pose[1] ^ poses[0][1]) >= 40:
                poses.append(pose)
                eyes.append(load(folder, f"pose{shot}.capture.json")["camera"]["eye"])
            if len(poses) == 2:
                break
        run.step("0 logpos")
        # The camera zoomed in with the pointer away, then the pointer on the walker's middle again.
        tick = hover(run, tick, POINTER_AWAY)
        zoom_stem, near_capture, zoomed = zoom_in(run, folder, capture)
        near_point = project(near_capture["camera"], near_capture["look"]["camera"]["fov"], [x, y + 1.5, z], SIZE)
        tick = hover(run, tick, near_point)
        run.step("0.3 screenshot hovered_near.png")
        run.wait_file("hovered_near.capture.json", WAIT)
        log = run.end()
        keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
        if keep:
            for n in os.listdir(folder):
                if n.endswith(".png"):
                    shutil.copy(os.path.join(folder, n), os.path.join(keep, "model_outline_" + n))
        highlighted = highlights(log)
        ident = f'"{monster["id"]:#x}"'
        print(f"monster {monster['id']:#x} at {monster['position']} seen at ({point[0]:.0f}, {point[1]:.0f}); "
              f"{highlighted}; {len(poses)} poses in {shot + 1} frames")
        if "V2A models: 256 entries" not in log:
            raise AssertionError(f"the host did not take the converted models\n{log[-4000:]}")
        if (len(highlighted) != 4 or not all(highlighted[i].startswith(f"[{ident}]") for i in (0, 1, 3)) or
                not highlighted[2].startswith("[]")):
            raise AssertionError(f"the core's hover: {highlighted}, not the monster twice, nothing and the monster"
                                 f"\n{log[-4000:]}")
        if len(poses) < 2:
            raise AssertionError(f"the walker showed one pose in {POSE_TRIES} frames")
        if eyes[0] != eyes[1]:
            raise AssertionError(f"the camera moved between the two poses' frames: {eyes}")
        for n, (rim, model) in enumerate(poses):
            check_model_rim(f"pose {n}", rim, model)
        if len(poses[0][0] ^ poses[1][0]) < 20:
            raise AssertionError("the rim did not change with the pose")
        if load(folder, "hovered_near.capture.json")["camera"]["eye"] != near_capture["camera"]["eye"]:
            raise AssertionError("the zoomed camera moved between the frames with the pointer away and on the walker")
        near_box = box_round(near_point, capture["camera"]["distance"] / zoomed)
        near_away = set(outline_pixels(pixels(os.path.join(folder, f"{zoom_stem}.png")), near_box, MONSTER_OUTLINE))
        frame = pixels(os.path.join(folder, "hovered_near.png"))
        near_rim = set(outline_pixels(frame, near_box, MONSTER_OUTLINE)) - near_away
        check_model_rim("zoomed in", near_rim,
                        model_pixels(frame, near_box, (round(near_point[0]), round(near_point[1])), near_rim))


def main():
    mode = sys.argv[1]
    args = [os.path.abspath(a) for a in sys.argv[2:]]
    if mode == "portal":
        portal_run(*args)
    elif mode == "outline":
        outline_run(*args)
    elif mode == "model":
        model_outline_run(*args)
    else:
        raise SystemExit(f"unknown mode {mode}")
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
