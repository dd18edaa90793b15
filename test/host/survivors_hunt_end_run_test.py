#!/usr/bin/env python3
"""Survivors hunts of the real core played to their end from the host's menu, on the synthetic data folder.

  survivors_hunt_end_run_test.py lost HOST WRITER [classic|3d]
      the host offscreen (lavapipe, validation layers) in the classic or the 3D view, with a profile that has
      won two hunts and chosen Hell: three hunts from the Campfire in one process, in each of which the hero
      stands still among the monsters (taking the first gift of every draft) until it dies. The hunt returns
      to the Campfire by the end panel's own keys: Escape after the first, the pad's A after the second
      (which starts no new hunt from the Campfire), a click on the panel after the third. Each hunt is
      recorded in the profile once, and each (no game seed given) plays a run of its own: 200 ticks in, the
      hero's place, the barrels, floor items and monsters in the state report and the screenshot differ
      from the hunt's before. In the 3D view the end panel darkens the world behind it; in the classic
      view, without converted interface art, the core's run panel shows and the end panel shades the world
      behind it: nearly every pixel a frame before it in the same view shows lit is at most half as bright.
  survivors_hunt_end_run_test.py playtest HOST WRITER
      the host offscreen in the classic view with the autonomous playtest on, a new profile: from the
      Campfire the playtest's hero fights on its own, and within two minutes of hunt time its log records a
      gift taken from a draft with kills behind it; the hunt left from the host ends its log with one
      "abandoned" line.
  survivors_hunt_end_run_test.py seeds HOST WRITER
      four hosts at once start a solo hunt of a rogue on a new profile, on the ticks' clock: the two given no
      seed play different runs (200 ticks in, what the seed makes of the level differs: the hero's place, the
      barrels or the floor items in the state report) and draw different first drafts (the three offers,
      then the three of a reroll; a hero that falls before its first draft plays the Campfire's next hunt);
      the two given the same game seed (SKARVENDEL_HOST_GAME_SEED) show the same hero place, barrels and
      floor items and the same drafts.

Every step waits on the host's acknowledgement or its state report; waits are bounded in count and time.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frontend_run_test import MAIN_MENU, SURVIVORS_CAMP, Host, choose_hunter, mirrored, start_hunt  # noqa: E402
from host_run_test import decode_png  # noqa: E402
from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment  # noqa: E402

WINDOW = (640, 480)
# The end panel on a 640 x 480 interface (x, y, width, height).
END_PANEL = (20, 155, 600, 190)
# State reports asked for while the hunt runs: on Hell a hero standing still falls within a minute of play;
# on Normal the first draft comes after a few kills.
HUNT_TRIES = 3000


def profile_text(values):
    """A Survivors profile file: the header, the fifteen values and their FNV-1a checksum line."""
    body = "SkarvendelSurvivors 2\n" + " ".join(str(v) for v in values) + "\n"
    h = 0x811C9DC5
    for byte in body.encode():
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return body + f"checksum {h}\n"


def profile_hunts(save):
    """The hunts the profile file records (its third value)."""
    with open(os.path.join(save, "survivors-profile.dat")) as f:
        return int(f.read().split("\n")[1].split()[2])


def hunt(state):
    return state.get("survivors_hunt") or {}


def draft(state):
    return state.get("survivors_draft") or {}


def in_camp(state):
    return mirrored(SURVIVORS_CAMP)(state) and not state["in_game"]


def play_until_over(host, shots=False):
    """Stands still; every draft is answered with its first gift. Returns the state showing the run over.
    With `shots`, a screenshot before each report: the last one whose report showed the hero alive and no
    draft open is before.png, a frame of the world before the end panel (neither a draft's cards nor the
    fallen hero's screen over it). The end panel holds the world from the hero's fall on; the hero stands
    where it stood in before.png (the view follows it), so the end frame shows the world in the same view."""
    shot = os.path.join(host.folder, "before-now.png")
    before_place = None
    for _ in range(HUNT_TRIES):
        if shots:
            host.step("0 screenshot before-now.png")
        state = host.state()
        if hunt(state).get("run_over"):
            if shots and before_place is None:
                host.fail("the hunt was over before a frame of it was shot")
            if shots and spot(state["player"]) != before_place:
                host.fail(f"the view moved after the frame before the end panel: the hero at {before_place}, "
                          f"then at {spot(state['player'])}")
            return state
        if draft(state).get("active"):
            host.step("0.4 key Digit1")
        elif shots and (state.get("hero") or {}).get("life", 0) > 0:
            shutil.copy(shot, os.path.join(host.folder, "before.png"))
            before_place = spot(state["player"])
    host.fail("the hunt was never lost")


def mean_rgb(image, rect):
    _, _, channels, rows = image
    x, y, w, h = rect
    total, n = [0, 0, 0], 0
    for row in rows[y:y + h]:
        for i in range(x * channels, (x + w) * channels, channels):
            for c in range(3):
                total[c] += row[i + c]
            n += 1
    return [t / n for t in total]


def check_panel_darkened(host, before, after):
    """Inside the panel, away from its text (the band between the title and the summary), the frame is
    darker than the same frame before the panel."""
    band = (END_PANEL[0] + 8, END_PANEL[1] + 46, END_PANEL[2] - 16, 10)
    was, now = mean_rgb(before, band), mean_rgb(after, band)
    print(f"end panel band: mean {now} where the frame before showed {was}")
    if sum(now) > 0.75 * sum(was) + 6:
        host.fail(f"the end panel does not darken the frame behind it: {now} over {was}")


def luminance(pixel):
    r, g, b = pixel[:3]
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


# The end panel's rows clear of its text: above its title and between the title and the summary.
PANEL_CLEAR_ROWS = (*range(END_PANEL[1] + 2, END_PANEL[1] + 12), *range(END_PANEL[1] + 46, END_PANEL[1] + 56))
# Pixels the world must light behind those rows in the frame before for the comparison to say something
# (the hero's lit ground alone covers a few thousand).
MIN_LIT_PIXELS = 300
# The share of those pixels the panel must darken to at most half their brightness: the world behind it is
# darkened throughout, with no sprite left at full colour behind the text (a few pixels spare for a monster
# that stepped on between the two frames).
MIN_DARKENED_SHARE = 0.97


def check_world_darkened(host, before, after):
    """The classic view's end panel over the world of the frame before it (the same view, the world held from
    the hero's fall): in the panel's rows clear of text, nearly every pixel the frame before shows lit is at
    most half as bright behind the panel. Unlit ground is left out: it is the darkest colour there already,
    which no shade darkens, so it says nothing of the panel."""
    _, _, channels, was_rows = before
    now_rows = after[3]
    x0, x1 = END_PANEL[0] + 8, END_PANEL[0] + END_PANEL[2] - 8
    pixels = [(y, x * channels) for y in PANEL_CLEAR_ROWS for x in range(x0, x1)]
    darkest = min(luminance(was_rows[y][i:i + 3]) for y, i in pixels)
    lit = [(luminance(was_rows[y][i:i + 3]), luminance(now_rows[y][i:i + 3])) for y, i in pixels
           if luminance(was_rows[y][i:i + 3]) > darkest + 16]
    if len(lit) < MIN_LIT_PIXELS:
        host.fail(f"the frame before the end panel shows too little of the world lit behind it: {len(lit)} pixels")
    darkened = sum(1 for was, now in lit if now <= 0.5 * was)
    was, now = (sum(v[k] for v in lit) / len(lit) for k in (0, 1))
    print(f"end panel: of {len(lit)} pixels lit behind its rows clear of text in the frame before, {darkened} at "
          f"most half as bright behind the panel; mean luminance {now:.1f} where the frame before showed {was:.1f} "
          f"(the unlit ground {darkest:.1f})")
    if darkened < MIN_DARKENED_SHARE * len(lit):
        host.fail(f"the end panel does not darken the world behind it: {darkened} of {len(lit)} lit pixels at most "
                  f"half as bright (mean luminance {now:.1f} over {was:.1f})")


def check_run_panel(host, image):
    """The core's run panel over the classic view: the act line's text in the top band of the frame."""
    _, _, channels, rows = image
    lit = sum(1 for row in rows[12:30] for x in range(120, 520) if sum(row[x * channels:x * channels + 3]) > 250)
    print(f"run panel: {lit} lit pixels in its act line")
    if lit < 100:
        host.fail(f"the classic view shows no run panel: {lit} lit pixels where its act line goes")


LAYOUT_TICKS = 200
# Two runs on one tick differ on at least about a few barrels' worth of pixels (one seed's two runs, stopped on
# its tick 200, differed on 0 to 42; two seeds' runs on 833 and more).
MIN_DIFFERING_PIXELS = 300
# How far from the hero, in tiles across and along (the screen's two axes are their difference and sum), a
# thing stands in the classic view's light.
LIT_TILES = 3
# The rogue's row in the hunt's class choice.
ROGUE = 1
# What a hunt's seed makes of its level at tick 200: the hero's place (it stands still from its start), the
# barrels and the floor items; the monsters near the hero come from the waves as well.
SEED_LAYOUT = ("hero", "barrels", "items")


def spot(entity):
    """An entity's type and place, rounded to a tenth of a tile."""
    position = entity["position"]
    values = position.values() if isinstance(position, dict) else position
    return [entity.get("type")] + [round(v, 1) for v in values]


def hunt_layout(host, started, name):
    """The hunt stopped 200 ticks after its start, in the state report and a screenshot of that tick: the
    hero's place, the barrels, the floor items and the monsters near the hero (where the waves spawn); then
    the hunt goes on."""
    tick = started["game_tick"] + LAYOUT_TICKS
    host.step(f"0 time stop {tick}")
    host.step(f"0 wait tick {tick}")
    host.step_all([f"0 gameplaystate {name}.json", f"0 screenshot {name}.png", "0 time live"])
    with open(os.path.join(host.folder, f"{name}.json")) as f:
        state = json.load(f)
    layout = {"hero": spot(state["player"]) if state["player"] else None,
              "barrels": sorted(spot(b) for b in state["barrels"]),
              "items": sorted(spot(i) for i in state["items"]),
              "monsters": sorted(spot(m) for m in state["monsters"])}
    print(f"{name} at game tick {state['game_tick']} (hunt tick {state['game_tick'] - started['game_tick']}): "
          f"hero {layout['hero']}, {len(layout['barrels'])} barrels, {len(layout['items'])} floor items, "
          f"{len(layout['monsters'])} monsters near the hero; barrels {layout['barrels'][:4]}, items "
          f"{layout['items'][:3]}, monsters {layout['monsters'][:3]}")
    return layout, decode_png(os.path.join(host.folder, f"{name}.png"))


def differing_pixels(a, b):
    """The pixels two screenshots of one size differ on in the world's rows: below the run panel and above
    the message line and the classic control panel (a sixth to two thirds of the height)."""
    _, height, channels, rows = a
    return sum(1 for y in range(height // 6, height * 2 // 3) for x in range(0, len(rows[y]), channels)
               if rows[y][x:x + 3] != b[3][y][x:x + 3])


def near_hero(layout):
    """The barrels, floor items and monsters within the classic view's light around the hero: on the synthetic
    data its lit ground reaches about three and a half tiles along either screen axis, and beyond it the floor
    is dark, so nothing there shows."""
    hero = layout["hero"]
    if not hero:
        return []
    return sorted(thing for key in ("barrels", "items", "monsters") for thing in layout[key]
                  if abs(thing[1] - hero[1]) + abs(thing[-1] - hero[-1]) <= LIT_TILES)


def check_hunts_differ(first, second, what, keys=("hero", "barrels", "items", "monsters"), shots=True,
                       lit_only=False):
    """Two hunts of their own seeds: their layouts differ in one of `keys`, and with `shots` so do their
    screenshots. With `lit_only` (the classic view, which shows only the hero's lit ground) two screenshots
    alike pass where nothing near the hero tells the hunts apart: the ground the light shows may be the same
    open floor in both."""
    (layout_a, shot_a), (layout_b, shot_b) = first, second
    if all(layout_a[k] == layout_b[k] for k in keys):
        raise AssertionError(f"{what} are the same run at tick {LAYOUT_TICKS}: {({k: layout_a[k] for k in keys})}")
    print(f"{what} differ at tick {LAYOUT_TICKS} in: {', '.join(k for k in keys if layout_a[k] != layout_b[k])}")
    pixels = differing_pixels(shot_a, shot_b)
    print(f"{what}: screenshots differ on {pixels} pixels of the world")
    if not shots or pixels >= MIN_DIFFERING_PIXELS:
        return
    if lit_only and layout_a["hero"] == layout_b["hero"] and near_hero(layout_a) == near_hero(layout_b):
        print(f"{what}: nothing in the hero's light tells them apart ({near_hero(layout_a)} in both)")
        return
    raise AssertionError(f"{what} look the same at tick {LAYOUT_TICKS}: {pixels} pixels differ")


def run_lost(host_path, data, folder, view):
    # The classic view's hunts go by on the ticks' clock, as fast as lavapipe draws them; the 3D view's frames
    # come slower than the clock's, so it keeps the real time, whose frames may run several ticks.
    env = environment(view == "classic", TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    # No game seed, as a player starts the host: each hunt draws its own.
    env.pop("SKARVENDEL_HOST_GAME_SEED", None)
    save = os.path.join(folder, "save")
    os.makedirs(save)
    # Two hunts won, Hell unlocked and chosen: a choice a player has, and where standing still soon loses.
    with open(os.path.join(save, "survivors-profile.dat"), "w") as f:
        f.write(profile_text([0, 0, 2, 10, 10, 2, 0, 0, 2, 2, 0, 0, 0, 0, 1]))
    # The 3D view renders at half the window's size (the host's render scale; the interface, the end panel
    # among it, is drawn at the window's): lavapipe keeps the hunt's pace on a loaded machine.
    extra = ["--offscreen"] + (["--render-mode", "classic"] if view == "classic" else ["--render-scale", "0.5"])
    host = Host(host_path, data, os.path.join(folder, "host"), extra, env, WINDOW, WINDOW, save=save, look=None)
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    # The pad is plugged in before the game starts, as a player's is (its first button wakes it).
    host.step("0 pad tap guide")
    panel_centre = (END_PANEL[0] + END_PANEL[2] // 2, END_PANEL[1] + END_PANEL[3] // 2)
    leaves = [("Escape", "0 key Escape"), ("the pad's A", "0 pad tap a"),
              ("a click on the end panel", f"0 click left {panel_centre[0]} {panel_centre[1]}")]
    layouts = []
    for number, (name, line) in enumerate(leaves):
        hunts = profile_hunts(save)
        if number == 0:
            started = start_hunt(host)
        else:
            # Back in the Campfire its focus is on the hunt; Enter opens the next one's hero selection.
            host.step("0.3 key Enter")
            started = choose_hunter(host)
        host.state_until(lambda s: draft(s).get("in_run"), "the run")
        # Each hunt of the one process takes a seed of its own: its level, objects, items and waves.
        layouts.append(hunt_layout(host, started, f"layout{number}"))
        if number > 0:
            check_hunts_differ(layouts[number - 1], layouts[number], f"hunts {number} and {number + 1} of one process",
                               lit_only=view == "classic")
        host.step(f"0.2 screenshot playing{number}.png")
        state = play_until_over(host, shots=number == 0 and view == "classic")
        print(f"hunt {number + 1}: lost at game tick {state['game_tick']}, life {state['hero'] and state['hero']['life']}")
        host.step(f"0.5 screenshot over{number}.png")
        keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
        if keep:
            for shot in (f"playing{number}.png", f"over{number}.png", f"layout{number}.png", "before.png"):
                if os.path.exists(os.path.join(host.folder, shot)):
                    shutil.copy(os.path.join(host.folder, shot), os.path.join(keep, f"survivors_lost_{view}_{shot}"))
        # Over the 3D view the host's world shows through the interface layer, which the panel must darken
        # itself; over the classic view the panel shades the frame's own pixels.
        if number == 0 and view == "3d":
            check_panel_darkened(host, decode_png(os.path.join(host.folder, "playing0.png")),
                                 decode_png(os.path.join(host.folder, "over0.png")))
        # Without converted interface art the classic view shows the core's own run panel, and its end
        # panel shades the world behind it.
        if number == 0 and view == "classic":
            check_run_panel(host, decode_png(os.path.join(host.folder, "playing0.png")))
            check_world_darkened(host, decode_png(os.path.join(host.folder, "before.png")),
                                 decode_png(os.path.join(host.folder, "over0.png")))
        if profile_hunts(save) != hunts + 1:
            host.fail(f"the lost hunt is not recorded once: {profile_hunts(save) - hunts} hunts added")
        host.step(line)
        host.state_until(in_camp, f"the Campfire after {name}", tries=300)
        if profile_hunts(save) != hunts + 1:
            host.fail(f"returning to the Campfire recorded the hunt again: {profile_hunts(save) - hunts} hunts added")
        print(f"hunt {number + 1}: {name} returned to the Campfire")
    host.finish()
    check_no_validation_messages(host.log())


def log_records(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f.read().splitlines() if line]


def run_playtest(host_path, data, folder):
    # The classic view's hunt on the ticks' clock, as fast as lavapipe draws it.
    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    log = os.path.join(folder, "playtest.jsonl")
    env["SKARVENDEL_SURVIVORS_PLAYTEST"] = "1"
    env["SKARVENDEL_SURVIVORS_PLAYTEST_LOG"] = log
    host = Host(host_path, data, os.path.join(folder, "host"), ["--offscreen", "--render-mode", "classic"], env,
                (320, 180), (320, 180), look=None)
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    start = start_hunt(host)["game_tick"]
    # Two minutes of hunt time at 20 ticks a second.
    for _ in range(HUNT_TRIES):
        records = log_records(log)
        gifts = [r for r in records if r["kind"] == "gift"]
        if gifts:
            break
        state = host.state()
        if state["game_tick"] > start + 2400 or hunt(state).get("run_over"):
            kills = max([r["kills"] for r in records if r["kind"] == "tick"] or [0])
            host.fail(f"the playtest's hero took no gift in two minutes of hunt time ({kills} kills): {records[-3:]}")
    else:
        host.fail("the playtest's hero took no gift")
    ticks = [r for r in records if r["kind"] == "tick"]
    print(f"first gift {gifts[0]} after {len(ticks)} records; last record {ticks[-1] if ticks else None}")
    host.finish()
    kinds = [r["kind"] for r in log_records(log)]
    if kinds.count("finished") != 0 or kinds.count("abandoned") != 1 or kinds[-1] != "abandoned":
        raise AssertionError(f"the hunt left early does not end its log with one abandoned line: {kinds}")


def first_draft(host_path, data, folder, env, results, layouts, key):
    """Starts a solo hunt and notes its layout at tick 200, the first draft's offers and those of its first
    reroll. The hero, a rogue, stands still: its weapon holds off the first level's monsters until its first
    draft, where a standing warrior falls on levels of skeletons; should the rogue fall before its first draft,
    the Campfire's next hunt (a run of its own again) is played instead, three hunts at most."""
    host = Host(host_path, data, folder, ["--offscreen", "--render-mode", "classic"], env, (320, 180), (320, 180),
                look=None)
    try:
        host.state_until(mirrored(MAIN_MENU), "the host's main menu")
        started = start_hunt(host, hero_class=ROGUE)
        layout = hunt_layout(host, started, "layout")
        for hunt_number in range(3):
            if hunt_number > 0:
                host.step("0.5 key Escape")
                host.state_until(in_camp, "the Campfire after a hunt lost before its first draft", tries=300)
                host.step("0.3 key Enter")
                choose_hunter(host, hero_class=ROGUE)
            state = host.state_until(lambda s: hunt(s).get("run_over") or (draft(s).get("active") and
                                                                          len(draft(s).get("cards", [])) == 3),
                                     "the first draft", tries=HUNT_TRIES)
            if not hunt(state).get("run_over"):
                break
            print(f"{key}: hunt {hunt_number + 1} lost before its first draft, with {draft(state).get('kills')} kills")
        else:
            host.fail("three hunts were lost before their first draft")
        offers = [c["name"] for c in draft(state)["cards"]]
        revision = draft(state)["revision"]
        host.step("0.4 key KeyR")
        state = host.state_until(lambda s: draft(s).get("revision") != revision and draft(s).get("active"),
                                 "the rerolled draft")
        results[key] = offers + [c["name"] for c in draft(state)["cards"]]
        layouts[key] = layout
        host.finish()
    except AssertionError as e:
        results[key] = e


def run_seeds(host_path, data, folder):
    layouts = {}
    # The classic view's hunts on the ticks' clock, as fast as lavapipe draws them.
    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env.pop("SKARVENDEL_HOST_GAME_SEED", None)
    seeded = dict(env, SKARVENDEL_HOST_GAME_SEED="2718")
    results = {}
    # The four hunts play side by side: each waits on its own first draft in game time.
    threads = [threading.Thread(target=first_draft, args=(host_path, data, os.path.join(folder, key.replace(" ", "_")),
                                                          hunt_env, results, layouts, key))
               for key, hunt_env in (("fresh a", env), ("fresh b", env), ("seeded a", seeded), ("seeded b", seeded))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for key, value in results.items():
        print(f"{key}: {value}")
        if isinstance(value, Exception):
            raise value
    # Two processes without a seed play two runs: what the seed makes of the level differs, where one seed
    # makes it alike (below). Their views of tick 200 are not held to differ: a level takes one of four
    # palettes, whose colours on the synthetic data lie a step or two apart, so two seeds' views differ in
    # every pixel when their palettes do and otherwise in a few hundred, as two runs of one seed stopped a
    # few game ticks apart do.
    check_hunts_differ(layouts["fresh a"], layouts["fresh b"], "two hunts in two processes", SEED_LAYOUT, shots=False)
    seeded = [{k: layouts[key][0][k] for k in SEED_LAYOUT} for key in ("seeded a", "seeded b")]
    if seeded[0] != seeded[1]:
        raise AssertionError(f"one seed made two levels: {seeded[0]} and {seeded[1]}")
    print(f"one seed in two processes: screenshots differ on "
          f"{differing_pixels(layouts['seeded a'][1], layouts['seeded b'][1])} pixels of the world")
    if results["fresh a"] == results["fresh b"]:
        raise AssertionError(f"two hunts without a seed drew the same drafts: {results['fresh a']}")
    if results["seeded a"] != results["seeded b"]:
        raise AssertionError(f"one seed drew two runs: {results['seeded a']} and {results['seeded b']}")


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        if mode == "lost":
            run_lost(host, data, folder, sys.argv[4])
        elif mode == "playtest":
            run_playtest(host, data, folder)
        else:
            run_seeds(host, data, folder)
    print("ok")


if __name__ == "__main__":
    main()
