#!/usr/bin/env python3
"""A recorded game replayed in a second process reaches the same outcome, and a changed one is named.

  demo_replay_test.py walk|changed|route|route3d|newgame|killed|firstperson HOST WRITER CHANGER HERO_WRITER [V2A_WRITER]

Host processes on the synthetic classic data folder, offscreen in the classic view (where the script's
clicks and keys reach the core as events, which a demo records):
1. a new warrior starts in the town and is saved with the quick-save key;
2. the saved game is continued with "--record 3 --create-reference" and played by the script, which then
   quits; the demo file and the reference save must exist;
3. "--demo 3 --timedemo" replays it; the process must end by itself with status 0 and log the frame line
   and the outcome.

walk:    the hero walks by two clicks; the replay logs "Timedemo: Same outcome as initial run. :)".
route3d: the route of `route` in the 3D view (the walks and the fight go by the tile and entity the host's
         pointer is over): a saved warrior (HERO_WRITER) with a sword, a shield and two potions in its belt
         drinks one by the belt's key (in the fight once its life falls below half, else after it); hashed
         alike tick by tick.
newgame: a new hero's first game, recorded from its start: the hero saves at once (its save then holds a
         game to continue), walks to level 1, fights there and comes back; the replay plays a new game from
         the recorded level seeds, hashed alike tick by tick.
killed:  three recordings, each killed (SIGKILL) at a random point after a few random clicks, each replayed:
         the replay takes over the file the killed recording left, says it was cut, ends by itself and
         hashes alike tick by tick with the recording for every tick the recording hashed (the seed is
         printed; SKARVENDEL_PLAY_SEED repeats a run).
firstperson: a game played as a player plays it, in a 1280x720 window under Xvfb on lavapipe with validation
         and the default look, with the converted interface of the fixtures (V2A_WRITER) drawing the
         inventory and store panels: every action goes through the window system (xdotool), the script only
         watches. A saved warrior with gold, a sword and a buckler walks to the healer by clicks and buys a
         potion by clicks on the host-drawn store panel's lines; it switches to first person (G), looks about
         with the mouse, takes its buckler off and puts it on again by clicks on the host-drawn inventory;
         back in the classic camera it walks into the cathedral, and on level 1, once near a monster, in
         first person it turns toward it with the mouse and strikes along its view until one dies. The recording must hold
         the host's look records and panel commands; its replay (offscreen in the 3D view, in the look that
         draws fastest, as the state alone is compared) hashes alike tick by tick.
changed: the hero walks from the town to level 1 and takes the stairs up back to the town; then one
         monster's life is changed in the reference's file of level 1 (CHANGER, sk_change_monster_life);
         the replay logs the different outcome and names that file, and no other.
route:   the new warrior is given a potion of healing in its inventory by a mod in its first game, which is
         saved with it; the hero walks from the town to level 1, fights there until a monster dies (a death
         records the route again), drinks the potion from the inventory by a right click on it, and takes the
         stairs up back to the town. The recording runs on the host's fixed frame clock (one core tick per
         frame at most); from a core tick T on, both processes hash the game state after every tick (the
         script's "state hash ... beside", started while the core is held at T: paused in the recording,
         stopped there in the replay; "none" for the ticks of a level change), and the replay's hashes must
         equal the recording's tick for tick; the replay, started from the saved game as it was before the
         recording wrote its levels into it, logs the same outcome.

The recordings but that of `newgame` continue a saved game, which the replay continues too, from a copy of
the saved game as it was when the recording started (a recording writes the levels it leaves into it).
"""
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run_test  # noqa: E402
import window_route  # noqa: E402
from game_run_test import (TOWN_ENTRANCE, TRIGGER_PREVIOUS_LEVEL, Run, fight, play_again_after_death,  # noqa: E402
                           position, wait_ticks, walk_onto)
from host_run_test import HIDDEN, STATE_ONLY_LOOK  # noqa: E402
from script_run_test import TICK_CLOCK_FPS  # noqa: E402
from window_route import say  # noqa: E402

