#!/usr/bin/env python3
"""The crowd's model budget in a Survivors hunt of the real core, offscreen on lavapipe with the validation layers.

  crowd_budget_run_test.py HOST WRITER ENV_WRITER
      every monster type has the fixture's converted walker as its model. From the host's menu into a Survivors
      hunt in the classic view, where lavapipe keeps the core's pace; the hunt's spawns gather round the hero
      until the state report holds 30 living monsters near it, more than 23 of them counted by the budget, and
      the budget on with its limit down at its target. In the 3D view, with the crowd still there, the core is
      paused: a screenshot with the budget on, "budget off", and a screenshot of the same frame once every
      monster shows its model. The log shows the budget turned on, no validation message comes, and the two
      screenshots differ, but only inside the screen boxes of the monsters the budget showed as sprites (half a
      unit wider, as a walker mid-stride reaches past its standing column).
      Point lights cast no shadows in this run: a sprite casts none, while the model that replaces it does,
      and that shadow falls wherever the light sends it (over another monster's model or the floor, far
      outside the monster's box).

Every step waits on the host's acknowledgement or its state report; waits are bounded in count and time.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frontend_run_test import Host  # noqa: E402
from host_run_test import DEAD, HIDDEN, PLACED_3D, decode_png, write_rgba_png  # noqa: E402
from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment  # noqa: E402
from survivors_draft_run_test import HUNT_SEED, draft, enter_run  # noqa: E402

# Below 2,000,000 pixels the budget's target is 20 models.
WINDOW = (480, 270)
TARGET = 20
CROWD = 30
# State reports asked for while the hunt's spawns gather (each a frame or more of the 3D view on lavapipe).
CROWD_TRIES = 3000
# The game tick past which the crowd waited for no longer comes (none: the tries alone bound the wait).
CROWD_BY_TICK = None
SETTLE_TRIES = 40
PAUSE_TRIES = 5
# Ticks stepped one by one from a pause on a gathering crowd until a report shows the crowd waited for. The
# core runs on while a report is drawn, and a loaded machine drew the 3D view's reports 10 to 18 ticks apart
# (by the wall clock), past crowds that held for a few ticks (and the budget's report, a host
# frame behind the core's, matched it at none of them); stepped, every tick is seen.
STEP_TICKS = 60
VIEW_TICKS = 10
# No point light casts a shadow in either scene look (see above); everything else in the frame is as usual.
NO_SHADOWS = [arg for scene in ("town", "dungeon") for key in ("lights", "hero_light")
              for arg in ("--look-set", f"{scene}.{key}.shadows=false")]
# Nor does the bloom: it spreads the budget's change inside the sprite boxes over the whole frame, one
# level at a time, where the run compares the pixels outside them.
NO_BLOOM = ["--look-set", "bloom.intensity=0"]


def monsters(state):
    """The living monsters of the report (it lists those within 12 tiles of the hero)."""
    return [e for e in state.get("monsters", []) if not e["flags"] & DEAD]


def counted(state):
    """The monsters the budget counts: alive, in the hero's view, not placed in 3D."""
    return [e for e in monsters(state) if not e["flags"] & (HIDDEN | PLACED_3D)]


def crowded(state, size=CROWD, least_counted=0):
    budget = state.get("model_budget") or {}
    d = draft(state)
    # Every monster the budget counts is in the report, so the report shows which of them are sprites.
    shown = len(counted(state))
    return (len(monsters(state)) >= size and budget.get("counted") == shown > 23 and shown >= least_counted
            and budget.get("on")
            and budget.get("limit") == TARGET and d.get("in_run") and not d.get("active"))


def gathering(state, size=CROWD, least_counted=0):
    """Whether `size` monsters are round the hero, more than 23 of them and at least `least_counted` counted by
    the budget, in the run with no draft open: the crowd of crowded() but for the budget's own report, which
    may lag a host frame behind."""
    d = draft(state)
    shown = len(counted(state))
    return (len(monsters(state)) >= size and shown > 23 and shown >= least_counted and d.get("in_run")
            and not d.get("active"))


