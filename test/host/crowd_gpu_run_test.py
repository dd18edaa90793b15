#!/usr/bin/env python3
"""The GPU crowd taking over a Survivors hunt of the real core, offscreen on lavapipe with the validation layers.

  crowd_gpu_run_test.py models|billboards|stress HOST WRITER ENV_WRITER
      every monster type has the fixture's converted walker as its model, its clips mapped by name (a crowd
      key needs a named clip; standing has none, so that nothing runs on the clock while the core is paused),
      the GPU crowd is on with its diagnostics and a sprite limit of 5. As in the model budget's run, the
      hunt's spawns gather round the hero in the classic view until 40 monsters are near it, 28 or more of
      them counted by the budget (see CROWD_COUNTED); in the 3D view the core is paused on them.
      models (point lights cast their shadows, as in every run): with "budget off" every counted monster shows
      its model; once the state report shows all of them
      but the standing ones handed to the crowd and the frame stands still, a screenshot, then "crowd off" and
      a screenshot of the same tick with every monster on its own engine skinned model again: the two differ
      only inside the crowd monsters' screen boxes, and there by LEVELS at most (see STRICT_LEVELS), by a few
      levels elsewhere.
      billboards: the core runs on until a crowd of 40 has the budget at its 20 models and pauses there, the
      counted monsters beyond them shown as billboards; the crowd takes over exactly the 5 nearest moving ones
      (by distance from the hero, ties by id) besides the moving models. Against the "crowd off" frame of the
      same tick each of the 5 boxes changes, unless the interface panel covers the monster, and over every
      other living billboard's box, beyond the crowd monsters' boxes, a pixel changes only as a shadow that
      comes or goes changes it (see sprite_faults).
      stress: SKARVENDEL_MODEL_STRESS_GPU=1 in place of the crowd's switch, the hunt played on game ticks along
      a route to the tick where STRESS_WALKING monsters walk in the hero's view (see STRESS_WALKING), turned to
      the 3D view shortly before it; with "budget off" every one in view shows its model, and once the crowd
      has taken the moving ones over (as in models), against the "crowd off" frame of the same tick every
      pixel above the interface panel differs by LEVELS or less.
      The log shows the crowd's summary counting the actors and no validation message.

Every step waits on the host's acknowledgement or its state report; waits are bounded in count and time.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crowd_budget_run_test import (  # noqa: E402
    DEAD, HIDDEN, PLACED_3D, TARGET, VIEW_TICKS, WINDOW, box_around, box_targets, counted, grown, inside,
    monsters, pause_on_crowd, pause_on_crowd_in_3d, project_all, screen_boxes, settled_shot, unit_of)
from frontend_run_test import MAIN_MENU, Host, mirrored, start_hunt  # noqa: E402
from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment  # noqa: E402
from survivors_draft_run_test import HUNT_SEED, draft, enter_run  # noqa: E402

CROWD = 40
# The least of them the budget counts (in the hero's view). The hunt's monsters gather to about 58 round the
# hero near tick 2,500, 34 or 35 of them in its view at best (seen; the rest stand outside its light), so 28
# or more of 40 stay in view for over a hundred ticks there, time for the run to pause on them.
CROWD_COUNTED = 28
SPRITE_LIMIT = 5
# The most a pixel's red, green or blue may change when a monster moves between its model and the crowd.
LEVELS = 2
# The crowd's parts draw the models' silhouette twins and rim passes, and while the crowd is on the
# models' clips show the bake's frames, the nearest to their phase, which the crowd draws as they are: the
# hunt's walkers, standing at any phase of their walk, look the same on the crowd as on their models
# (before, the crowd's blend of two frames parted from the clip's own curves by a third of a pixel here,
# and 180 to 225 silhouette pixels differed by more than LEVELS).
STRICT_LEVELS = True
# Away from the monsters the screen-space passes round them shift a few pixels by a few levels (6 at most
# seen); a jump of a monster is far beyond this.
AROUND_LEVELS = 8
# Every run casts the point light shadows the look has. The hero's own light hangs among the monsters, no
# higher than the walker's top, so each monster's shadow is a streak from its foot to the window's edge, far
# outside its box, drawn from the light's cube faces: while the crowd's parts had their meshes' bind-pose
# boxes a face culled a part whose limb reached into it, and 3 of 5 runs saw strips of streaks lit under the
# crowd and in shadow under the models (2 pixels wide and 12 long, by up to 107 levels); with the bake's
# boxes no run has seen a shadow part from the models' (18 runs).
# A silhouette's or a shadow's edge may still cross a pixel's centre on one side and not on the other, the
# two skinnings rounding apart: a group of EDGE_RUN or fewer pixels beyond LEVELS, touching one another and
# no other such pixel, each of whose colour in each frame is that of one of its 8 neighbours in the other,
# give or take a quarter of its difference (or LEVELS), is an edge flip, not a fault: the edge moved by
# less than a pixel (one pixel of 90 levels among 23 monsters, and two in a column by 18 along an edge
# nearly upright, seen). So is such a pixel that differs by AROUND_LEVELS or less (one by 3 levels, seen):
# the two skinnings' last bits rounded to either side of a level. A pose that parts further moves a whole
# run of pixels along its edges.
EDGE_RUN = 4
# Under multisampling an edge that moves by less than half a pixel changes the blend of the colours on its two
# sides in every pixel along it, so a run of any length takes in-between colours: a pixel whose colour in
# each frame lies within the range of the other frame's colours around it (give or take a quarter of its
# difference, or LEVELS; or that differs by AROUND_LEVELS or less), by less than half that range's
# contrast, is such an edge shift. An edge moved by a pixel or more takes the other side's
# whole colour (a difference near the full contrast), and a shading fault inside a part lies outside the
# narrow range of its neighbours: both stay faults.
# The default look draws one sample a pixel and then blends its edges (SMAA) and sharpens it, which spreads
# one pixel whose centre an edge crossed on one side and not on the other over the pixels round it, the
# sharpening pushing its neighbours the other way and past the colours round them (a cross of 7 pixels by
# up to 60 levels round one such pixel, seen in three runs). A group of pixels beyond LEVELS that fits
# in a square of SPREAD_SIDE pixels, whose largest difference is no more than the contrast round that pixel
# in each frame (an edge runs through it), is such a spread flip. A part posed or shaded apart moves far
# more pixels along its edges or across its faces.
SPREAD_SIDE = 5
STAND = 0
WALK = 1
DEATH = 4
# The stress run: at its peak the least monsters walking in the hero's view, all on the crowd, and the share
# of the pixels above the interface panel that must stay within LEVELS of the frame with every monster on its
# own model. The view is the hero's light (a monster outside it is hidden), and what crowds that light stands
# queued behind the monsters next to the hero or strikes it: a standing hero sees 20 to 45 walkers, one kiting
# by the wall clock at most 55. So the run plays its hunt on game ticks: the core stops on the route's first
# tick and is stepped STRESS_STOP ticks at a time (one at a time from STRESS_FINE); at each stop the pad's
# left stick is set from the route and an open draft's first card is taken. Stopped on the same ticks with the
# same input the hunt is the same in every run, however loaded the machine. The hero stands until
# STRESS_START, walks a square loop whose sides turn every STRESS_SIDE ticks from tick 1 (right, down, left,
# up) up to the first of STRESS_TURNS, then takes those turns (tick, stick x, stick y), found among some
# hundreds of played routes: the first ring of 16 closes in on the pack the loop gathered, and at STRESS_PEAK
# STRESS_WALKING monsters walk in its view. The window's 480 by 270 spawns the ring, just outside the core's
# screen, at its least distance, 8 tiles; larger interfaces bring it from farther, with fewer walkers.
STRESS_WALKING = 64
STRESS_SHARE = 1.0
# The route was found on the hunt of a first level of seed 0 and the hunt seed of game seed 25: as with
# HUNT_SEED, this seed makes the first level's seed 0 and keeps that hunt seed.
STRESS_SEED = "094ba290cf660985cd805b18d419fd6d"
STRESS_START = 11
STRESS_STOP = 10
STRESS_FINE = 2540
STRESS_SIDE = 40
STRESS_TURNS = [(2420, -1, 0), (2432, 0, -1), (2468, 0, 1), (2479, 1, 1), (2486, 0, -1), (2527, -1, 0), (2536, -1, 1),
                (2549, 0, 1), (2580, 1, 1), (2583, -1, 0), (2603, -1, -1), (2614, 0, -1), (2624, 1, -1), (2650, -1, -1)]
STRESS_PEAK = 2660
# The core's control panel covers the bottom 128 rows of its interface, here the whole window, and two of its
# parts reach 13 rows higher.
PANEL_ROWS = 128
PANEL_RAISED = 13
# A shadow that comes or goes moves a pixel's red, green and blue the same way, by the shadowing light's
# share there (up to 68 levels seen near the light); the fixture's billboards are saturated flat colours
# that differ from the ground the other way in at least one channel, so one that vanishes or changes moves
# its pixels' channels apart.
SHADOW_LEVELS = 96
# A few pixels on the edges of the level's walls flip between the surfaces they part, the screen-space
# passes round the crowd's monsters tipping them; a billboard covers tens of pixels or more.
STRAY_PIXELS = 8


def crowd_ids(state):
    return set((state.get("gpu_crowd") or {}).get("active", []))


def difference(a, b):
    """Each window pixel's largest red, green or blue difference between two decoded screenshots, by (x, y)."""
    width, height, channels, rows_a = a
    rows_b = b[3]
    out = {}
    for y in range(height):
        ra, rb = rows_a[y], rows_b[y]
        for x in range(width):
            i = x * channels
            d = max(abs(ra[i + k] - rb[i + k]) for k in range(3))
            if d:
                out[(x, y)] = d
    return out


