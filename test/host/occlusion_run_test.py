#!/usr/bin/env python3
"""The occlusion fade end to end: the real host offscreen on Vulkan (lavapipe in the test run, validation layers
on) in cathedral level 1 of the synthetic classic data folder. The script walks the hero to a tile behind a wall
block seen from the classic camera and lets her stand; the host logs that she is covered, and the frame is
compared with the same frame of a run with SKARVENDEL_OCCLUSION_FADE=off: round the hero the two differ (the
wall is cut in a dithered window and her pixels show through it), while outside the cutout ellipse they agree.

The same level seed puts a monster behind the wall block's far side by then. A third run with the fade off and
the look's characters.occluded_silhouette at 0 against the run with the fade off: the monster's silhouette tint
shows on the wall where the wall hides it, and nowhere else (the frames differ only at the tint and the pixels
the post-process filters spread it to), above its feet + 0.15 and within its sprite's reach.

The town form: the converted town of the houses fixture (ENV_WRITER FOLDER houses), the hero walked to the
tile behind the middle cottage's front wall and standing there; the same two frames, compared the same way.

The town silhouette form: the houses town with a garden wall before the smith (ENV_WRITER FOLDER houses-wall),
the core held at one tick with the hero at her start, the fade off, once as it is and once with the look's
characters.occluded_silhouette at 0: the towner's silhouette tint shows on the garden wall where it hides him,
and the two frames differ nowhere else, checked as the cathedral's monster.

  occlusion_run_test.py HOST GAME_WRITER
  occlusion_run_test.py town HOST GAME_WRITER ENV_WRITER
  occlusion_run_test.py town-silhouette HOST GAME_WRITER ENV_WRITER
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import in_fps_label_corner  # noqa: E402
from world_run_support import (VIEW_ROWS, houses_runs, project, run_host, upright_mask, view_pixels,  # noqa: E402
                               wall_mask)

WINDOW = (320, 240)
# The hero stands still on the tile behind the wall before the view is taken.
SCRIPT = ("0.3 waitui -loading\n"
          "0 wait level 1\n"
          "0 waitui -loading\n"
          "0 walkto 44 72 6\n"
          "8 screenshot view.png\n"
          "0 gameplaystate state.json\n"
          "1 exit\n")
# In the converted town with its three cottages north of the hero's start (the houses fixture), the hero
# walks into the middle one to the tile behind its front wall (z 61, 3 high, the doorway at x 75). The
# fixture's cottage is that wall, a floor and a roof facing down: seen from above only the wall hides her.
TOWN_TILE = (75.5, 59.5)
TOWN_SCRIPT = ("0.3 waitui -loading\n"
               "0 wait ingame\n"
               "0 waitui -loading\n"
               "0 walkto 75 59 8\n"
               "8 screenshot town.png\n"
               "1 exit\n")
# The garden wall of the houses-wall fixture: a quad 6 tiles wide and 3 high facing +z across (64.5, 65), 1.5
# tiles south of the smith at (62.5, 63.5); from the camera at the hero's start it hides his feet and body.
GARDEN_WALL = [[(61.5, 0.0, 65.0), (67.5, 0.0, 65.0), (67.5, 3.0, 65.0)],
               [(61.5, 0.0, 65.0), (67.5, 3.0, 65.0), (61.5, 3.0, 65.0)]]
SILHOUETTE_LOOK = ("characters.occluded_silhouette=0",)
RADIUS = 1.15  # the cutout's radius in world units
FADE_OFF = {"SKARVENDEL_OCCLUSION_FADE": "off"}
# A sprite's reach round its position on the screen (its frame is at most this far from it) and the pixels
# the post-process filters (sharpening, antialiasing) spread a change to.
SPRITE_REACH = (40, 40)
SPREAD = 2


def run(host, data, folder, switches, host_args=()):
    os.mkdir(folder)
    # The fixed frame clock (a frame is one game tick) and one level seed: all runs play the same ticks with
    # the same monsters, however busy the machine, so the hero and the monsters stand on the same spots.
    extra = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "105", "SKARVENDEL_CAPTURE_FPS": "20"}
    extra.update(switches)
    output = run_host(host, data, folder, SCRIPT, extra, offscreen=True, timeout=420, host_args=host_args)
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
        off_output, off, off_capture, off_state = run(host, data, os.path.join(tmp, "off"), FADE_OFF)
        check_fade_logs(on_output, off_output)
        hero = same_hero(on_state["player"], off_state["player"])
        check_cutout(on, off, capture, hero)

        dump = os.path.join(tmp, "dump")
        _, plain, plain_capture, plain_state = run(host, data, os.path.join(tmp, "plain"),
                                                   {**FADE_OFF, "SKARVENDEL_DUMP_LEVEL": dump},
                                                   [arg for text in SILHOUETTE_LOOK for arg in ("--look-set", text)])
        check_monster_silhouettes(off, off_capture, off_state, plain, plain_capture, plain_state, dump)


def town_main():
    host, game_writer, env_writer = (os.path.abspath(a) for a in sys.argv[2:5])
    # The converted town's houses, entities shown, on the fixed frame clock: both runs play the same ticks, so
    # the hero and the town people stand on the same spots. The grass is off: its tufts are picked round
    # where the camera's focus stood at the last re-pick, which depends on how the frames fell while the
    # camera followed the walk, so on a loaded machine the two runs could show different tufts. A run draws
    # the town with its people on the software renderer for its walk and 8 s of standing: on a loaded
    # machine that took more than the 280 s the houses runs allow.
    shown = {"SKARVENDEL_HIDE_ENTITIES": "0", "SKARVENDEL_CAPTURE_FPS": "20", "SK_V2A_GRASS": "0"}
    captures = {}
    outputs, views, _, _ = houses_runs(host, game_writer, env_writer,
                                       (("on", shown), ("off", {**shown, **FADE_OFF})),
                                       script=TOWN_SCRIPT, captures=captures, timeout=560)
    check_fade_logs(outputs["on"], outputs["off"])
    hero = same_hero(captures["on"]["player"], captures["off"]["player"])
    if math.dist([hero[0], hero[2]], TOWN_TILE) > 0.5:
        raise AssertionError(f"the hero did not reach the tile behind the cottage's front wall: {hero}")
    check_cutout(views["on"], views["off"], captures["on"], hero)


def town_silhouette_main():
    host, game_writer, env_writer = (os.path.abspath(a) for a in sys.argv[2:5])
    # Both runs held at the same tick with the hero at her start; the fade off, as in the cathedral's
    # silhouette runs, so that only the silhouettes tell the two frames apart. The grass is off too: its tufts
    # are picked round where the camera's focus stood at the last re-pick, which depends on how the frames
    # fell while the camera settled, so on a loaded machine two runs can show different tufts.
    shown = {"SKARVENDEL_HIDE_ENTITIES": "0", "SK_V2A_GRASS": "0", **FADE_OFF}
    captures = {}
    _, views, _, _ = houses_runs(host, game_writer, env_writer,
                                 (("tinted", shown), ("plain", shown, SILHOUETTE_LOOK)),
                                 captures=captures, timeout=560, form="houses-wall")
    tinted, plain = captures["tinted"], captures["plain"]
    placed = [t["position"] for t in tinted["towners"]]
    if placed != [t["position"] for t in plain["towners"]]:
        raise AssertionError(f"the runs left the towners apart: {placed} and {plain['towners']}")
    camera, fov = tinted["camera"], tinted["look"]["camera"]["fov"]
    # The towners whose feet the view shows, within a sprite's reach of its edges; those farther off (a far
    # one may project anywhere above the view) draw nothing here.
    rows = WINDOW[1] * VIEW_ROWS

    def in_reach(point):
        x, y = project(camera, fov, point, WINDOW)
        return -SPRITE_REACH[0] <= x < WINDOW[0] + SPRITE_REACH[0] and -SPRITE_REACH[1] <= y < rows + SPRITE_REACH[1]
    seen = [p for p in placed if in_reach(p)]
    walls = upright_mask(GARDEN_WALL, camera, fov, WINDOW, reach=SPREAD)
    check_silhouette(views["tinted"], tinted, views["plain"], plain, seen, walls)


def check_fade_logs(on_output, off_output):
    if "occlusion fade: on" not in on_output or "occlusion fade: off" not in off_output:
        raise AssertionError("the switch was not logged")
    if "occlusion fade: hero covered" not in on_output:
        raise AssertionError(f"the hero was never covered\n{on_output[-4000:]}")
    if "occlusion fade: hero" in off_output:
        raise AssertionError("the fade ran while switched off")


def same_hero(on, off):
    """The hero's position, the same in both runs."""
    if on is None or off is None:
        raise AssertionError(f"a run shows no hero: {on} and {off}")
    if math.dist(on["position"], off["position"]) > 1e-3:
        raise AssertionError(f"the two runs left the hero apart: {on['position']} and {off['position']}")
    return on["position"]


