#!/usr/bin/env python3
"""A scripted game on the synthetic classic data folder, played through the real host in a window.

  game_run_test.py HOST WRITER

A new warrior starts in the town, walks there, takes the cathedral's entrance to level 1, fights the
monsters near it until one dies, takes the stairs down level by level to level 4, saves (the quick-save
key) and quits; a second start continues the saved hero on level 4. The script is fed to the host's
follow mode line by line: where the stairs lie the driver reads from the core's verbose log ("Level N
trigger K at X,Y"), where the hero stands and what lies around it from the script's state reports.
Each run must end with status 0, no error in the core's log and no validation message; a screenshot
of every level is kept in game_run_shots/ beside the test for inspection (not compared).

The hero plays with its own life, as a careful player does: it drinks a potion of healing from its belt
(when it has one) once its life falls below half. A death is a state the game handles: the route then
starts again with a new hero, at most three times in all.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_run_test import HIDDEN, MENU_OPEN, UI_INVENTORY, UI_MESSAGE, UI_STORE, decode_png  # noqa: E402,F401

WINDOW = (160, 120)
# The town's cathedral entrance in every synthetic data folder.
TOWN_ENTRANCE = (25, 29)
TRIGGER_NEXT_LEVEL = 0
TRIGGER_PREVIOUS_LEVEL = 1
DEEPEST = 4
TRIGGER = re.compile(r"Level (\d+) trigger (\d+) at (\d+),(\d+)")
# The game seed of the dungeon the routes are played in, written as the game shows a seed: the zero seed makes
# every dungeon level's seed 0 and leaves out the banner quest, whose level's way down the synthetic data's
# banner piece does not hold. The routes' fights were played out on these levels; on other seeds a crowd can
# wait at the level-1 arrival.
ROUTE_GAME_SEED = "0" * 32


def environment():
    env = dict(os.environ)
    env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
    env["SDL_AUDIODRIVER"] = "dummy"
    if os.environ.get("SKARVENDEL_PLAY_VALIDATION", "1") == "1":
        env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
    env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    env.pop("SKARVENDEL_CAPTURE_FPS", None)
    # A solo game otherwise takes a game seed of its own, and with it its levels and quests: every run plays
    # the routes' ones.
    env.setdefault("SKARVENDEL_HOST_GAME_SEED", ROUTE_GAME_SEED)
    return env


class Run:
    """One host process driven through its follow-mode script."""

    def __init__(self, host, data, folder, saves, name, extra=(), window=WINDOW, ui=("--ui-size", "640x480"),
                 core_extra=(), hero=("--hero", "Aria", "--class", "warrior"), env=None):
        self.window = window
        self.folder = os.path.join(folder, name)
        os.makedirs(self.folder)
        self.script = os.path.join(self.folder, "run.txt")
        self.ack = self.script + ".ack"
        self.core_log = os.path.join(self.folder, "core.log")
        open(self.script, "w").close()
        self.lines = 0
        cmd = [host, "--mute", "--window", f"{window[0]}x{window[1]}", *ui, *hero, *extra, "--script", self.script,
               "--script-follow", "--",
               "--data-dir", data, "--save-dir", saves, "--config-dir", saves, "--verbose",
               "--log-to-file", self.core_log, *core_extra]
        print("running:", " ".join(cmd), flush=True)
        self.proc = subprocess.Popen(cmd, cwd=self.folder, env={**environment(), **(env or {})}, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.output = []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()
        self.wait_output("following appended lines")

    def fail(self, message):
        if self.proc.poll() is None:
            self.proc.kill()
        self.reader.join(5)
        ack = open(self.ack).read() if os.path.exists(self.ack) else "(none)"
        raise AssertionError(f"{message}\nacknowledged:\n{ack}\nhost output:\n{''.join(self.output)[-6000:]}")

    def wait_output(self, text, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(text in line for line in self.output):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.fail(f"the host did not say {text!r}")

    def step(self, line, seconds=60):
        """Appends one script line and waits until the host has run it. The bound only ends a hung run: on a
        loaded machine it is never under two minutes, whatever the caller asks."""
        self.lines += 1
        with open(self.script, "a") as f:
            f.write(line + "\n")
        done = f"done {self.lines}"
        seconds = max(seconds, 120)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            text = open(self.ack).read() if os.path.exists(self.ack) else ""
            if f"rejected {self.lines} " in text:
                self.fail(f"the host rejected {line!r}")
            if done in text.splitlines():
                return
            if self.proc.poll() is not None:
                self.fail(f"the host ended before {line!r} was done")
            time.sleep(0.05)
        self.fail(f"{line!r} was not done within {seconds} s")

    def state(self, name):
        self.step(f"0 gameplaystate {name}.json")
        with open(os.path.join(self.folder, f"{name}.json")) as f:
            return json.load(f)

    def screenshot(self, name, settle=0.5):
        """Takes a screenshot after `settle` seconds; returns the decoded image (width, height, channels, rows)."""
        self.step(f"{settle} screenshot {name}.png")
        image = decode_png(os.path.join(self.folder, f"{name}.png"))
        if tuple(image[:2]) != tuple(self.window):
            self.fail(f"{name}.png is {image[0]}x{image[1]}, not the window's size")
        return image

    def enter_level(self, level, seconds=90):
        self.step(f"0 wait level {level}", seconds)
        self.step("0 waitui -loading", seconds)
        self.screenshot(f"level{level}")
        state = self.state(f"level{level}")
        if state["level"] != level or state["player"] is None:
            self.fail(f"unexpected state on level {level}: {state}")
        return state

    def triggers(self, level):
        found = {}
        with open(self.core_log, encoding="utf-8", errors="replace") as log:
            for match in TRIGGER.finditer(log.read()):
                if int(match.group(1)) == level:
                    found[int(match.group(2))] = (int(match.group(3)), int(match.group(4)))
        return found

    def finish(self, send_exit=True):
        """Ends the run (with the script's exit unless the game was quit otherwise) and checks it ended well."""
        if send_exit:
            with open(self.script, "a") as f:
                f.write("0 exit\n")
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit on the script's exit")
        self.reader.join(5)
        output = "".join(self.output)
        if self.proc.returncode != 0:
            raise AssertionError(f"exit status {self.proc.returncode}\n{output[-6000:]}")
        for marker in ("Validation Error", "VUID-", "engine::render: validation"):
            if marker in output:
                raise AssertionError(f"validation messages in the run:\n{output[-6000:]}")
        with open(self.core_log, encoding="utf-8", errors="replace") as log:
            errors = [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]
        if errors:
            raise AssertionError(f"errors in the core's log: {errors}")
        shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{self.proc.pid}"), ignore_errors=True)


def position(state):
    return state["player"]["position"]


class HeroDied(AssertionError):
    """The hero died: a state the game handles and a careful player's run may meet, then play again."""


def hero_alive(run, state, where):
    if state["player"]["dead"]:
        try:
            run.fail(f"the hero died {where} (life {life(state)}): {state}")
        except AssertionError as failure:
            raise HeroDied(str(failure)) from None


def play_again_after_death(tries, play):
    """Calls play(attempt) for attempt 0, 1, ... until it returns without the hero's death, at most `tries`
    times; returns what it returned. A death in the last try fails, as does any other failure at once."""
    for attempt in range(tries):
        try:
            return play(attempt)
        except HeroDied as death:
            if attempt + 1 == tries:
                raise
            # A death raised without words (the window runs' check) still plays again.
            words = (str(death).splitlines() or ["the state report says so"])[0]
            print(f"the hero died in try {attempt + 1} of {tries}, playing again: {words[:300]}", flush=True)


def life(state):
    """The hero's life and its most as the state report gives them (whole points), or None off a level."""
    hero = state.get("hero")
    return (hero["life"], hero["max_life"]) if hero else None


# A careful player drinks a potion of healing from the belt once the hero's life falls below this share of
# its most.
LOW_LIFE = 0.5
# The ticks a drunk potion may take to show in the report: no second potion is drunk for it meanwhile.
DRINK_TICKS = 10


def drink_when_low(run, state):
    """Drinks the first potion of healing in the hero's belt by its belt key when the report shows the hero's
    life below LOW_LIFE of its most; returns whether it drank."""
    vital = life(state)
    if vital is None or vital[0] >= LOW_LIFE * vital[1] or state["player"] is None or state["player"]["dead"]:
        return False
    if state["game_tick"] < getattr(run, "drunk_at", -DRINK_TICKS) + DRINK_TICKS:
        return False
    potion = next((item for item in state["hero"]["belt"] if "Healing" in item["name"]), None)
    if potion is None:
        return False
    print(f"  life {vital[0]}/{vital[1]} at tick {state['game_tick']}: drinking {potion['name']!r} from belt slot "
          f"{potion['slot'] + 1}", flush=True)
    run.step(f"0 key Digit{potion['slot'] + 1}")
    run.drunk_at = state["game_tick"]
    run.potions_drunk = getattr(run, "potions_drunk", 0) + 1
    return True


def wait_ticks(run, name, ticks):
    """Waits until the core has run `ticks` more game ticks (a click or a pad tap reaches the game on its
    ticks, so slow frames on a busy machine cannot let the next input come before this one was taken)."""
    first = run.state(f"{name}_0")["game_tick"]
    for attempt in range(1, 600):
        run.step("0.1 waitui -loading")
        if run.state(f"{name}_{attempt}")["game_tick"] >= first + ticks:
            return
    run.fail(f"the core ran fewer than {ticks} ticks from tick {first}")


def step_toward(run, state, target, tiles):
    here = position(state)
    step = [target[0] - here[0], target[1] - here[2]]
    length = math.hypot(*step) or 1
    scale = min(1, tiles / length)
    run.step(f"0 walkto {round(here[0] + step[0] * scale)} {round(here[2] + step[1] * scale)} 1")
    run.step("1.5 waitui -loading")


def segment_distance(point, a, b):
    ax, ay = a
    bx, by = b
    length = (bx - ax) ** 2 + (by - ay) ** 2
    t = 0 if length == 0 else max(0, min(1, ((point[0] - ax) * (bx - ax) + (point[1] - ay) * (by - ay)) / length))
    return math.dist(point, (ax + t * (bx - ax), ay + t * (by - ay)))


HEALER = 1  # the towner type of the healer
# The tiles a fight's walk keeps between its way and the stairs down.
STAIRS_MARGIN = 3
# The times a hero below half life with no potion left goes back to the town to be healed in one fight.
RETREATS = 3


def has_healing_potion(state):
    return any("Healing" in item["name"] for item in state["hero"]["belt"])


# The life a monster beside the hero may take from it on the way to the stairs up, in whole points.
BLOW = 10


def in_danger(state):
    """Whether the hero's life, less a blow from each monster beside it, falls below LOW_LIFE of its most: a
    hero with no potion left goes up to the healer then, before a crowd's blows on the way could kill it."""
    here = (position(state)[0], position(state)[2])
    beside = sum(not m["dead"] and math.dist(here, (m["position"][0], m["position"][2])) < 2 for m in state["monsters"])
    vital = life(state)
    return vital[0] - BLOW * beside < LOW_LIFE * vital[1]


def heal_in_town(run, name):
    """Walks to the healer by clicks, talks to him until his store opens (he heals the hero for nothing
    then), waits for the whole life and leaves his store."""
    state = run.state(f"{name}_town")
    healer = next((t for t in state["towners"] if t["type"] == HEALER), None)
    if healer is None:
        run.fail(f"no healer among the towners: {state['towners']}")
    for attempt in range(40):
        state = run.state(f"{name}_healer{attempt}")
        if state["ui_flags"] & UI_STORE:
            break
        spot = next((t["position"] for t in state["towners"] if t["id"] == healer["id"]), healer["position"])
        here = (position(state)[0], position(state)[2])
        away = math.dist(here, (spot[0], spot[2]))
        if away > 4:
            # To a tile two short of him on the hero's side: his own tile is taken, and a walk onto it goes
            # round him.
            to = [spot[0] + 2 * (here[0] - spot[0]) / away, spot[2] + 2 * (here[1] - spot[2]) / away]
            run.step(f"0 walkto {math.floor(to[0])} {math.floor(to[1])} 3")
            run.step("3 waitui -loading")
            continue
        run.step(f"0 entity id {healer['id']}")
        run.step("1.5 waitui -loading")
    else:
        run.fail(f"the healer's store did not open: {state}")
    for attempt in range(100):
        state = run.state(f"{name}_healed{attempt}")
        if life(state)[0] >= life(state)[1]:
            break
        run.step("0.1 waitui -loading")
    else:
        run.fail(f"the healer did not heal the hero: life {life(state)}")
    print(f"  {name}: healed in the town, life {life(state)}", flush=True)
    run.step("0 key Escape")
    run.step("0 waitui -store", 30)


def rest_in_town(run, up, name):
    """Takes the stairs up from level 1 to the town, is healed there and comes back down: what a careful player
    does with little life and no potion left."""
    walk_onto(run, up, 1, f"{name}_up")
    run.step("0 wait level 0", 90)
    run.step("0 waitui -loading", 90)
    heal_in_town(run, name)
    go_down_from_town(run, f"{name}_down")


def go_down_from_town(run, name):
    """Walks from the town onto its entrance and waits for level 1."""
    walk_onto(run, TOWN_ENTRANCE, 0, name)
    run.step("0 wait level 1", 90)
    run.step("0 waitui -loading", 90)


def away_from(here, up, stairs):
    """A point some tiles from `here` whose way leads from the stairs up and toward the stairs down: halfway
    between the two directions, so that a step never passes over the stairs up (a walk over their tiles, or a
    click the 3D view's pick takes for them, would take the hero to the town)."""
    def unit(dx, dy):
        length = math.hypot(dx, dy) or 1
        return dx / length, dy / length
    away = unit(here[0] - up[0], here[1] - up[1])
    toward = unit(stairs[0] - here[0], stairs[1] - here[1])
    direction = unit(away[0] + toward[0], away[1] + toward[1])
    if direction == (0, 0):
        direction = away
    return here[0] + direction[0] * 10, here[1] + direction[1] * 10


def leave_the_stairs_up(run, up, stairs):
    """Walks away from the stairs up, and toward the stairs down, a few tiles a look: a click near them would take
    them. A monster that comes near on the way ends the walk (the fight starts there), and the hero drinks on
    the way as in the fight."""
    state = run.state("fight_start")
    for attempt in range(12):
        hero_alive(run, state, "on the way from the stairs up")
        drink_when_low(run, state)
        here = (position(state)[0], position(state)[2])
        if math.dist(up, here) >= 10:
            break
        if attempt and any(not m["dead"] and math.dist(here, (m["position"][0], m["position"][2])) < 3
                           for m in state["monsters"]):
            break
        step_toward(run, state, away_from(here, up, stairs), 3)
        state = run.state(f"fight_start{attempt}")
    return state


def fight(run, level):
    """Attacks monsters near the hero until one lies dead; the way to none of them may pass the stairs. Below
    half its life with no potion left (counting the blows of the monsters beside it), the hero goes up to the
    town to be healed and comes back (level 1 only, where the stairs up lead to the town), and a hero that a
    walk took up to the town comes back down: at most RETREATS times in all."""
    found = run.triggers(level)
    stairs, up = found.get(TRIGGER_NEXT_LEVEL), found.get(TRIGGER_PREVIOUS_LEVEL)
    if stairs is None or up is None:
        run.fail(f"no stairs logged for level {level}: {found}")
    state = leave_the_stairs_up(run, up, stairs)
    retreats = 0
    # A click attacks once: the hero strikes again every half second, as a player clicking on would. A
    # monster the hero cannot reach (behind a wall, across water) would take every attempt: after a dozen
    # clicks on one monster the nearest other one is tried.
    clicks = {}
    lowest = (life(state) or (0, 0))[0]
    for attempt in range(120):
        state = run.state(f"fight{attempt}")
        if level == 1 and state["level"] == 0 and state["player"] is not None and retreats < RETREATS:
            # A walk that the monsters beside the hero held up went round them and over the stairs up: back
            # down, as a player would, counted as a retreat.
            retreats += 1
            print(f"  fight: the hero came up to the town at tick {state['game_tick']}: back down "
                  f"({retreats} of {RETREATS})", flush=True)
            go_down_from_town(run, f"back{retreats}")
            leave_the_stairs_up(run, up, stairs)
            clicks.clear()
            continue
        if state["level"] != level or state["player"] is None:
            run.fail(f"the hero left level {level} during the fight: {state}")
        hero_alive(run, state, "in the fight")
        if not drink_when_low(run, state) and level == 1 and retreats < RETREATS and \
                in_danger(state) and not has_healing_potion(state):
            retreats += 1
            print(f"  fight: life {life(state)} at tick {state['game_tick']} and no potion left: to the healer "
                  f"({retreats} of {RETREATS})", flush=True)
            rest_in_town(run, up, f"rest{retreats}")
            leave_the_stairs_up(run, up, stairs)
            clicks.clear()
            continue
        if (life(state) or (lowest, 0))[0] < lowest:
            here = (position(state)[0], position(state)[2])
            near = sum(not m["dead"] and math.dist(here, (m["position"][0], m["position"][2])) < 2
                       for m in state["monsters"])
            print(f"  fight: look {attempt} tick {state['game_tick']} life {life(state)}, {near} monster(s) beside "
                  f"the hero", flush=True)
        lowest = min(lowest, (life(state) or (lowest, 0))[0])
        dead = [m for m in state["monsters"] if m["dead"]]
        if dead:
            print(f"  fight: {len(dead)} dead after {attempt + 1} looks, the hero's life at least {lowest} of "
                  f"{life(state)[1]}", flush=True)
            return len(dead), state
        here = (position(state)[0], position(state)[2])
        # Neither way may pass a stairs: the one up by a wide margin (the retreats need the hero away from it),
        # the one down by a few tiles (a walk to a monster beyond it took the hero down once).
        targets = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"]) for m in state["monsters"]
                         if segment_distance(up, here, (m["position"][0], m["position"][2])) > 6
                         and segment_distance(stairs, here, (m["position"][0], m["position"][2])) > STAIRS_MARGIN)
        fresh = [t for t in targets if clicks.get(t[1], 0) < 12]
        if not fresh:
            clicks.clear()
            fresh = targets
        if not fresh:
            # Nothing to attack near: on toward the stairs down, stopping short of them, and look again.
            step_toward(run, state, stairs, max(0, min(6, math.dist(here, stairs) - STAIRS_MARGIN - 1)))
            continue
        distance, target = fresh[0]
        clicks[target] = clicks.get(target, 0) + 1
        if distance > 5:
            # Farther off a click may miss the classic view (it is refused there): nearer first.
            monster = next(m for m in state["monsters"] if m["id"] == target)
            step_toward(run, state, (monster["position"][0], monster["position"][2]), 4)
            continue
        run.step(f"0 entity id {target}")
        run.step("0.5 waitui -loading")
    run.fail("no monster died within the fight's attempts")