def edge_flips(a, b, changed):
    """The pixels of `changed` (difference(a, b)) beyond LEVELS that are edge flips (see above): in groups of
    EDGE_RUN or fewer, each within AROUND_LEVELS or with each frame's colour one of the other's at a
    neighbouring pixel; edges moved by less than half a pixel (partial_edge); and one flipped pixel spread by
    the look's screen passes (spread_flip)."""
    width, height, channels = a[0], a[1], a[2]
    near = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if dx or dy]

    def colour(image, x, y):
        return image[3][y][x * channels:x * channels + 3]

    def beside(image, x, y, wanted, tolerance):
        return any(max(abs(p - q) for p, q in zip(colour(image, x + dx, y + dy), wanted)) <= tolerance
                   for dx, dy in near if 0 <= x + dx < width and 0 <= y + dy < height)

    def flipped(x, y, d):
        tolerance = max(LEVELS, d // 4)
        return d <= AROUND_LEVELS or (beside(b, x, y, colour(a, x, y), tolerance)
                                      and beside(a, x, y, colour(b, x, y), tolerance))

    beyond = {p for p, d in changed.items() if d > LEVELS}
    flips = set()
    for group in pixel_groups(beyond):
        if len(group) <= EDGE_RUN and all(flipped(x, y, changed[(x, y)]) for x, y in group):
            flips.update(group)
    flips.update(p for p in beyond - flips if partial_edge(a, b, *p, changed[p]))
    for group in pixel_groups(beyond):
        if not flips.issuperset(group):
            flips.update(spread_flip(a, b, changed, group))
    return flips


def pixel_groups(pixels):
    """The groups of `pixels` that touch one another (8 neighbours), each a list."""
    near = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if dx or dy]
    groups, seen = [], set()
    for start in pixels:
        if start in seen:
            continue
        group, todo = [], [start]
        seen.add(start)
        while todo:
            x, y = todo.pop()
            group.append((x, y))
            for dx, dy in near:
                q = (x + dx, y + dy)
                if q in pixels and q not in seen:
                    seen.add(q)
                    todo.append(q)
        groups.append(group)
    return groups