def wait_for_crowd(host, size=CROWD, least_counted=0, also=None, loose=False):
    """State reports until `size` monsters crowd round the hero, at least `least_counted` of them counted by the
    budget (and `also` holds for the report, when given), or only until they gather (see gathering) when
    `loose`; a level-up draft on the way is settled by taking its first card."""
    state = None
    for _ in range(CROWD_TRIES):
        state = host.state()
        if gathering(state, size, least_counted) if loose else (crowded(state, size, least_counted)
                                                                and (also is None or also(state))):
            return state
        if CROWD_BY_TICK is not None and state["game_tick"] > CROWD_BY_TICK:
            host.fail(f"the crowd of {size} did not come by game tick {CROWD_BY_TICK}: {len(monsters(state))} "
                      f"monsters, {len(counted(state))} counted, budget {state.get('model_budget')}")
        d = draft(state)
        if not d.get("in_run"):
            host.fail(f"the run ended before the crowd came: {json.dumps(d)[:2000]}")
        if d.get("active"):
            host.step("0.3 key Digit1")  # past the draft's settle time
    host.fail(f"the state never showed {size} monsters with the budget on at {TARGET} models: "
              f"{len(monsters(state))} monsters, budget {state.get('model_budget')}")


def pause(host):
    """Pauses the core; the state report once two reports in a row show the same tick."""
    host.step("0 time pause")
    paused = host.state()
    for _ in range(SETTLE_TRIES):
        now = host.state()
        if now["game_tick"] == paused["game_tick"]:
            return now
        paused = now
    host.fail("the core did not pause")


def step_tick(host, paused):
    """Steps the paused core by one tick; the report of the next tick once the budget has counted its monsters
    (the budget's pass runs on the host frame that meets a new core frame)."""
    tick = paused["game_tick"] + 1
    host.step("0 time step 1")
    state = host.state_until(lambda s: s["game_tick"] >= tick, f"the core stepped to tick {tick}")
    for _ in range(2):
        if (state.get("model_budget") or {}).get("counted") == len(counted(state)):
            break
        state = host.state()
    return state


def pause_on_crowd(host, size=CROWD, least_counted=0, also=None):
    """With the core running: pauses it on a crowd of `size` monsters round the hero (see wait_for_crowd): once
    a report shows them gathering, the core pauses and steps a tick at a time until one shows the crowd
    (STEP_TICKS at most); its state report."""
    def wanted(state):
        return crowded(state, size, least_counted) and (also is None or also(state))

    for _ in range(PAUSE_TRIES):
        wait_for_crowd(host, size, least_counted, also, loose=True)
        paused = pause(host)
        if not wanted(paused):
            print(f"tick {paused['game_tick']}: paused past the crowd, stepping on", flush=True)
        for _ in range(STEP_TICKS):
            if wanted(paused):
                return paused
            d = draft(paused)
            if d.get("active") or not d.get("in_run"):
                break  # settled by wait_for_crowd with the core live
            paused = step_tick(host, paused)
        if wanted(paused):
            return paused
        host.step("0 time pause")  # the crowd went before the core stopped on it: on again, and wait anew
    host.fail("the core never paused on the crowd")


def pause_on_crowd_in_3d(host, size=CROWD, least_counted=0, also=None):
    """Waits in the classic view for `size` monsters round the hero (and `also` to hold, when given), turns to the
    3D view, and pauses the core on such a crowd; its state report."""
    switched = wait_for_crowd(host, size, least_counted, also)
    # The 3D view from here on; the core draws a few ticks in it before the pause, so that its interface
    # layer leaves the world to the 3D view.
    host.step("0 mode 3d")
    host.state_until(lambda s: s["game_tick"] >= switched["game_tick"] + VIEW_TICKS, "the core's ticks in 3D")
    return pause_on_crowd(host, size, least_counted, also)


def project_all(host, targets):
    """The projections of `targets` ("entity ID", "tile X Z") in the current view, in order. A projection does
    not end the host's frame, so the lines written together are all answered within a frame or two of the
    paused view rather than a frame each."""
    first = host.lines + 1
    names = [f"project{first + k:03}.json" for k in range(len(targets))]
    lines = [f"0 project {what} {name}" for what, name in zip(targets, names)]
    if not lines:
        return []
    host.step_all(lines)
    out = []
    for name in names:
        with open(os.path.join(host.folder, name)) as f:
            out.append(json.load(f))
    return out