# Where the hero goes first when it stops short of a trigger: another side to come from.
DETOURS = [(-2, 0), (0, -2), (2, 0), (0, 2), (-2, -2), (2, 2), (-2, 2), (2, -2)]


def walk_onto(run, target, level, name):
    """Walks to the trigger tile until the level changes; the held click walks the path in pieces. A hero
    that stopped short of the tile comes at it again from another side. On a loaded machine a piece covers
    fewer tiles (the core runs at most one tick a frame), so the walk goes on while the hero comes closer:
    at most 20 attempts that bring it no closer, and 120 in all. A hero held where it stands by monsters
    next to it (each hit stops its walk) strikes the nearest of them first: those attempts are not counted,
    up to 60 of those."""
    last, detours, idle, closest, strikes = None, 0, 0, None, 0
    for attempt in range(120 + 60):
        if idle >= 20 or attempt - strikes >= 120:
            break
        run.step(f"0 walkto {target[0]} {target[1]} 3")
        run.step("3 waitui -loading")
        state = run.state(f"{name}_{attempt}")
        hero = state["player"]["position"] if state["player"] else None
        print(f"  {name}: tick {state['game_tick']} level {state['level']} hero at {hero} life {life(state)}", flush=True)
        if state["level"] != level or hero is None:
            return  # on the way to the next level (no hero while it loads)
        hero_alive(run, state, f"on the way to {name}")
        drink_when_low(run, state)
        away = math.dist((hero[0], hero[2]), target)
        if closest is None or away < closest - 0.5:
            closest, idle = away, 0
        else:
            idle += 1
        if last is not None and math.dist(last, hero) < 0.1:
            held = sorted((math.dist((hero[0], hero[2]), (m["position"][0], m["position"][2])), m["id"])
                          for m in state["monsters"] if not m["dead"])
            if held and held[0][0] < 1.6 and strikes < 60:
                strikes += 1
                idle -= 1
                for _ in range(4):
                    run.step(f"0 entity id {held[0][1]}")
                    run.step("0.5 waitui -loading")
                continue
            dx, dy = DETOURS[detours % len(DETOURS)]
            detours += 1
            run.step(f"0 walkto {target[0] + dx} {target[1] + dy} 2")
            run.step("2.5 waitui -loading")
        last = hero
    run.fail(f"the hero did not reach {name} at {target}")