CLASSIC_OFFSCREEN = ("--offscreen", "--render-mode", "classic")
# Only the core's state is compared (what the views draw is checked by other runs), so the replays draw the look
# that draws fastest: in the classic view too, where the host still draws the 3D world's shadow maps behind the
# classic screen. The recordings' frames keep their pace (the script plays with the hero's own life).
CLASSIC_REPLAY = (*CLASSIC_OFFSCREEN, *STATE_ONLY_LOOK)
# The 3D view, where the host hands the core the tile and entity its pointer is over.
VIEW_3D_OFFSCREEN = ("--offscreen", *STATE_ONLY_LOOK)
SAME = "Timedemo: Same outcome as initial run. :)"
DIFFERENT = "Timedemo: Different outcome than initial run. ;("
DIFFERING_FILE = re.compile(r'file "([^"]+)" (has different content|is different size)')
DEMO_FILES = ("demo_3.dmo", "demo_3_reference_single_0.sv")
# Every tick of the recording after the start is hashed; the bound only ends a runaway hash.
HASH_TICKS = 100000
# The recordings of the 3D route that a death may take.
ROUTE_TRIES = 3


def enter_game(run):
    run.step("0.3 waitui -loading", 90)
    run.step("0 wait ingame", 90)
    run.step("0 waitui -loading", 90)


# Gives the hero of a new game a potion of healing when the game starts.
POTION_MOD = """local events = require("morvellianz.events")
local player = require("morvellianz.player")
local items = require("morvellianz.items")
events.GameStart.add(function()
  print("potion: given " .. tostring(player.self():addItem(items.ItemIndex.Heal)))
end)
"""
POTION = "Potion of Healing"
# The inventory grid in the pointer's space (the 640x480 interface layer) in the classic view at this window
# and layer size: the corner of its first cell, the cell size and the cells in a row.
INVENTORY_GRID = (337, 312)
INVENTORY_CELL = 29
INVENTORY_COLUMNS = 10


def make_hero(host, data, tmp, saves, potion=False):
    """Starts a new warrior's game and quick-saves it; with `potion` a mod gives the hero a potion first.
    The mod lies in the save folder (where mods are found) for this run only and is switched on in a
    configuration folder of its own, so no later run loads it."""
    core_extra = ()
    mods = os.path.join(saves, "mods")
    if potion:
        init = os.path.join(mods, "potion", "lua", "mods", "potion", "init.lua")
        os.makedirs(os.path.dirname(init))
        with open(init, "w") as f:
            f.write(POTION_MOD)
        core_extra = ("--config-dir", os.path.join(tmp, "make_config"), "--set", "Mods.potion=1")
    make = Run(host, data, tmp, saves, "make", extra=CLASSIC_OFFSCREEN, core_extra=core_extra)
    enter_game(make)
    if potion and not any(POTION in item["name"] for item in make.state("given")["hero"]["inventory"]):
        make.fail("the mod gave the new hero no potion")
    make.step("0 key F2")
    make.step("2 waitui -loading")
    make.finish()
    shutil.rmtree(mods, ignore_errors=True)


class HashingRun(Run):
    """A run whose core hashes its state after every tick: each step may take a few times longer."""

    def step(self, line, seconds=60):
        super().step(line, seconds * 4)


def start_recording(host, data, tmp, saves, kind=Run):
    record = kind(host, data, tmp, saves, "record", extra=(*CLASSIC_OFFSCREEN, "--continue"),
                 core_extra=("--record", "3", "--create-reference"))
    enter_game(record)
    return record