def project(host, what):
    return project_all(host, [what])[0]


def box_around(middle, ground):
    """The window rectangle (x0, y0, x1, y1) a monster's sprite or model may cover, from the projections of its
    pick box's middle and its tile (none behind the camera): round the middle, 0.8 above the ground, in the
    window's pixels per world unit there (the walker is a column 3 units tall)."""
    if not middle.get("point") or not ground.get("point"):
        return None
    mx, my = middle["point"]
    gx, gy = ground["point"]
    unit = max(abs(my - gy), abs(mx - gx), 3.0) / 0.8
    return (mx - 1.5 * unit - 6, my - 3.0 * unit - 6, mx + 1.5 * unit + 6, my + 1.2 * unit + 6)


def box_targets(monster):
    x, _, z = monster["position"]
    return [f"entity {monster['id']}", f"tile {int(x)} {int(z)}"]


def screen_boxes(host, listed):
    """box_around for each monster of `listed`, by id, projected together."""
    seen = project_all(host, [t for m in listed for t in box_targets(m)])
    return {m["id"]: box_around(seen[2 * k], seen[2 * k + 1]) for k, m in enumerate(listed)}


def screen_box(host, monster):
    return screen_boxes(host, [monster])[monster["id"]]


def unit_of(box):
    """The window pixels per world unit of a monster's screen box (see screen_box: the box spans 3 units and
    12 pixels across)."""
    return (box[2] - box[0] - 12) / 3


def grown(box):
    """A walker's screen box half a unit wider on every side: mid-stride its bent limbs and tilted head reach
    a few pixels past the standing column screen_box assumes (an edge 5 pixels above a box's top, seen)."""
    margin = 0.5 * unit_of(box)
    return (box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin)


# The pixels the look's screen-space edge passes (edge blending, sharpening) reach past an edge they change.
EDGE_SPREAD = 2


def spread(box):
    return (box[0] - EDGE_SPREAD, box[1] - EDGE_SPREAD, box[2] + EDGE_SPREAD, box[3] + EDGE_SPREAD)


def inside(boxes, x, y):
    return any(b[0] <= x <= b[2] and b[1] <= y <= b[3] for b in boxes)


def differing_pixels(a, b):
    """The window pixels whose red, green or blue differ between two decoded screenshots."""
    width, height, channels, rows_a = a
    rows_b = b[3]
    out = []
    for y in range(height):
        ra, rb = rows_a[y], rows_b[y]
        for x in range(width):
            i = x * channels
            if ra[i:i + 3] != rb[i:i + 3]:
                out.append((x, y))
    return out