def spread_flip(a, b, changed, group):
    """The pixels of a group beyond LEVELS when they are one flipped pixel spread by the look's edge blending
    and sharpening (see SPREAD_SIDE), else none."""
    xs, ys = [x for x, _ in group], [y for _, y in group]
    if max(xs) - min(xs) >= SPREAD_SIDE or max(ys) - min(ys) >= SPREAD_SIDE:
        return []
    x, y = max(group, key=lambda p: changed[p])

    def contrast(image):
        lo, hi = around(image, x, y)
        return max(h - l for l, h in zip(lo, hi))

    return group if changed[(x, y)] <= min(contrast(a), contrast(b)) else []


def around(image, x, y):
    """The least and the greatest red, green and blue of the 3 by 3 pixels round (x, y) in a decoded screenshot."""
    width, height, channels = image[0], image[1], image[2]
    lo, hi = [255] * 3, [0] * 3
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            if 0 <= x + dx < width and 0 <= y + dy < height:
                c = image[3][y + dy][(x + dx) * channels:(x + dx) * channels + 3]
                lo = [min(p, q) for p, q in zip(lo, c)]
                hi = [max(p, q) for p, q in zip(hi, c)]
    return lo, hi


def partial_edge(a, b, x, y, d):
    """Whether a pixel differing by `d` is an edge moved by less than half a pixel (see above)."""
    channels = a[2]
    tolerance = max(LEVELS, d // 4)

    def within(image, other):
        lo, hi = around(other, x, y)
        c = image[3][y][x * channels:x * channels + 3]
        contrast = max(h - l for l, h in zip(lo, hi))
        blended = d <= AROUND_LEVELS or all(l - tolerance <= v <= h + tolerance for v, l, h in zip(c, lo, hi))
        return blended and 2 * d < contrast

    return within(a, b) and within(b, a)


def parted_pixels(a, b, changed, pixels):
    """What the shots showed at each of `pixels` (beyond LEVELS, not edge flips) between the crowd's frame `a`
    and the models' `b`: the group of pixels beyond LEVELS it lies in (its size and extent), its difference,
    its colour in each frame and the range of each frame's 3 by 3 round it, so that a failure's log tells an
    edge moved by part of a pixel from a pose apart without the shots."""
    beyond = {p for p, d in changed.items() if d > LEVELS}
    group_of = {p: g for g in pixel_groups(beyond) for p in g}
    channels = a[2]
    lines = []
    for x, y in pixels:
        g = group_of.get((x, y), [(x, y)])
        xs, ys = [p[0] for p in g], [p[1] for p in g]
        frames = [f"{name} {list(image[3][y][x * channels:x * channels + 3])} in {around(image, x, y)}"
                  for name, image in (("crowd", a), ("models", b))]
        lines.append(f"({x}, {y}) by {changed[(x, y)]}, in a group of {len(g)} (x {min(xs)}-{max(xs)}, y "
                     f"{min(ys)}-{max(ys)}): {'; '.join(frames)}")
    return lines


def nearest_sprites(state, limit):
    """The monsters the crowd's sprite path takes: those drawn as billboards (neither hidden, placed in 3D nor
    kept as models by the budget) with a clip (not standing), nearest the hero first by squared distance, ties by
    the lower id."""
    hero = state["player"]["position"]
    detailed = set(state["model_budget"]["detailed"])
    sprites = [m for m in state["monsters"]
               if m["id"] not in detailed and not m["flags"] & (HIDDEN | PLACED_3D) and m["anim"] != STAND]

    def key(m):
        return (sum((p - h) ** 2 for p, h in zip(m["position"], hero)), m["id"])

    return sorted(sprites, key=key)[:limit]


def summaries(log):
    """The actors each of the crowd's diagnostics summaries in the host's log counts, in order."""
    return [int(line.split("active_actors=")[1].split()[0]) for line in log.splitlines()
            if "GPU crowd gameplay: active_actors=" in line]


def crowd_on_and_off(host, prefix, tick, taken, exact):
    """"crowd on" until the report shows the `taken` ids handed to the crowd (exactly those, or at least those)
    and the frame stands still, and until a diagnostics summary counts the actors (it comes every 2 s, and
    without shadows the paused frames may all be drawn sooner), then "crowd off" until none is; the crowd-on
    report and both screenshots."""
    before = len(summaries(host.log()))
    host.step("0 crowd on")
    seen = []

    def on(s):
        ids = crowd_ids(s)
        if not seen or seen[-1] != ids:
            seen.append(ids)
            print(f"{prefix}: {len(ids)} on the crowd, missing {sorted(taken - ids)}, beyond {sorted(ids - taken)}")
        return (s["game_tick"] == tick and (ids == taken if exact else ids >= taken)
                and not s["gpu_crowd"]["switched_off"])

    on_state, on_image, on_name = settled_shot(host, f"{prefix}_on", on)
    actors = len(crowd_ids(on_state))
    host.state_until(lambda s: max(summaries(host.log())[before:], default=0) >= actors,
                     f"a crowd summary counting its {actors} actors")
    host.step("0 crowd off")

    def off(s):
        return s["game_tick"] == tick and not crowd_ids(s) and s["gpu_crowd"]["switched_off"]

    _, off_image, off_name = settled_shot(host, f"{prefix}_off", off)
    keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
    if keep:
        for name, target in ((on_name, "on.png"), (off_name, "off.png")):
            shutil.copy(os.path.join(host.folder, name), os.path.join(keep, f"crowd_gpu_{prefix}_{target}"))
    return on_state, on_image, off_image


def keep_report(state, boxes_by_id, prefix, **more):
    """With SKARVENDEL_TEST_KEEP_SHOTS set, the crowd-on report and the monsters' boxes go beside the shots."""
    keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
    if keep:
        with open(os.path.join(keep, f"crowd_gpu_{prefix}.json"), "w") as f:
            json.dump({"state": state, "boxes": {str(k): v for k, v in boxes_by_id.items()}, **more}, f)


def models_then_crowd(host, paused, prefix, size):
    """"budget off", so that every counted monster shows its model (at least `size` of them), then the crowd on
    and off (crowd_on_and_off) over the moving ones; the crowd-on report and both screenshots."""
    host.step("0 budget off")
    tick = paused["game_tick"]
    state = host.state_until(lambda s: s["model_budget"]["switched_off"] and not s["model_budget"]["on"],
                             "the budget off")
    shown = counted(state)
    if len(shown) < size:
        host.fail(f"only {len(shown)} monsters counted at the pause, fewer than {size}")
    # A standing monster's model plays no clip (the mapping has none), so the crowd leaves it alone.
    taken = {m["id"] for m in shown if m["anim"] != STAND}
    # Dying monsters may go to the crowd as well; their pixels count as the monsters' too.
    return crowd_on_and_off(host, prefix, tick, taken, exact=False)


def check_models(host, paused, boxes_by_id):
    """Every counted monster on its model, then on the crowd: no visible jump over the monsters' pixels."""
    on_state, on_image, off_image = models_then_crowd(host, paused, "models", CROWD_COUNTED)
    on_crowd = crowd_ids(on_state)
    boxes_by_id.update(screen_boxes(host, [m for m in on_state["monsters"] if m["id"] in on_crowd]))
    boxes = [grown(boxes_by_id[i]) for i in on_crowd if boxes_by_id.get(i)]
    keep_report(on_state, boxes_by_id, "models")
    changed = difference(on_image, off_image)
    flips = edge_flips(on_image, off_image, changed)
    over = {p: d for p, d in changed.items() if inside(boxes, *p)}
    worst = max((d for p, d in over.items() if p not in flips), default=0)
    beyond = sorted(p for p, d in changed.items() if p not in over and d > AROUND_LEVELS and p not in flips)
    print(f"models: {len(on_crowd)} monsters on the crowd, {len(changed)} pixels differ, {len(over)} over the "
          f"monsters, {sum(d > LEVELS for d in over.values())} by more than {LEVELS}; at most {worst} levels there "
          f"beside {len(flips)} edge flips {sorted(flips)[:20]}")
    if beyond:
        host.fail(f"{len(beyond)} pixels outside the crowd's monsters differ by more than {AROUND_LEVELS} levels, "
                  f"the first {beyond[:20]}")
    if STRICT_LEVELS and worst > LEVELS:
        bad = sorted(p for p, d in over.items() if d > LEVELS and p not in flips)[:20]
        # The monsters whose boxes hold those pixels, with the clip state each was drawn in.
        owners = [m for m in on_state["monsters"] if boxes_by_id.get(m["id"])
                  and any(inside([grown(boxes_by_id[m["id"]])], *p) for p in bad)]
        host.fail(f"the crowd's monsters differ from their models by {worst} levels, the first pixels {bad}, in the "
                  f"boxes of {owners}; the crowd's actors: {on_state['gpu_crowd']}; the pixels:\n"
                  + "\n".join(parted_pixels(on_image, off_image, changed, bad)))
    return len(on_crowd)


def walking(state):
    return [m for m in counted(state) if m["anim"] == WALK]


def stress_stick(tick):
    """The route's stick at `tick`."""
    if tick < STRESS_TURNS[0][0]:
        return ((1, 0), (0, 1), (-1, 0), (0, -1))[(tick - 1) // STRESS_SIDE % 4]
    return next((x, y) for t, x, y in reversed(STRESS_TURNS) if t <= tick)


def stress_route_changes(tick):
    """The first tick after `tick` at which the route's stick changes; none after its last turn."""
    loop = (tick - 1) // STRESS_SIDE * STRESS_SIDE + 1 + STRESS_SIDE
    if loop < STRESS_TURNS[0][0]:
        return loop
    return next((t for t, _, _ in STRESS_TURNS if t > tick), None)


def take_draft(host, state, taken):
    """Takes an open draft's first card by its key, once per draft (`taken` holds the drafts' revisions)."""
    d = draft(state)
    if d.get("active") and len(d.get("cards", [])) == 3 and not d.get("waiting") and d.get("revision") not in taken:
        host.step("0.3 key Digit1")
        taken.add(d.get("revision"))


def play_stress_hunt(host):
    """Plays the stress run's route on game ticks from its first tick to STRESS_PEAK, turning to the 3D
    view VIEW_TICKS before it; the report at the peak."""
    # The stop at the route's first tick was armed in the frame the hunt's level came (see check_run).
    host.step(f"0 wait tick {STRESS_START}")
    state = host.state()
    taken = set()
    stick = None
    while True:
        tick = state["game_tick"]
        if (state.get("survivors_hunt") or {}).get("run_over"):
            host.fail(f"the hunt ended at tick {tick}")
        take_draft(host, state, taken)
        if tick >= STRESS_PEAK:
            break
        want = stress_stick(tick)
        if want != stick:
            stick = want
            host.step(f"0 pad stick left {stick[0]} {stick[1]}")
        if tick == STRESS_PEAK - VIEW_TICKS:
            host.step("0 mode 3d")
        stop = 1 if tick >= STRESS_FINE else STRESS_STOP
        change = stress_route_changes(tick)
        ahead = [t for t in (tick + stop, change, STRESS_PEAK - VIEW_TICKS, STRESS_PEAK)
                 if t is not None and t > tick]
        to = min(ahead)
        host.step(f"0 time step {to - tick}")
        host.step(f"0 wait tick {to}")
        state = host.state()
    return state


def check_stress(host, paused):
    """The stress switch's crowd: every moving monster in view (STRESS_WALKING or more of them walking) on the
    crowd against the same tick with each on its own engine skinned model: at least STRESS_SHARE of the pixels
    above the interface panel differ by LEVELS or less."""
    on_state, on_image, off_image = models_then_crowd(host, paused, "stress", STRESS_WALKING)
    on_crowd = crowd_ids(on_state)
    walkers = [m["id"] for m in walking(on_state) if m["id"] in on_crowd]
    if len(walkers) < STRESS_WALKING:
        host.fail(f"only {len(walkers)} walking monsters on the crowd, fewer than {STRESS_WALKING}")
    # The share counts the window's rows above the interface panel, where the world shows.
    top = on_image[1] - PANEL_ROWS
    changed = {p: d for p, d in difference(on_image, off_image).items() if p[1] < top}
    flips = edge_flips(on_image, off_image, changed)
    pixels = on_image[0] * top
    over = sorted(p for p, d in changed.items() if d > LEVELS and p not in flips)
    keep_report(on_state, {}, "stress")
    print(f"stress: {len(on_crowd)} monsters on the crowd, {len(walkers)} walking; above the panel {len(changed)} of "
          f"{pixels} pixels differ, {len(over)} by more than {LEVELS} levels (at most "
          f"{max(changed.values(), default=0)}) beside {len(flips)} edge flips {sorted(flips)[:20]}")
    if len(over) > (1 - STRESS_SHARE) * pixels:
        host.fail(f"{len(over)} of {pixels} pixels differ by more than {LEVELS} levels between the crowd and the "
                  f"models; the first {over[:20]}:\n"
                  + "\n".join(parted_pixels(on_image, off_image, changed, over[:20])))
    return len(on_crowd)


def foot_of(box):
    """The window point of a monster's foot: 0.8 units below the box's middle, 3 below its top."""
    unit = unit_of(box)
    return (box[0] + box[2]) / 2, box[1] + 6 + 3.8 * unit


def sprite_boxes(host, listed):
    """screen_boxes with each box's pixels per unit no fewer than the tiles' there: its unit, taken from the
    projected middle and the corner of the monster's tile, comes out small when the two lie close on the
    screen. All projected together."""
    targets = []
    for m in listed:
        x, _, z = m["position"]
        targets += box_targets(m) + [f"tile {int(x) + 1} {int(z)}", f"tile {int(x)} {int(z) + 1}"]
    seen = project_all(host, targets)
    out = {}
    for k, m in enumerate(listed):
        middle, *corners = seen[4 * k:4 * k + 4]
        box = box_around(middle, corners[0])
        corners = [c.get("point") for c in corners]
        if not box or not all(corners):
            out[m["id"]] = box
            continue
        across = max(max(abs(a - b) for a, b in zip(corners[0], c)) for c in corners[1:])
        if across <= unit_of(box):
            out[m["id"]] = box
            continue
        mx, my = (box[0] + box[2]) / 2, box[1] + 6 + 3 * unit_of(box)
        out[m["id"]] = (mx - 1.5 * across - 6, my - 3.0 * across - 6, mx + 1.5 * across + 6, my + 1.2 * across + 6)
    return out


def dying(monster):
    return bool(monster["flags"] & DEAD) or monster["anim"] == DEATH


def shadow_like(a, b):
    """Whether a pixel went from `b` to `a` as a shadow's coming or going moves it: red, green and blue the same
    way (give or take LEVELS, as the screen-space passes round the crowd's monsters shift pixels either way),
    by SHADOW_LEVELS at most."""
    moves = [x - y for x, y in zip(a, b)]
    return max(map(abs, moves)) <= SHADOW_LEVELS and (min(moves) >= -LEVELS or max(moves) <= LEVELS)


def sprite_faults(state, nearest, boxes_by_id, on_image, off_image):
    """What the crowd-on frame shows against the crowd-off frame of the same tick, with `nearest` (the
    monsters taken from their billboards) and the models on the crowd: the report's lines and the faults.

    Any pixel may change over a monster on the crowd (its box; a dying one's where it may lie on the
    ground, and as far round a taken-over one, whose walk bends the walker as far sideways). The shadows of the monsters newly drawn in 3D fall on the ground, and those their billboards
    cast go; with the light low at the side the billboards' shadows are long thin lines that may lie far
    from them. So over every other living billboard's box a pixel may change only as a shadow changes it
    (shadow_like), which a billboard that vanishes or changes does not, but for STRAY_PIXELS a box; the rest
    of the window is not checked. Each taken-over box must change, unless the interface panel covers the monster."""
    on_crowd = crowd_ids(state)
    taken = {m["id"] for m in nearest}
    by_id = {m["id"]: m for m in state["monsters"]}
    free = [boxes_by_id[i] for i in on_crowd if boxes_by_id.get(i)]
    for i in on_crowd:
        box = boxes_by_id.get(i)
        # Lying, a monster reaches 3 units from its foot; so does the walker bent in its walk (hip and knee
        # turned by up to 1.1 together), newly drawn where a taken-over billboard stood.
        if box and i in by_id and (dying(by_id[i]) or i in taken):
            (x, foot), unit = foot_of(box), unit_of(box)
            free.append((x - 3.5 * unit, foot - 3.0 * unit, x + 3.5 * unit, foot + 1.5 * unit))
    detailed = set(state["model_budget"]["detailed"])
    others = [m for m in state["monsters"]
              if m["id"] not in detailed | taken and not m["flags"] & (HIDDEN | PLACED_3D) and not dying(m)
              and boxes_by_id.get(m["id"])]
    still = [boxes_by_id[m["id"]] for m in others]
    changed = difference(on_image, off_image)
    channels = on_image[2]
    strays, shaded = [], 0
    for (x, y), d in changed.items():
        if inside(free, x, y) or not inside(still, x, y):
            continue
        i = x * channels
        if shadow_like(on_image[3][y][i:i + 3], off_image[3][y][i:i + 3]):
            shaded += 1
        else:
            strays.append((x, y))
    changed_others = [(m["id"], n) for m, box in zip(others, still)
                      if (n := sum(1 for p in strays if inside([box], *p))) > STRAY_PIXELS]
    # The other billboards whose boxes reach beyond the crowd monsters' boxes: those the check sees.
    panel_top = WINDOW[1] - PANEL_ROWS
    seen_others = [m["id"] for m, box in zip(others, still) if any(
        not inside(free, x, y) for y in range(max(0, int(box[1])), min(panel_top, int(box[3]) + 1))
        for x in range(max(0, int(box[0])), min(WINDOW[0], int(box[2]) + 1)))]
    lines = [f"sprites: {len(changed)} pixels differ; over the {len(others)} other billboards ({len(seen_others)} "
             f"reaching beyond the crowd's monsters) {shaded} as a shadow changes them, {len(strays)} otherwise"]
    faults = [f"other billboards changed, not as a shadow changes them (id, pixels): {changed_others}, the first "
              f"pixels {sorted(strays)[:20]}"] if changed_others else []
    if not seen_others:
        faults.append(f"no other billboard lies beyond the crowd's monsters: {[m['id'] for m in others]}")
    shown = 0
    for m in nearest:
        box = boxes_by_id[m["id"]]
        seen = sum(1 for (x, y), d in changed.items() if d > LEVELS and y < panel_top and inside([box], x, y))
        if seen:
            shown += 1
            lines.append(f"sprites: monster {m['id']} taken over, {seen} pixels of its box {box} changed")
        elif foot_of(box)[1] - 2.5 * unit_of(box) >= panel_top - PANEL_RAISED:  # its head half a unit above, or less
            lines.append(f"sprites: monster {m['id']} taken over stands under the interface panel, its box {box} "
                         f"not checked")
        else:
            faults.append(f"monster {m['id']} on the crowd looks the same as its billboard in {box}")
    if not shown:
        faults.append("no taken-over monster changed the frame")
    return lines, faults


def check_sprites(host):
    """The budget's billboards: the nearest SPRITE_LIMIT of them go to the crowd and change their boxes, the
    other billboards stay as they were (see sprite_faults)."""
    host.step("0 budget on")
    # Turned on again, the budget's limit climbs back to its target by 2 models a pass, and the entity pass
    # runs only on a new core frame: the core runs on until the report shows the crowd with the budget at its
    # full TARGET models, and pauses on such a frame.
    host.step("0 time pause")
    state = pause_on_crowd(host, CROWD, CROWD_COUNTED, lambda s: len(s["model_budget"]["detailed"]) == TARGET
                           and len(nearest_sprites(s, SPRITE_LIMIT)) == SPRITE_LIMIT)
    tick = state["game_tick"]
    print(f"tick {tick}: the budget on with {TARGET} models")
    detailed = set(state["model_budget"]["detailed"])
    nearest = nearest_sprites(state, SPRITE_LIMIT)
    if len(nearest) != SPRITE_LIMIT:
        host.fail(f"only {len(nearest)} monsters are drawn as sprites")
    moving = {m["id"] for m in state["monsters"] if m["anim"] != STAND}
    taken = (detailed & moving) | {m["id"] for m in nearest}
    on_state, on_image, off_image = crowd_on_and_off(host, "sprites", tick, taken, exact=True)
    # The boxes of the monsters the checks look at: those drawn (a hidden one or one placed in 3D is drawn by
    # nobody) and those on the crowd. Each projection is a frame of the paused 3D view.
    on_crowd = crowd_ids(on_state)
    boxes_by_id = sprite_boxes(host, [m for m in on_state["monsters"]
                                      if m["id"] in on_crowd or not m["flags"] & (HIDDEN | PLACED_3D)])
    keep_report(on_state, boxes_by_id, "sprites", nearest=[m["id"] for m in nearest])
    if not all(boxes_by_id[m["id"]] for m in nearest):
        host.fail(f"a taken-over monster is behind the camera: {[boxes_by_id[m['id']] for m in nearest]}")
    lines, faults = sprite_faults(on_state, nearest, boxes_by_id, on_image, off_image)
    print("\n".join(lines))
    if faults:
        host.fail("\n".join(faults))
    return len(taken)


def run(half, host_path, data, v2a, folder):
    # Every run's hunt goes by on the ticks' clock; the stress run's is played on game ticks.
    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env["SKARVENDEL_HOST_GAME_SEED"] = STRESS_SEED if half == "stress" else HUNT_SEED
    # The stress run turns the crowd on by the stress variable, the others by the crowd's switch.
    env["SKARVENDEL_MODEL_STRESS_GPU" if half == "stress" else "SKARVENDEL_GPU_CROWD"] = "1"
    env["SKARVENDEL_GPU_CROWD_DIAGNOSTICS"] = "1"
    env["SKARVENDEL_GPU_CROWD_SPRITE_LIMIT"] = str(SPRITE_LIMIT)
    args = ["--offscreen", "--render-mode", "classic", "--v2a-dir", v2a, "--fps", "off"]
    host = Host(host_path, data, os.path.join(folder, "crowd"),
                args, env, WINDOW, WINDOW)
    # A paused 3D frame takes seconds on lavapipe, and a loaded machine once held the host for over a minute.
    host.step_seconds = 300
    try:
        check_run(half, host)
    finally:
        with open(os.path.join(folder, "host.log"), "w") as f:
            f.write(host.log())
        keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
        if keep:
            shutil.copy(os.path.join(folder, "host.log"), os.path.join(keep, "crowd_gpu_host.log"))


def check_run(half, host):
    if half == "stress":
        # The core stops exactly on the route's first tick, however long the host's frames take: the stop is
        # armed in the frame the hunt's level comes, before its first tick.
        host.state_until(mirrored(MAIN_MENU), "the host's main menu")
        start_hunt(host, ["0 wait level 1", f"0 time stop {STRESS_START}"])
        paused = play_stress_hunt(host)
    else:
        enter_run(host)
        paused = pause_on_crowd_in_3d(host, CROWD, CROWD_COUNTED)
    print(f"tick {paused['game_tick']}: {len(monsters(paused))} monsters, {len(counted(paused))} counted")
    if half == "models":
        actors = check_models(host, paused, {})
    elif half == "stress":
        actors = check_stress(host, paused)
    else:  # billboards
        actors = check_sprites(host)
    host.finish()
    log = host.log()
    check_no_validation_messages(log)
    counts = summaries(log)
    print(f"summaries: {counts}")
    if max(counts, default=0) < actors:
        host.fail(f"the crowd's summary never counted {actors} actors: {counts}")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("models", "billboards", "stress"):
        sys.exit(f"usage: {sys.argv[0]} models|billboards|stress HOST WRITER ENV_WRITER")
    half = sys.argv[1]
    host, writer, env_writer = (os.path.abspath(p) for p in sys.argv[2:5])
    # The run's folder (its screenshots, state reports, projections and the host's log) stays when it fails.
    tmp = tempfile.mkdtemp(prefix=f"crowd_gpu_{half}_")
    data, v2a = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a")
    subprocess.run([writer, data, "1"], check=True)
    subprocess.run([env_writer, v2a, "crowd-clips"], check=True)
    try:
        run(half, host, data, v2a, tmp)
    except BaseException:
        print(f"kept {tmp}", flush=True)
        raise
    shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