def take_stairs_down(run, level):
    stairs = run.triggers(level).get(TRIGGER_NEXT_LEVEL)
    if stairs is None:
        run.fail(f"no stairs down logged for level {level}: {run.triggers(level)}")
    walk_onto(run, stairs, level, f"stairs{level}")


def keep_shots(tmp, shots_name, keep):
    """Copies the screenshots of the first and second runs under tmp into shots_name in the working folder
    (replacing what an earlier run left there), then removes tmp unless it is to be kept."""
    shots = os.path.join(os.getcwd(), shots_name)
    shutil.rmtree(shots, ignore_errors=True)
    for run in ("first", "second"):
        folder = os.path.join(tmp, run)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.endswith(".png"):
                os.makedirs(shots, exist_ok=True)
                shutil.copy(os.path.join(folder, name), os.path.join(shots, f"{run}_{name}"))
    if keep:
        print(f"kept {tmp}")
    else:
        shutil.rmtree(tmp, ignore_errors=True)


# A hero that dies on the way starts again as a new hero, at most this many times in all.
TRIES = 3


def play_route(host, data, tmp, attempt):
    """One try of the route: the new hero from the town to level 4, saved there and continued. A try after a
    death keeps the dead hero's folders aside under names of their own and starts from fresh ones."""
    if attempt:
        for name in ("saves", "first", "second"):
            if os.path.exists(os.path.join(tmp, name)):
                os.rename(os.path.join(tmp, name), os.path.join(tmp, f"{name}_died{attempt}"))
    saves = os.path.join(tmp, "saves")
    os.makedirs(saves)
    first = Run(host, data, tmp, saves, "first")
    first.step("0.3 waitui -loading", 90)
    first.step("0 wait ingame", 90)
    first.step("0 waitui -loading", 90)
    first.screenshot("town")
    town = first.state("town")
    if town["level"] != 0 or town["player"] is None:
        first.fail(f"the new hero is not in the town: {town}")
    start = position(town)
    first.step("0 walkto 76 68 2")
    first.step("2 waitui -loading")
    walked = first.state("walked")
    if math.dist(start, position(walked)) < 0.9:
        first.fail(f"the hero did not walk in the town: {start} -> {position(walked)}")

    walk_onto(first, TOWN_ENTRANCE, 0, "entrance")
    first.enter_level(1)
    kills, fought = fight(first, 1)
    print(f"level 1: {kills} monster(s) dead around the hero at {position(fought)}", flush=True)
    for level in range(1, DEEPEST):
        take_stairs_down(first, level)
        state = first.enter_level(level + 1)
        hero_alive(first, state, f"on level {level + 1}")
    # The hero may still be finishing a step when the level is entered: it is saved once it stands still
    # over ten ticks, and where it stands after the save is where the continued game must put it.
    standing = position(first.state("before_save"))
    for attempt in range(30):
        wait_ticks(first, f"still_{attempt}", 10)
        state = first.state(f"before_save_{attempt}")
        hero_alive(first, state, "before the save")
        here = position(state)
        if math.dist(here, standing) < 0.01:
            break
        standing = here
    else:
        first.fail(f"the hero did not come to a stand before the save: {standing}")
    first.step("0 key F2")
    first.step("2 waitui -loading")
    saved = first.state("after_save")
    hero_alive(first, saved, "while saving")
    saved_at = position(saved)
    if math.dist(saved_at, standing) > 0.01:
        first.fail(f"the hero moved while saving: {standing} -> {saved_at}")
    first.finish()

    second = Run(host, data, tmp, saves, "second", extra=["--continue"])
    second.step("0.3 waitui -loading", 90)
    second.step("0 wait ingame", 90)
    state = second.enter_level(DEEPEST)
    if math.dist(position(state), saved_at) > 1.5:
        second.fail(f"the continued hero stands at {position(state)}, saved at {saved_at}")
    hero_alive(second, state, "after continuing")
    second.finish()


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp = tempfile.mkdtemp(prefix="skarvendel-play-")
    try:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        play_again_after_death(TRIES, lambda attempt: play_route(host, data, tmp, attempt))
        print(f"game: ok (town, levels 1-{DEEPEST}, saved and continued)")
    finally:
        # The screenshots stay beside the test for inspection.
        keep_shots(tmp, "game_run_shots", keep)


if __name__ == "__main__":
    main()