def check_cutout(on, off, capture, hero):
    """Round the hero's centre the frame with the fade on differs from the one with it off (her pixels show
    through the cut); outside the cutout ellipse the two agree."""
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
            if in_fps_label_corner(x, y, width):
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


def tint_pixels(tinted, plain, width, rows):
    """The view pixels where the two frames differ, and those of them that a silhouette's tint turns redder:
    red up, and by more than green and blue (a monster's red blended over the scene; a towner's warm beige
    over the blue-grey garden wall)."""
    differ, tint = set(), set()
    for y in range(rows):
        for x in range(width):
            # The frame-rate label at the top right differs from run to run.
            if in_fps_label_corner(x, y, width):
                continue
            a, b = tinted[y * width + x], plain[y * width + x]
            d = [p - q for p, q in zip(a, b)]
            if max(abs(c) for c in d) <= 2:
                continue
            differ.add((x, y))
            if d[0] >= 12 and d[0] > d[1] + 8 and d[0] > d[2] + 8:
                tint.add((x, y))
    return differ, tint


def check_monster_silhouettes(tinted, capture, state, plain, plain_capture, plain_state, dump):
    """The silhouettes of the monsters the core shows in the two cathedral frames, over the walls of the
    level mesh the plain run dumped."""
    placed = [(m["id"], m["position"]) for m in state["monsters"]]
    if placed != [(m["id"], m["position"]) for m in plain_state["monsters"]]:
        raise AssertionError(f"the runs left the monsters apart: {placed} and {plain_state['monsters']}")
    seen = [m for m in state["monsters"] if not m["dead"] and not m["flags"] & 4]
    if not seen:
        raise AssertionError(f"the core shows no monster: {state['monsters']}")
    stems = sorted(f[:-6] for f in os.listdir(dump) if f.startswith("level_t1_") and f.endswith(".verts"))
    if not stems:
        raise AssertionError(f"the run dumped no cathedral level mesh: {os.listdir(dump)}")
    camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
    walls = wall_mask(os.path.join(dump, stems[-1]), camera, fov, WINDOW, reach=SPREAD)
    check_silhouette(tinted, capture, plain, plain_capture, [m["position"] for m in seen], walls)