def write_diff(path, image, changed, boxes):
    """The frame dimmed, its changed pixels red inside the sprite boxes and white outside them, the boxes'
    edges green."""
    width, height, channels, rows = image

    def pixel(x, y):
        if (x, y) in changed:
            return (255, 0, 0, 255) if inside(boxes, x, y) else (255, 255, 255, 255)
        if any(b[0] <= x <= b[2] and b[1] <= y <= b[3] and (round(x) in (round(b[0]), round(b[2])) or
                                                             round(y) in (round(b[1]), round(b[3]))) for b in boxes):
            return (0, 255, 0, 255)
        i = x * channels
        return (rows[y][i] // 3, rows[y][i + 1] // 3, rows[y][i + 2] // 3, 255)

    write_rgba_png(path, width, height, pixel)


def shot(host, name):
    host.step(f"0 screenshot {name}")
    image = decode_png(os.path.join(host.folder, name))
    if tuple(image[:2]) != WINDOW:
        host.fail(f"the screenshot {name} is {image[0]}x{image[1]}")
    return image


def settled_shot(host, prefix, ready):
    """Screenshots after state reports until `ready` holds for the report and three shots in a row are equal."""
    same = 0
    previous = None
    for n in range(SETTLE_TRIES):
        state = host.state()
        image = shot(host, f"{prefix}{n}.png")
        if not ready(state):
            same, previous = 0, None
            continue
        same = same + 1 if previous is not None and previous[3] == image[3] else 1
        previous = image
        if same == 3:
            return state, image, f"{prefix}{n}.png"
    host.fail(f"the {prefix} frames never settled")


def run(host_path, data, v2a, folder):
    # The hunt on the ticks' clock; the crowd gathers in the classic view, the paused frame is then drawn in
    # the 3D view.
    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env["SKARVENDEL_HOST_GAME_SEED"] = HUNT_SEED
    host = Host(host_path, data, os.path.join(folder, "budget"),
                ["--offscreen", "--render-mode", "classic", "--v2a-dir", v2a, "--fps", "off", *NO_SHADOWS,
                 *NO_BLOOM], env, WINDOW, WINDOW)
    enter_run(host)
    paused = pause_on_crowd_in_3d(host)

    def budget_on(s):
        b = s["model_budget"]
        return b["on"] and not b["switched_off"] and s["game_tick"] == paused["game_tick"]

    on_state, on_image, on_name = settled_shot(host, "on", budget_on)
    budget = on_state["model_budget"]
    shown = counted(on_state)
    if len(budget["detailed"]) != TARGET or not set(budget["detailed"]) <= {m["id"] for m in shown}:
        host.fail(f"the budget does not keep {TARGET} of the counted monsters' models: {budget}")
    # Sprites stand in for the counted monsters left out and for the dying ones (the report lists every dead
    # monster, and every living one the budget counts).
    sprites = [m for m in on_state["monsters"]
               if m["id"] not in budget["detailed"] and not m["flags"] & (HIDDEN | PLACED_3D)]
    print(f"tick {on_state['game_tick']}: {len(monsters(on_state))} monsters, {len(shown)} counted, budget {budget}, "
          f"{len(sprites)} shown as sprites")

    host.step("0 budget off")

    def budget_off(s):
        b = s["model_budget"]
        return b["switched_off"] and not b["on"] and s["game_tick"] == paused["game_tick"]

    _, off_image, off_name = settled_shot(host, "off", budget_off)
    # The model that replaces a sprite may be mid-stride (see grown), and the look's edge blending and
    # sharpening carry its edges a pixel or two beyond it (a pixel 4 levels off just past a box, seen).
    boxes = [spread(grown(b)) for b in screen_boxes(host, sprites).values() if b]
    changed = differing_pixels(on_image, off_image)
    outside = [p for p in changed if not inside(boxes, *p)]
    # For the report on a failure: the listed monsters whose boxes hold the pixels beyond the sprite boxes.
    near = []
    if outside:
        every = screen_boxes(host, on_state["monsters"])
        for m in on_state["monsters"]:
            box = every[m["id"]]
            if box and any(inside([box], *p) for p in outside):
                near.append((m["id"], m["flags"], m["id"] in budget["detailed"], box))
    host.finish()
    keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
    if keep:
        for name, target in ((on_name, "budget_on.png"), (off_name, "budget_off.png")):
            shutil.copy(os.path.join(host.folder, name), os.path.join(keep, "crowd_" + target))

    log = host.log()
    check_no_validation_messages(log)
    if "monster detail budget on:" not in log:
        host.fail("the log does not show the budget turning on")
    print(f"{len(changed)} pixels differ, {len(outside)} outside the {len(boxes)} sprite boxes {boxes}")
    if not changed:
        host.fail("the frame with the budget off is the same as with it on")
    if outside:
        write_diff(os.path.join(host.folder, "diff.png"), on_image, set(changed), boxes)
        host.fail(f"{len(outside)} pixels differ outside the sprite monsters' boxes, the first {outside[:20]}; "
                  f"the listed monsters whose boxes hold them (id, flags, model kept, box): {near}; "
                  f"{on_name}, {off_name} and diff.png in {host.folder}")


def main():
    host, writer, env_writer = (os.path.abspath(p) for p in sys.argv[1:4])
    # The run's folder (its screenshots, state reports and, on a failure, the diff image) stays when it fails.
    tmp = tempfile.mkdtemp(prefix="crowd_budget_")
    data, v2a = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a")
    subprocess.run([writer, data, "1"], check=True)
    subprocess.run([env_writer, v2a, "crowd"], check=True)
    try:
        run(host, data, v2a, tmp)
    except BaseException:
        print(f"kept {tmp}", flush=True)
        raise
    shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