def inventory_cell_point(cell):
    """The pointer's point in the middle of an inventory grid cell."""
    column, row = cell % INVENTORY_COLUMNS, cell // INVENTORY_COLUMNS
    return (INVENTORY_GRID[0] + INVENTORY_CELL * column + INVENTORY_CELL // 2,
            INVENTORY_GRID[1] + INVENTORY_CELL * row + INVENTORY_CELL // 2)


def drink_potion(run):
    """Opens the inventory, drinks the potion by a right click on its cell and closes the inventory again.
    The pointer rests on the cell for a few ticks first: while a demo records, the core's cursor follows only
    its events, and the item under it is found in the next tick, as for a player's pointer."""
    carried = [item for item in run.state("before_potion")["hero"]["inventory"] if POTION in item["name"]]
    if not carried:
        run.fail("the hero carries no potion")
    run.step("0 key KeyI")
    run.step("0 waitui inventory", 30)
    x, y = inventory_cell_point(carried[0]["slot"])
    run.step(f"0 pointer {x} {y}")
    wait_ticks(run, "pointed", 3)
    run.step(f"0 click right {x} {y}")
    wait_ticks(run, "clicked", 3)
    run.step("0 key KeyI")
    run.step("0 waitui -inventory", 30)
    left = [item for item in run.state("after_potion")["hero"]["inventory"] if POTION in item["name"]]
    if len(left) >= len(carried):
        run.fail(f"the potion was not drunk: {left}")


def check_recorded(saves):
    for name in DEMO_FILES:
        if not os.path.exists(os.path.join(saves, name)):
            raise AssertionError(f"the recording wrote no {name}: {sorted(os.listdir(saves))}")


def hash_line(path):
    """Hashes the state after every later core tick into `path`, beside the steps that follow."""
    return f"0 state hash {path} {HASH_TICKS} beside"


def replay(host, data, saves, folder, script_lines=(), view=CLASSIC_REPLAY):
    """Replays demo 3 with --timedemo (with a script of `script_lines` when given); returns the core's log. The
    bound only ends a hung replay: the 3D view's frames may come at one or two a second on a busy machine."""
    os.makedirs(folder)
    log = os.path.join(folder, "core.log")
    script = []
    if script_lines:
        path = os.path.join(folder, "replay.txt")
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line in script_lines))
        script = ["--script", path]
    cmd = [host, "--mute", "--window", "160x120", "--ui-size", "640x480", *view, *script, "--",
           "--data-dir", data, "--save-dir", saves, "--config-dir", saves, "--verbose", "--log-to-file", log,
           "--demo", "3", "--timedemo"]
    print("running:", " ".join(cmd), flush=True)
    done = subprocess.run(cmd, cwd=folder, env=game_run_test.environment(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=500 if view == CLASSIC_REPLAY else 1200)
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if done.returncode != 0:
        raise AssertionError(f"the replay ended with status {done.returncode}\n{done.stdout[-4000:]}\n{text[-4000:]}")
    if " frames, " not in text:
        raise AssertionError(f"the replay logged no frame line:\n{text[-3000:]}")
    return text


def outcome_tail(text):
    return text[text.rfind("frames, ") - 40:]


def expect_same(text):
    if SAME not in text:
        raise AssertionError(f"the replay did not report the same outcome:\n{outcome_tail(text)}")


def walk(host, data, tmp, saves):
    record = start_recording(host, data, tmp, saves)
    start = position(record.state("start"))
    record.step("0 click left 30 30")
    record.step("2 waitui -loading")
    record.step("0 click left 130 90")
    record.step("2 waitui -loading")
    end = position(record.state("end"))
    if start == end:
        record.fail(f"the hero did not walk: {start}")
    record.finish()
    check_recorded(saves)


def run_walk(host, data, tmp, saves, changer, hero_writer):
    make_hero(host, data, tmp, saves)
    walk(host, data, tmp, saves)
    expect_same(replay(host, data, saves, os.path.join(tmp, "replay")))
    print("demo: recorded and replayed to the same outcome")


def run_changed(host, data, tmp, saves, changer, hero_writer):
    make_hero(host, data, tmp, saves)
    start_save = os.path.join(tmp, "start_single_0.sv")
    shutil.copy(os.path.join(saves, "single_0.sv"), start_save)
    record = start_recording(host, data, tmp, saves)
    walk_onto(record, TOWN_ENTRANCE, 0, "entrance")
    record.step("0 wait level 1", 90)
    record.step("0 waitui -loading", 90)
    # The hero arrives beside the stairs up by which it came.
    walk_onto(record, record.triggers(1).get(TRIGGER_PREVIOUS_LEVEL), 1, "stairs up")
    record.step("0 wait level 0", 90)
    record.step("0 waitui -loading", 90)
    record.finish()
    check_recorded(saves)
    level_file = "perml01"
    changed = subprocess.run([changer, os.path.join(saves, "demo_3_reference_single_0.sv"), level_file],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(changed.stdout, end="", flush=True)
    if changed.returncode != 0:
        raise AssertionError(f"no monster's life could be changed in {level_file} of the reference")
    shutil.copy(start_save, os.path.join(saves, "single_0.sv"))
    text = replay(host, data, saves, os.path.join(tmp, "replay"))
    tail = outcome_tail(text)
    if DIFFERENT not in text or SAME in text:
        raise AssertionError(f"the replay against a changed reference did not report a different outcome:\n{tail}")
    named = {match.group(1) for match in DIFFERING_FILE.finditer(tail)}
    if named != {level_file}:
        raise AssertionError(f"the different outcome names {sorted(named)}, not only {level_file}\n{tail}")
    print(f"demo: a monster's changed life is reported as different in {level_file}")


def read_hashes(path, who):
    if not os.path.exists(path):
        raise AssertionError(f"the {who} wrote no state hashes")
    with open(path) as f:
        return f.read().split()


def play_route(record, drink=None, before_finish=None):
    """From the town to level 1, a fight there until a monster dies, a potion drunk (from the inventory
    unless `drink` drinks it otherwise), the stairs up back to the town; `before_finish` runs its checks
    there before the run ends."""
    walk_onto(record, TOWN_ENTRANCE, 0, "entrance")
    record.step("0 wait level 1", 90)
    record.step("0 waitui -loading", 90)
    kills, fought = fight(record, 1)
    print(f"level 1: {kills} monster(s) dead around the hero at {position(fought)}", flush=True)
    (drink or drink_potion)(record)
    # The stairs up by which the hero came lie near: back to the town by them.
    up = record.triggers(1).get(TRIGGER_PREVIOUS_LEVEL)
    walk_onto(record, up, 1, "stairs up")
    record.step("0 wait level 0", 90)
    record.step("0 waitui -loading", 90)
    record.step("1 waitui -loading")
    if before_finish:
        before_finish()
    record.finish()


def replay_alike(host, data, tmp, saves, record, first_tick, view, start_save=None):
    """Replays demo 3 (from `start_save` when given) hashing from `first_tick`: the hashes must equal the
    recording's tick for tick and the outcome must be the same."""
    check_recorded(saves)
    recorded = read_hashes(os.path.join(record.folder, "hashes.txt"), "recording")
    if recorded.count("none") * 2 > len(recorded):
        raise AssertionError(f"the recording's core took no state on {recorded.count('none')} of {len(recorded)} ticks")
    if start_save:
        shutil.copy(start_save, os.path.join(saves, "single_0.sv"))
    folder = os.path.join(tmp, "replay")
    text = replay(host, data, saves, folder,
                  (f"0 time stop {first_tick}", f"0 wait tick {first_tick}", hash_line("hashes.txt"), "0 time live"),
                  view)
    compare_hashes(recorded, read_hashes(os.path.join(folder, "hashes.txt"), "replay"), first_tick)
    expect_same(text)
    return len(recorded)


def drink_belt_potion(run):
    """Drinks the potion of the first belt slot that holds one by its key; the slot must empty. A hero that
    drank from its belt in the fight already (below half life) has drunk its potion."""
    before = run.state("before_potion")["hero"]["belt"]
    if getattr(run, "potions_drunk", 0) > 0:
        return
    if not before:
        run.fail("the hero's belt holds no potion")
    run.step(f"0 key Digit{before[0]['slot'] + 1}")
    wait_ticks(run, "drunk", 3)
    after = run.state("after_potion")["hero"]["belt"]
    if len(after) >= len(before):
        run.fail(f"the belt's potion was not drunk: {before} then {after}")


def run_route_3d(host, data, tmp, saves, changer, hero_writer):
    """The route of `route` played in the 3D view, where the walks and the fight go by the tile and entity
    the host's pointer is over. The saved warrior wields a new warrior's sword and shield and carries two
    potions in its belt (the 3D view's pointer does not reach the core's inventory grid); it drinks one by the
    belt's key when its life falls below half in the fight, else after it. The belt must hold fewer potions
    at the end than at the start. A hero that dies is recorded again from the saved game, at most
    ROUTE_TRIES times in all."""
    subprocess.run([hero_writer, saves, "Aria", "--armed", "--belt-potions"], check=True)
    start_save = os.path.join(tmp, "start_single_0.sv")
    shutil.copy(os.path.join(saves, "single_0.sv"), start_save)

    def record_route(attempt):
        if attempt:
            restore_before_recording(saves, start_save)
        record, first_tick = fixed_frame_recording(host, data, tmp, saves, f"record{attempt or ''}",
                                                   ("--record", "3", "--create-reference"), VIEW_3D_OFFSCREEN,
                                                   fps=TICK_CLOCK_FPS)
        hero = record.state("hero_at_start")["hero"]
        if len(hero["equipped"]) < 2:
            record.fail(f"the saved hero wields no sword and shield: {hero['equipped']}")
        belt = len(hero["belt"])
        play_route(record, drink_belt_potion, before_finish=lambda: check_belt_drunk(record, belt))
        return record, first_tick

    record, first_tick = play_again_after_death(ROUTE_TRIES, record_route)
    ticks = replay_alike(host, data, tmp, saves, record, first_tick, VIEW_3D_OFFSCREEN, start_save)
    print(f"demo: the 3D view's route replayed alike for {ticks} ticks from tick {first_tick + 1}")


def check_belt_drunk(run, before):
    """The belt holds fewer potions than the `before` it held at the route's start."""
    after = run.state("belt_at_end")["hero"]["belt"]
    if len(after) >= before:
        run.fail(f"no potion was drunk from the belt: {before} at the start, {after} at the end")


def run_new_game(host, data, tmp, saves, changer, hero_writer):
    """A new hero's first game recorded from its start: the hero saves at once (so its save now holds a game to
    continue), then walks from the town to level 1, fights there and comes back. The replay plays a new game
    from the recorded level seeds, not the saved one. A hero that dies starts a new game again, with an empty
    save folder, at most ROUTE_TRIES times in all."""
    def record_new_game(attempt):
        if attempt:
            for name in os.listdir(saves):
                path = os.path.join(saves, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        record, first_tick = fixed_frame_recording(host, data, tmp, saves, f"record{attempt or ''}",
                                                   ("--record", "3", "--create-reference"), CLASSIC_OFFSCREEN,
                                                   continued=False)
        record.step("0 key F2")
        record.step("2 waitui -loading")
        walk_onto(record, TOWN_ENTRANCE, 0, "entrance")
        record.step("0 wait level 1", 90)
        record.step("0 waitui -loading", 90)
        kills, fought = fight(record, 1)
        print(f"level 1: {kills} monster(s) dead around the hero at {position(fought)}", flush=True)
        walk_onto(record, record.triggers(1).get(TRIGGER_PREVIOUS_LEVEL), 1, "stairs up")
        record.step("0 wait level 0", 90)
        record.step("0 waitui -loading", 90)
        record.finish()
        return record, first_tick

    # The recording plays the routes' dungeon; the replay is given no seed, so it draws one of its own, as a
    # player's new game does, and must make the recorded game's levels and quests in spite of it.
    record, first_tick = play_again_after_death(ROUTE_TRIES, record_new_game)
    fixed_seed = game_run_test.environment
    game_run_test.environment = lambda: {name: value for name, value in fixed_seed().items()
                                         if name != "SKARVENDEL_HOST_GAME_SEED"}
    try:
        ticks = replay_alike(host, data, tmp, saves, record, first_tick, CLASSIC_REPLAY)
    finally:
        game_run_test.environment = fixed_seed
    print(f"demo: the new game replayed alike for {ticks} ticks from tick {first_tick + 1}")


def restore_before_recording(saves, start_save):
    """Takes away a dead hero's recording (cut where it was killed) and its reference, and puts the saved game
    back as it was before that recording."""
    for name in os.listdir(saves):
        if name.startswith("demo_3"):
            os.remove(os.path.join(saves, name))
    shutil.copy(start_save, os.path.join(saves, "single_0.sv"))


def run_route(host, data, tmp, saves, changer, hero_writer):
    make_hero(host, data, tmp, saves, potion=True)
    # The recording writes the levels it leaves into the hero's save; the replay starts from the save as it
    # was when the recording started.
    start_save = os.path.join(tmp, "start_single_0.sv")
    shutil.copy(os.path.join(saves, "single_0.sv"), start_save)

    # The recording runs on the host's fixed frame clock, so that a frame never runs two core ticks (a
    # busy machine would make it catch up), which the per-tick hash cannot take. The core is held while the
    # hash starts, so that the replay can start it at the same tick. A hero that dies is recorded again
    # from the saved game, at most ROUTE_TRIES times in all.
    def record_route(attempt):
        if attempt:
            restore_before_recording(saves, start_save)
        record, first_tick = fixed_frame_recording(host, data, tmp, saves, f"record{attempt or ''}",
                                                   ("--record", "3", "--create-reference"))
        play_route(record)
        return record, first_tick

    record, first_tick = play_again_after_death(ROUTE_TRIES, record_route)
    ticks = replay_alike(host, data, tmp, saves, record, first_tick, CLASSIC_REPLAY, start_save)
    print(f"demo: the route replayed alike for {ticks} ticks from tick {first_tick + 1}")


def fixed_frame_recording(host, data, tmp, saves, name, core_extra, view=CLASSIC_OFFSCREEN, continued=True, fps=60,
                          window=None):
    """A recording on the host's fixed frame clock of `fps` frames a second (above the core's 20 ticks a
    second, so a frame runs one core tick at most, as the per-tick hash needs), hashing the state after every
    tick from the tick at which it starts; returns it and that tick. `continued` continues the hero's saved
    game, else the hero starts a new one."""
    live_environment = game_run_test.environment
    game_run_test.environment = lambda: {**live_environment(), "SKARVENDEL_CAPTURE_FPS": str(fps)}
    try:
        record = HashingRun(host, data, tmp, saves, name, extra=(*view, *(("--continue",) if continued else ())),
                            core_extra=core_extra, **({"window": window} if window else {}))
    finally:
        game_run_test.environment = live_environment
    enter_game(record)
    record.step("0 time pause")
    first_tick = record.state("start")["game_tick"]
    record.step(hash_line("hashes.txt"))
    record.step("0 time live")
    return record, first_tick


def compare_hashes(recorded, replayed, first_tick):
    for index, (mine, theirs) in enumerate(zip(replayed, recorded)):
        if mine != theirs:
            raise AssertionError(f"the replay's state differs from the recording's at core tick "
                                 f"{first_tick + 1 + index} ({len(recorded)} ticks recorded)")
    if len(replayed) < len(recorded):
        raise AssertionError(f"the replay hashed {len(replayed)} ticks, the recording {len(recorded)}")


KILLED_RUNS = 3
CUT_REPLAY = re.compile(r"Demo file 3 (ends inside the message at offset \d+|was not closed by its recording)")


def run_killed(host, data, tmp, saves, changer, hero_writer):
    """Recordings killed (SIGKILL) at random points while the hero walks: each leaves its file beside demo 3,
    which the next start takes over, and the replay plays it to its cut with the recording's state after
    every tick it recorded, then ends by itself."""
    make_hero(host, data, tmp, saves)
    start_save = os.path.join(tmp, "start_single_0.sv")
    shutil.copy(os.path.join(saves, "single_0.sv"), start_save)
    seed = int(os.environ.get("SKARVENDEL_PLAY_SEED", str(random.SystemRandom().randrange(1 << 30))))
    print(f"killed: random seed {seed} (SKARVENDEL_PLAY_SEED repeats it)", flush=True)
    rng = random.Random(seed)
    for attempt in range(KILLED_RUNS):
        shutil.copy(start_save, os.path.join(saves, "single_0.sv"))
        record, first_tick = fixed_frame_recording(host, data, tmp, saves, f"record{attempt}", ("--record", "3"))
        for walk in range(rng.randint(1, 3)):
            record.step(f"0 click left {rng.randint(20, 140)} {rng.randint(20, 100)}")
            wait_ticks(record, f"walked{walk}", rng.randint(1, 25))
        # Anywhere in the frames that follow: the kill does not wait for a step.
        time.sleep(rng.uniform(0, 0.4))
        record.proc.kill()
        record.proc.wait(timeout=60)
        left = os.path.join(saves, f"demo_3.dmo.{record.proc.pid}.rec")
        if not os.path.exists(left):
            raise AssertionError(f"the killed recording left no {left}: {sorted(os.listdir(saves))}")
        recorded = read_hashes(os.path.join(record.folder, "hashes.txt"), "recording")
        shutil.copy(start_save, os.path.join(saves, "single_0.sv"))
        folder = os.path.join(tmp, f"replay{attempt}")
        text = replay(host, data, saves, folder,
                      (f"0 time stop {first_tick}", f"0 wait tick {first_tick}", hash_line("hashes.txt"), "0 time live"))
        if not CUT_REPLAY.search(text):
            raise AssertionError(f"the replay did not say that the file was cut:\n{text[-3000:]}")
        if os.path.exists(left):
            raise AssertionError("the replay did not take over the killed recording")
        compare_hashes(recorded, read_hashes(os.path.join(folder, "hashes.txt"), "replay"), first_tick)
        print(f"killed {attempt}: replayed alike for the {len(recorded)} ticks hashed before the kill", flush=True)


# The payload sizes of the demo file's message types (after the type and progress bytes).
DEMO_PAYLOADS = {0: 0, 1: 0, 2: 0, 3: 0, 4: 0, 8: 0, 9: 4, 10: 7, 11: 7, 12: 6, 13: 6, 14: 6, 15: 22, 16: 24, 17: 15, 18: 2}
DEMO_HEADER_V7 = 137
HOST_LOOK, HOST_PANEL, HOST_VIEW = 16, 17, 18


def demo_message_counts(path):
    """The number of messages of each type in a version 7 demo file."""
    with open(path, "rb") as f:
        data = f.read()
    if not data or data[0] != 7:
        raise AssertionError(f"{path} is not a version 7 demo file")
    counts = {}
    at = DEMO_HEADER_V7
    while at < len(data):
        code = data[at]
        if code & 0x80:
            kind, at = 1, at + 1
        else:
            kind = code
            size = DEMO_PAYLOADS.get(kind, 0 if kind >= 64 else None)
            if size is None:
                raise AssertionError(f"{path}: unknown message type {kind} at offset {at}")
            at += 2 + size
        counts[kind] = counts.get(kind, 0) + 1
    return counts


def equipped_buckler(state):
    return any("Buckler" in item["name"] for item in state["hero"]["equipped"])


def turn_toward(route, tile, centre, rounds=12):
    """Turns the first-person view with the mouse until the tile's middle is drawn near the window's middle
    column; the projection after the last turn."""
    p = route.player.project(f"tile {tile[0]} {tile[1]}")
    for _ in range(rounds):
        if p["point"] is not None and p["inside"] and abs(p["point"][0] - centre[0]) < 60:
            return p
        if p["point"] is None:
            dx = 240  # behind the view: half a turn or so, then look again
        elif not p["inside"]:
            dx = 240 if p["point"][0] > centre[0] else -240
        else:
            dx = round((p["point"][0] - centre[0]) * 0.6)
        window_route.xdotool("mousemove_relative", "--", dx, 0)
        route.player.frame()
        route.run.step("0.1 waitui -loading")
        p = route.player.project(f"tile {tile[0]} {tile[1]}")
    return p


def walk_ahead(route, seconds):
    """Holds W: the hero walks along the first-person view."""
    window_route.xdotool("keydown", "w")
    route.run.step(f"{seconds} waitui -loading")
    window_route.xdotool("keyup", "w")
    route.player.frame()


def first_person_fight(route, centre, rounds=120):
    """The fight on level 1, aimed by the look: in the classic camera the hero walks by clicks to within a
    few tiles of the nearest living monster in its sight; then in first person (G) it turns toward it with the
    mouse, walks at it along the view (W) and clicks beside it, striking along the view, until one monster
    dies, drinking a belt potion below half life. A monster the first-person walk does not reach (a wall
    between) is walked to by clicks again. Returns the kills."""
    state = route.player.state()
    kills = state["hero"]["kills"]
    first_person = False
    stalled = 0
    last = None
    try:
        for _ in range(rounds):
            route.check(state)
            if state["hero"]["kills"] > kills:
                return state["hero"]["kills"] - kills
            if window_route.wounded(state):
                route.drink(state)
            here = route.hero(state)
            alive = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"], m["position"],
                            m["flags"] & HIDDEN) for m in state["monsters"] if not m["dead"])
            seen = [m for m in alive if not m[3]]
            if not alive:
                route.run.step("0.3 waitui -loading")
                state = route.player.state()
                continue
            distance, _, position, hidden = (seen or alive)[0]
            tile = (math.floor(position[0]), math.floor(position[2]))
            if not first_person and (hidden or distance > 3.5 or stalled >= 4):
                route.travel(tile, stop=2.5, rounds=20)
                stalled = 0
                state = route.player.state()
                kills = state["hero"]["kills"]  # a monster the classic camera's clicks killed on the way counts not
                if not any(not m["dead"] and not m["flags"] & HIDDEN for m in state["monsters"]):
                    continue
            if not first_person:
                route.player.key("g")
                route.run.step("0.3 waitui -loading")
                first_person = True
            turn_toward(route, tile, centre)
            if distance <= 1.8:
                window_route.xdotool("click", 1)
                route.player.frame()
                route.run.step("0.3 waitui -loading")
            else:
                walk_ahead(route, 0.4)
            state = route.player.state()
            moved = last is None or math.dist(route.hero(state), last) > 0.3
            stalled = 0 if moved or distance <= 1.8 else stalled + 1
            last = route.hero(state)
            if stalled >= 4 and first_person:
                route.player.key("g")
                route.run.step("0.3 waitui -loading")
                first_person = False
        route.run.fail(f"no monster died in the first-person fight: {state['monsters']}")
    finally:
        if first_person:
            route.player.key("g")


def swap_buckler(route):
    """Opens the inventory (the host's panel), takes the buckler off its hand by a click, lays it in a free
    grid cell, takes it up again and puts it back on its hand: an unequip and an equip by clicks."""
    route.player.key("i")
    window_route.ui_flags_wait(route.run, "inventory")
    route.run.step("0.5 waitui -loading")
    state = route.player.state()
    carried = state["inventory"]["items"] if state["inventory"] else []
    buckler = next((item for item in carried if item["slot"] < 7 and "Buckler" in item["name"]), None)
    if buckler is None:
        route.run.fail(f"the hero wears no buckler: {carried}")
    # The grid's free cells by the core's own grid (10 by 4; 0 is a free cell): the last one of them.
    grid = [cell for row in state["panels"]["inventory_grid"] for cell in row]
    free = 7 + next(cell for cell in range(39, -1, -1) if grid[cell] == 0)

    def click_slot(slot):
        # The host's panel is drawn again a frame after what it shows changed (the item taken up): until then
        # its slots are not where a click would hit them.
        for _ in range(20):
            p = route.player.project(f"slot {slot}")
            if p["point"] is not None:
                break
            route.player.frame()
        else:
            route.run.fail(f"inventory slot {slot} is not drawn: {p}; {route.player.state()}")
        route.player.click(p["point"])
        route.run.step("0.2 waitui -loading")

    click_slot(buckler["slot"])
    click_slot(free)
    off = route.wait_state(lambda s: not equipped_buckler(s), "the buckler taken off")
    click_slot(free)
    click_slot(buckler["slot"])
    on = route.wait_state(equipped_buckler, "the buckler put on again")
    route.player.key("i")
    window_route.ui_flags_wait(route.run, "inventory", wanted=False)
    say(f"inventory: the buckler taken off into slot {free} and put on again; worn {[i['name'] for i in on['hero']['equipped']]}")
    return off, on


def run_first_person(host, data, tmp, saves, changer, hero_writer, v2a_writer):
    """See "firstperson" above."""
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    v2a = os.path.join(tmp, "v2a")
    subprocess.run([v2a_writer, v2a], check=True)
    subprocess.run([hero_writer, saves, "Aria", "2000", "--armed", "--belt-potions"], check=True)
    start_save = os.path.join(tmp, "start_single_0.sv")
    shutil.copy(os.path.join(saves, "single_0.sv"), start_save)
    view = ("--render-mode", "3d", "--render-scale", "0.5", "--v2a-dir", v2a, "--ui-theme", "v2a", "--fps", "off",
            "--script-observe")
    centre = (window_route.WINDOW[0] // 2, window_route.WINDOW[1] // 2)

    # In a window the host runs on the real clock (its fixed frame clock is for offscreen runs): the state hash
    # that runs beside the game holds the core to one tick a frame instead.
    def record_game(attempt):
        if attempt:
            restore_before_recording(saves, start_save)
        record, first_tick = fixed_frame_recording(host, data, tmp, saves, f"record{attempt or ''}",
                                                   ("--record", "3", "--create-reference"), view, fps=TICK_CLOCK_FPS,
                                                   window=window_route.WINDOW)
        route = window_route.Route(record, "3d")
        route.mortal = True
        state = route.healer()
        say(f"healer: {state['hero']['gold']} gold left")
        # First person: the mouse turns the view (the pointer is captured), then the inventory by its panel.
        route.player.key("g")
        record.step("0.5 waitui -loading")
        for dx in (300, -500, 200):
            window_route.xdotool("mousemove_relative", "--", dx, 0)
            route.player.frame()
        swap_buckler(route)
        route.player.key("g")
        record.step("0.5 waitui -loading")
        route.take(route.stairs_down(), 0, "cathedral")
        record.step("0 wait level 1", 90)
        record.step("0 waitui -loading", 90)
        kills = first_person_fight(route, centre)
        say(f"level 1: {kills} monster(s) dead in the first-person fight")
        record.finish()
        return record, first_tick

    record, first_tick = play_again_after_death(ROUTE_TRIES, record_game)
    counts = demo_message_counts(os.path.join(saves, "demo_3.dmo"))
    say(f"the recording's messages by type: {sorted(counts.items())}")
    if counts.get(HOST_LOOK, 0) < 2 or counts.get(HOST_PANEL, 0) < 6:
        raise AssertionError(f"the recording holds {counts.get(HOST_LOOK, 0)} look records and {counts.get(HOST_PANEL, 0)} "
                             "panel commands, not the look and the purchase's and the equip's clicks")
    ticks = replay_alike(host, data, tmp, saves, record, first_tick, VIEW_3D_OFFSCREEN, start_save)
    print(f"demo: the first-person game replayed alike for {ticks} ticks from tick {first_tick + 1}")


MODES = {"walk": run_walk, "changed": run_changed, "route": run_route, "route3d": run_route_3d, "newgame": run_new_game,
         "killed": run_killed, "firstperson": run_first_person}


def main():
    mode = sys.argv[1]
    host, writer, changer, hero_writer = (os.path.abspath(path) for path in sys.argv[2:6])
    extra = tuple(os.path.abspath(path) for path in sys.argv[6:7])
    tmp = tempfile.mkdtemp(prefix="skarvendel-demo-")
    try:
        data = os.path.join(tmp, "vhorak")
        saves = os.path.join(tmp, "saves")
        os.makedirs(saves)
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        MODES[mode](host, data, tmp, saves, changer, hero_writer, *extra)
    finally:
        if os.environ.get("SKARVENDEL_PLAY_KEEP") != "1":
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            print("kept", tmp)


if __name__ == "__main__":
    main()