def check_silhouette(tinted, capture, plain, plain_capture, actors, walls):
    """The frame with the silhouettes at strength 1 against the one at 0: tint pixels show, and only near
    one of the `actors` (world positions of their feet), above its feet + 0.15 and over `walls` (view pixels
    of the hiding walls); the frames differ nowhere else but where the filters spread the tint."""
    if capture["look"]["characters"]["occluded_silhouette"] != 1.0:
        raise AssertionError(f"the silhouettes' strength is not 1: {capture['look']['characters']}")
    if plain_capture["look"]["characters"]["occluded_silhouette"] != 0.0:
        raise AssertionError(f"--look-set left the silhouettes' strength at {plain_capture['look']['characters']}")
    width, rows = WINDOW[0], int(WINDOW[1] * VIEW_ROWS)
    differ, tint = tint_pixels(tinted, plain, width, rows)
    camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
    # Each actor's position and its feet + 0.15 (the ground is the level's floor) on the screen.
    marks = [(project(camera, fov, p, WINDOW), project(camera, fov, [p[0], p[1] + 0.15, p[2]], WINDOW))
             for p in actors]
    print(f"the silhouettes change {len(differ)} pixels, {len(tint)} of them tinted; actors seen at " +
          ", ".join(f"({p[0]:.0f}, {p[1]:.0f})" for p, _ in marks))
    if len(tint) < 20:
        raise AssertionError("no actor behind the wall shows its silhouette tint")
    spread = [p for p in differ - tint
              if not any(abs(p[0] - x) <= SPREAD and abs(p[1] - y) <= SPREAD for x, y in tint)]
    if spread:
        raise AssertionError(f"the silhouettes change pixels away from their tint: {sorted(spread)[:20]}")
    far = [(x, y) for x, y in tint
           if not any(abs(x - p[0]) <= SPRITE_REACH[0] and abs(y - p[1]) <= SPRITE_REACH[1] for p, _ in marks)]
    if far:
        raise AssertionError(f"tint pixels away from every actor: {sorted(far)[:20]}")
    # A tint pixel lies above the feet + 0.15 of the actor nearest it (within the filters' spread).
    low = [(x, y) for x, y in tint
           if y + 0.5 > min(marks, key=lambda m: abs(m[0][0] - x))[1][1] + SPREAD]
    if low:
        raise AssertionError(f"tint pixels below the feet + 0.15 of their actor: {sorted(low)[:20]}")
    bare = tint - walls
    if bare:
        raise AssertionError(f"tint pixels where no wall stands: {sorted(bare)[:20]}")


if __name__ == "__main__":
    if sys.argv[1] == "town":
        town_main()
    elif sys.argv[1] == "town-silhouette":
        town_silhouette_main()
    else:
        main()
