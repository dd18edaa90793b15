#!/usr/bin/env python3
"""The player at the window, as the window tests play: pointer moves, clicks and key presses through the
window system (xdotool's XTest input), the waits on the host's state reports, and the route through the
scripted game (the panels, the towners, the stores, the healer, the descent with its fights, potions and
saves) with the hero's record to compare a continued game with."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import (  # noqa: E402
    DEEPEST, HIDDEN, LOW_LIFE, MENU_OPEN, UI_STORE, HeroDied, TRIGGER_NEXT_LEVEL)

WINDOW = (1280, 720)
SMITH, HEALER = 0, 1  # the towner types of the smith and the healer
DEATHS = 6  # the deaths the whole route takes (loading the save each time) before it fails
BELT = 8  # the belt's slots
SMITH_STOCK_MOST = 25  # Page Down presses that reach the end of the smith's basic list (24 items at most)
# The short route's local seed. The town's seed, and with it the smith's stock, is the local generator's first
# draw of a solo game with a given game seed: unseeded, about one stock in 36 holds nothing a new warrior's
# 100 gold pays for. Seed 2's stock shows a dagger for 70 gold on the list's first page.
SHORT_LOCAL_SEED = "2"
# Window pixels round a tile's projected centre tried in turn when aiming at it in the 3D view (a tile is
# some 50 pixels wide there).
AIM_OFFSETS = [(0, 0), (0, 8), (-12, 4), (12, 4), (0, -8), (-12, -4), (12, -4), (0, 14)]
# Sides of a tile the hero goes round to when it cannot be clicked from where the hero stands.
DETOURS = [(3, 0), (0, 3), (-3, 0), (0, -3), (3, 3), (-3, 3), (3, -3), (-3, -3)]
PANELS = [("KeyI", "i", "inventory", "right"), ("KeyC", "c", "character", "left"), ("KeyB", "b", "spellbook", "right"),
          ("Tab", "Tab", "automap", "automap")]


STARTED = time.monotonic()


def say(text):
    """Prints a step of the route with the seconds since the test began."""
    print(f"[{time.monotonic() - STARTED:6.1f} s] {text}", flush=True)


# How long a click holds its button, in seconds: far below the game's hold-to-walk, which re-aims the hero at
# the pointer once it has walked most of a tile (some seven ticks of 50 ms).
CLICK_HOLD = 0.05


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=30)


class Player:
    """The window-system side: pointer and keys into the host's window, and the checks of what it shows."""

    def __init__(self, run):
        self.run = run
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(run.proc.pid)],
                               capture_output=True, text=True, timeout=60)
        ids = found.stdout.split()
        if not ids:
            run.fail(f"the host's window was not found: {found.stderr}")
        self.window = ids[0]
        xdotool("windowfocus", "--sync", self.window)
        self.reports = 0

    def frame(self):
        """Returns once the host has drawn at least one more frame (a step needs a frame to run)."""
        self.run.step("0.05 waitui -mainmenu")

    def key(self, name):
        xdotool("key", "--delay", "60", name)
        self.frame()

    def point(self, at):
        xdotool("mousemove", "--window", self.window, at[0], at[1])
        self.frame()

    def click(self, at, button=1):
        """Moves the pointer there, then clicks as a player does: the button held a twentieth of a second
        whatever the load. A press held over a round trip of the script (half a second and more on a busy
        machine) is the game's held button, which walks the hero on toward the pointer."""
        self.point(at)
        xdotool("mousedown", button, "sleep", CLICK_HOLD, "mouseup", button)
        self.frame()

    def state(self):
        self.reports += 1
        return self.run.state(f"state{self.reports:03}")

    def project(self, what):
        self.reports += 1
        name = f"project{self.reports:03}.json"
        self.run.step(f"0 project {what} {name}")
        with open(os.path.join(self.run.folder, name)) as f:
            return json.load(f)


def wounded(state):
    """Whether the hero's life is below LOW_LIFE of its most: a careful player drinks a potion then."""
    hero = state["hero"]
    return hero is not None and hero["life"] < LOW_LIFE * hero["max_life"]


def healthy(state):
    """Whether the hero is fit to go on from a save: three quarters of its life, or half and a potion."""
    hero = state["hero"]
    return hero["life"] * 4 >= hero["max_life"] * 3 or (not wounded(state) and bool(potions(state)))


def ui_flags_wait(run, name, wanted=True, seconds=30):
    run.step(f"0 waitui {'' if wanted else '-'}{name}", seconds)


def classic_game_folders(writer, prefix):
    """A new scratch folder for a window run, xdotool being there: (the folder, its classic-only game data of
    seed 1, its empty save folder)."""
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    tmp = tempfile.mkdtemp(prefix=prefix)
    data, saves = os.path.join(tmp, "vhorak"), os.path.join(tmp, "saves")
    os.makedirs(saves)
    try:
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
    except BaseException:
        shutil.rmtree(tmp, ignore_errors=True)
        raise
    return tmp, data, saves


def wait_frontend(run, stage, what, mirrored=None, tries=300, title=None):
    """The front end's state once it stands at `stage` (with its entries mirrored or not, when `mirrored` is
    given, and under `title`, when given)."""
    for attempt in range(tries):
        front = run.state(f"front{stage}_{attempt}")["frontend"]
        if front is not None and front["stage"] == stage and mirrored in (None, front["mirrored"]) and \
                title in (None, front["title"]):
            return front
        run.step("0.1 waitui -loading")
    run.fail(f"the front end did not come to {what} (stage {stage}): {front}")


def choose_normal_difficulty(run):
    """Return on the difficulty choice of a new single-player game, which stands on Normal."""
    front = wait_frontend(run, 2, "the difficulty choice", mirrored=True, title="Choose Difficulty")
    if front["entries"][front["focus"]]["label"] != "Normal":
        run.fail(f"the difficulty choice does not stand on Normal: {front}")
    xdotool("key", "Return")


def wait_death_settled(route, ticks=31):
    """Waits until the dead hero has lain on its death's last frame for 30 game ticks: only from then on does
    the game take Escape for the death (the dead flag shows from the fatal blow on)."""
    since = None
    for attempt in range(1500):
        state = route.player.state()
        hero = state["player"]
        if hero is not None and hero["frame"] >= hero["frame_count"] - 1:
            since = state["game_tick"] if since is None else since
            if state["game_tick"] >= since + ticks:
                return
    route.run.fail(f"the dead hero's animation did not come to rest: {state['player']}")


def region_differs(a, b, rect, minimum=0.05):
    """Whether at least `minimum` of the pixels in rect (x0, y0, x1, y1) differ between the two images."""
    _, _, channels, rows_a = a
    _, _, _, rows_b = b
    x0, y0, x1, y1 = rect
    changed = total = 0
    for y in range(y0, y1, 4):
        ra, rb = rows_a[y], rows_b[y]
        for x in range(x0, x1, 4):
            i = x * channels
            total += 1
            if abs(ra[i] - rb[i]) + abs(ra[i + 1] - rb[i + 1]) + abs(ra[i + 2] - rb[i + 2]) > 24:
                changed += 1
    return total and changed / total >= minimum


def level_drawn(image, rect=None):
    """Whether most sampled pixels of the view are not the clear colour (black)."""
    width, height, channels, rows = image
    x0, y0, x1, y1 = rect or (0, 0, width, height)
    lit = total = 0
    for y in range(y0, y1, 8):
        row = rows[y]
        for x in range(x0, x1, 8):
            i = x * channels
            total += 1
            if row[i] + row[i + 1] + row[i + 2] > 12:
                lit += 1
    return lit / total > 0.5


# The classic interface's rectangles in a 1280x720 window with the classic screen at the window's size: the
# 640x480 interface rectangle in the middle holds the side panels (320x352 at its top corners) and the
# store's text panel; the world view lies above the main panel.
UI = ((WINDOW[0] - 640) // 2, (WINDOW[1] - 480) // 2)
RECTS = {"left": (UI[0], UI[1], UI[0] + 320, UI[1] + 352), "right": (UI[0] + 320, UI[1], UI[0] + 640, UI[1] + 352),
         "store": (UI[0] + 347, UI[1] + 28, UI[0] + 612, UI[1] + 325), "view": (0, 0, WINDOW[0], UI[1] + 352),
         "automap": (0, 0, 160, 40)}  # the automap's level name at the top left


def potions(state):
    """The healing potions in the hero's belt."""
    return [entry for entry in state["hero"]["belt"] if "Healing" in entry["name"] or "Rejuvenation" in entry["name"]]


class Route:
    def __init__(self, run, mode):
        self.run = run
        self.mode = mode
        self.player = Player(run)
        self.shots = 0
        # Whether a death ends the step under way (HeroDied) for the route to load its save.
        self.mortal = False
        self.saved = False
        self.deaths = 0
        self.drunk = 0  # potions drunk

    def check(self, state):
        if self.mortal and state["player"] is not None and state["player"]["dead"]:
            raise HeroDied()

    def shot(self, name, settle=0.3):
        self.shots += 1
        return self.run.screenshot(f"{self.shots:02}_{name}", settle)

    def hero(self, state):
        return state["player"]["position"][0], state["player"]["position"][2]

    def settle(self, seconds=20):
        """Waits until the hero stands still (two reports a quarter second apart agree); returns the state."""
        last = None
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.run.step("0.25 waitui -loading", 60)
            state = self.player.state()
            if state["player"] is None:
                return state
            self.check(state)
            here = self.hero(state)
            if last is not None and math.dist(here, last) < 0.01 and state["player"]["anim"] != 1:
                return state
            last = here
        return state

    def clickable(self, projection):
        return projection["point"] is not None and projection["inside"] and not projection["over_interface"]

    def fend_off(self, state, reach=2.5, rounds=120):
        """Fights the monsters standing by the hero until none is left within `reach` tiles: their blows stop
        the hero at every step, so that no click on the floor would take it anywhere."""
        return self.melee(state, reach, rounds)

    def melee(self, state, reach, rounds, done=lambda state: False):
        """Holds the button down on the nearest monster in sight within `reach` tiles, as a player does: the
        game repeats the hero's blows at its own pace while the button is down, whatever the pace of the
        reports. Each report moves the pointer onto the nearest monster again (the one struck may have died or
        another come closer). Below half life the hero lets go and drinks a healing potion from its belt.
        Ends when `done`(state) holds, when no monster is within reach, or when the hero is dead; a monster
        whose blows the hero does not trade (out of a click's walk round a wall) is left after a few reports."""
        held = None  # the monster under the held button
        idle = {}  # reports in a row in which the hero neither struck nor moved, per monster
        last = None
        try:
            for _ in range(rounds):
                self.check(state)
                if state["player"] is None or state["player"]["dead"] or done(state):
                    return state
                if wounded(state):
                    if held is not None:
                        self.release()
                        held = None
                    if self.drink(state):
                        state = self.player.state()
                        continue
                here = self.hero(state)
                close = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"])
                               for m in state["monsters"] if not m["dead"] and not m["flags"] & HIDDEN)
                close = [m for distance, m in close if distance <= reach and idle.get(m, 0) < 4]
                target = point = None
                for monster in close:
                    p = self.player.project(f"entity {monster}")
                    if self.clickable(p):
                        target, point = monster, p["point"]
                        break
                if target is None:
                    return state
                self.player.point(point)
                if held is None:
                    xdotool("mousedown", 1)
                    held = target
                state = self.player.state()
                if state["player"] is None:
                    return state
                striking = state["player"]["anim"] == 2
                moved = last is not None and math.dist(self.hero(state), last) >= 0.2
                last = self.hero(state)
                # Beside the monster the button stays down: the game strikes as soon as the blows taken let
                # the hero.
                beside = next((math.dist(last, (m["position"][0], m["position"][2])) < 1.6
                               for m in state["monsters"] if m["id"] == target), False)
                idle[target] = 0 if striking or moved or beside else idle.get(target, 0) + 1
                if idle[target] >= 2:
                    # The button went down on the floor, or the hero stands short of the monster: pressed again.
                    self.release()
                    held = None
            return state
        finally:
            if held is not None:
                self.release()

    def release(self):
        xdotool("mouseup", 1)
        self.player.frame()

    def drink(self, state):
        """Drinks the first healing potion of the belt by its number key; whether there was one."""
        belt, life = state["hero"]["belt"], state["hero"]["life"]
        if not potions(state):
            return False
        potion = potions(state)[0]
        self.player.key(str(potion["slot"] + 1))
        # A blow may kill the hero before the potion is drunk.
        state = self.wait_state(lambda s: s["player"] is None or s["player"]["dead"] or
                                len(s["hero"]["belt"]) < len(belt), "the potion drunk")
        self.check(state)
        self.drunk += 1
        say(f"life {life} of {state['hero']['max_life']}: drank {potion['name']!r}, life {state['hero']['life']}")
        return True

    def walk_toward(self, target, stop=1.5, tries=30, must=True, level=None):
        """Clicks floor tiles on the way to the target tile on `level` (the level the hero stands on, when not
        given) until the hero stands within `stop` tiles. A tile whose click did not move the hero (a wall, a
        tile out of reach) is not clicked again; the others are tried further along the way, then beside it."""
        state = self.settle()
        level = state["level"] if level is None else level
        refused = set()
        for _ in range(tries):
            # A click may take the hero through a level's way out (or leave it loading the next level): the
            # caller meets what stands there.
            if state["player"] is None or state["level"] != level:
                return state
            state = self.fend_off(state)
            if state["player"] is None or state["level"] != level:
                return state
            here = self.hero(state)
            distance = math.dist(here, target)
            if distance <= stop:
                return state
            direction = ((target[0] + 0.5 - here[0]) / distance, (target[1] + 0.5 - here[1]) / distance)
            candidates = []
            for reach in (6, 4, 2.5, 1.5):
                reach = min(reach, distance)
                for side in (0, 2, -2, 4, -4):
                    candidates.append((math.floor(here[0] + direction[0] * reach - direction[1] * side),
                                       math.floor(here[1] + direction[1] * reach + direction[0] * side)))
            for tile in dict.fromkeys(candidates):
                if tile in refused or tile == (math.floor(here[0]), math.floor(here[1])):
                    continue
                p = self.player.project(f"tile {tile[0]} {tile[1]}")
                if self.clickable(p):
                    break
                refused.add(tile)
            else:
                if not must:
                    return state
                self.run.fail(f"no tile toward {target} can be clicked from {here}")
            self.player.click(p["point"])
            state = self.settle()
            if state["player"] is not None and math.dist(self.hero(state), here) < 0.5:
                refused.add(tile)
        if must:
            self.run.fail(f"the hero did not come near {target}: at {self.hero(state)}")
        return state

    def travel(self, target, stop=1.5, rounds=120):
        """Walks toward the target tile with the button held down, as a player does: the game walks the hero on
        toward the tile under the pointer at its own pace, and each report moves the pointer to a tile further
        along the way. A monster within reach is fought first; where the hero makes no headway (a wall in the
        way) or no tile ahead can be clicked, walk_toward's clicks take over for a stretch. Returns the state
        once the hero stands within `stop` tiles, or has left the level."""
        state = self.player.state()
        level = state["level"]
        held = False
        stalled = 0
        try:
            for _ in range(rounds):
                self.check(state)
                # A press on a towner on the way opens his store: the caller sees it.
                if state["player"] is None or state["level"] != level or state["ui_flags"] & UI_STORE:
                    return state
                here = self.hero(state)
                distance = math.dist(here, target)
                if distance <= stop:
                    return state
                near = [m for m in state["monsters"] if not m["dead"] and not m["flags"] & HIDDEN and
                        math.dist(here, (m["position"][0], m["position"][2])) <= 2.5]
                at = None
                if not near and stalled < 3:
                    direction = ((target[0] + 0.5 - here[0]) / distance, (target[1] + 0.5 - here[1]) / distance)
                    for reach in (5, 3):
                        reach = min(reach, distance)
                        tile = (math.floor(here[0] + direction[0] * reach), math.floor(here[1] + direction[1] * reach))
                        p = self.player.project(f"tile {tile[0]} {tile[1]}")
                        if self.clickable(p):
                            at = p["point"]
                            break
                if at is None:
                    if held:
                        self.release()
                        held = False
                    state = self.fend_off(state) if near else self.walk_toward(target, stop, tries=2, must=False)
                    stalled = 0
                    continue
                self.player.point(at)
                if not held:
                    xdotool("mousedown", 1)
                    held = True
                state = self.player.state()
                if state["player"] is not None:
                    stalled = stalled + 1 if math.dist(self.hero(state), here) < 0.3 else 0
            return state
        finally:
            if held:
                self.release()

    def click_entity(self, entity_id):
        p = self.player.project(f"entity {entity_id}")
        if not self.clickable(p):
            return False
        self.player.click(p["point"])
        return True

    # The route's steps.
    def panels(self):
        before = self.shot("town")
        if not level_drawn(before, RECTS["view"]):
            self.run.fail("the town is not drawn")
        for key, xkey, flag, side in PANELS:
            self.player.key(xkey)
            ui_flags_wait(self.run, flag)
            opened = self.shot(flag)
            if not region_differs(before, opened, RECTS[side]):
                self.run.fail(f"the {flag} does not show in its rectangle {RECTS[side]}")
            self.player.key(xkey)
            ui_flags_wait(self.run, flag, wanted=False)
        say("panels: inventory, character, spell book and automap opened and closed")

    def towners_in_view(self):
        """Every towner drawn in the 3D view clear of the interface is what the host's own pointer pick takes
        at the point a click on it aims at (the camera's framing lets each be clicked)."""
        state = self.player.state()
        picked, missed = [], []
        for towner in state["towners"]:
            p = self.player.project(f"entity {towner['id']}")
            if not self.clickable(p):
                continue
            _, entity = self.hover(p["point"])
            (picked if int(entity, 16) == towner["id"] else missed).append((towner["type"], p["point"], entity))
        if missed:
            self.run.fail(f"towners drawn in the view the pointer does not pick (type, point, picked): {missed}")
        if not picked:
            self.run.fail(f"no towner is drawn in the view: {state['towners']}")
        say(f"towners: the pointer picks each of the {len(picked)} in the view")

    def visit(self, kind, name):
        """Walks to the towner of that type by clicks and clicks him until his store opens."""
        state = self.player.state()
        towner = next((t for t in state["towners"] if t["type"] == kind), None)
        if towner is None:
            self.run.fail(f"no {name} among the towners: {state['towners']}")
        spot = (math.floor(towner["position"][0]), math.floor(towner["position"][2]))
        self.travel(spot, stop=4)
        self.walk_toward(spot, stop=4)
        for _ in range(5):
            # A click on the floor on the way may land on the towner and open his store already; a further click
            # on him would then be a click on the world beside the store's panel.
            if self.player.state()["ui_flags"] & UI_STORE:
                break
            if not self.click_entity(towner["id"]):
                self.walk_toward(spot, stop=2.5)
                continue
            # The hero walks to the towner and greets him before the store opens. Once it stands still with no
            # store open, the click did not reach him (a towner walked into the way, the hero was stopped on
            # the way), and he is clicked again, as a player would.
            self.settle(60)
            self.run.step("0.5 waitui -loading", 60)
            if self.player.state()["ui_flags"] & UI_STORE:
                break
            say(f"store: the click on the {name} opened no store; clicking him again")
        else:
            self.run.fail(f"five clicks on the {name} opened no store")
        ui_flags_wait(self.run, "store", seconds=60)

    def healer(self):
        """Talks to the healer, who heals the hero for nothing, and buys healing potions for the belt with the
        hero's gold (bought potions go to the belt): at least one."""
        self.visit(HEALER, "healer")
        state = self.wait_state(lambda s: s["hero"]["life"] == s["hero"]["max_life"], "the healer's healing")
        bought = []
        escapes = 1  # from the healer's menu
        if state["hero"]["gold"] > 0 and len(state["hero"]["belt"]) < BELT:
            escapes = 2  # from his list, back to his menu first
            gold = self.open_line("Buy items", "the healer's items")
            free = BELT - len(state["hero"]["belt"])
            while len(bought) < free:
                lines = self.wait_store(lambda s: any(line["price"] > 0 for line in s["lines"]), "the healer's items")
                potion = next((line for line in lines["lines"] if line["choosable"] and 0 < line["price"] <= gold and
                               line["text"].startswith("Potion of Healing")), None)
                if potion is None:
                    break
                state = self.deal(potion, lambda before, after: before - after == potion["price"], "the purchase")
                gold = state["hero"]["gold"]
                bought.append(potion["price"])
        if not bought:
            self.run.fail(f"no potion of healing was bought with {state['hero']['gold']} gold: {state['store']}")
        for _ in range(escapes):
            self.player.key("Escape")
        ui_flags_wait(self.run, "store", wanted=False)
        state = self.player.state()
        say(f"healer: life {state['hero']['life']} of {state['hero']['max_life']}, bought {len(bought)} potions "
            f"for {sum(bought)} gold; belt {[entry['name'] for entry in state['hero']['belt']]}")
        return state

    def store(self):
        self.visit(SMITH, "smith")
        ui_flags_wait(self.run, "store", seconds=60)
        opened = self.shot("store", settle=0)
        def offered(lines=None):
            """The lines of the list shown (or of `lines`) that the hero may buy."""
            lines = self.player.state()["store"]["lines"] if lines is None else lines
            return [line for line in lines if line["price"] > 0 and line["choosable"]]

        def price(line):
            return line["price"]

        def affordable(gold):
            """The cheapest line the hero can pay for on the first page of the list that shows one, paging on
            with Page Down as a player looks through the list (the first press takes the selection to the
            page's last line, the next ones scroll); None once the list's end shows none. The list shows four
            items at a time, so an affordable one may lie below the first page."""
            last = None
            for _ in range(SMITH_STOCK_MOST):
                shown = self.steady_store()["store"]["lines"]
                fits = [line for line in offered(shown) if line["price"] <= gold]
                if fits:
                    return min(fits, key=price)
                if shown == last:
                    return None
                last = shown
                self.player.key("Page_Down")
            self.run.fail(f"{SMITH_STOCK_MOST} presses of Page Down did not reach the end of the smith's list")

        gold = self.open_line("Buy basic", "the list of basic items")
        item = affordable(gold)
        if item is None:
            self.run.fail(f"no item of the smith's list costs {gold} gold or less")
        self.shot("store_list")
        state = self.deal(item, lambda before, after: before - after == item["price"], "the purchase")
        names = [i["name"] for i in state["hero"]["inventory"]]
        say(f"store: bought {item['text']!r} for {item['price']} gold; inventory {names}")
        if not state["store"]:
            self.run.fail("the store closed on a click inside its panel")
        self.player.key("Escape")
        self.player.key("Escape")
        ui_flags_wait(self.run, "store", wanted=False)
        # The hero did not move while the store was open: the frame after it closes shows the same place.
        closed = self.shot("after_store")
        if not region_differs(closed, opened, RECTS["store"], 0.2):
            self.run.fail("the store was opened but its panel is not drawn in the first frame after it opened")

    def open_line(self, prefix, what):
        """Selects the store's line beginning with `prefix` with the arrow keys and opens it with one Return;
        returns the hero's gold."""
        lines = self.player.state()["store"]["lines"]
        wanted = next((line for line in lines if line["text"].startswith(prefix)), None)
        if wanted is None:
            self.run.fail(f"no '{prefix}' line: {lines}")
        state = self.steady_store()
        for _ in range(12):
            shown = state["store"]["lines"]
            if next(line for line in shown if line["line"] == wanted["line"])["selected"]:
                break
            # One press moves the selection to the next line that can be chosen, and no further.
            choosable = [line["line"] for line in shown if line["choosable"]]
            selected = next(line["line"] for line in shown if line["selected"])
            following = choosable[(choosable.index(selected) + 1) % len(choosable)] if selected in choosable else None
            self.player.key("Down")
            state = self.steady_store()
            now = next((line["line"] for line in state["store"]["lines"] if line["selected"]), None)
            if following is not None and now != following:
                self.run.fail(f"one Down moved the store's selection from line {selected} to {now}, not {following}")
        self.player.key("Return")
        self.wait_store(lambda s: any(line["price"] > 0 for line in s["lines"]), what)
        self.steady_store()
        return state["hero"]["gold"]

    def steady_store(self):
        """The state once two reports in a row show the same store lines (a key's step shows in a later report)."""
        last = None
        for _ in range(40):
            state = self.player.state()
            if state["store"] is not None and state["store"] == last:
                return state
            last = state["store"]
            self.player.frame()
        self.run.fail(f"the store's lines do not come to rest: {last}")

    def deal(self, line, paid, what):
        """Clicks the line, then "Yes" in the confirmation; returns the state once the gold changed as
        `paid`(before, after) says."""
        state = self.steady_store()
        gold = state["hero"]["gold"]
        shown = next((entry for entry in state["store"]["lines"] if entry["line"] == line["line"]), None)
        if shown is None or shown["text"] != line["text"]:
            self.run.fail(f"line {line['line']} no longer shows {line['text']!r}: {state['store']['lines']}")
        self.click_line(line["line"])
        confirm = self.wait_store(lambda s: any(entry["text"] == "Yes" for entry in s["lines"]), "the confirmation")
        self.shot("store_confirm")
        yes = next(entry for entry in confirm["lines"] if entry["text"] == "Yes")
        self.click_line(yes["line"])
        state = self.wait_state(lambda s: s["hero"]["gold"] != gold, what)
        if not paid(gold, state["hero"]["gold"]):
            self.run.fail(f"{what}: the gold went from {gold} to {state['hero']['gold']}, the line said {line['price']}")
        return state

    def click_line(self, line):
        p = self.player.project(f"storeline {line}")
        if p["point"] is None:
            self.run.fail(f"store line {line} cannot be clicked: {p}")
        self.player.click(p["point"])

    def wait_state(self, test, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            state = self.player.state()
            if test(state):
                return state
            self.run.step("0.2 waitui -loading")
        self.run.fail(f"no {what} in the state reports: {state}")

    def wait_store(self, test, what):
        return self.wait_state(lambda s: s["store"] is not None and test(s["store"]), what)["store"]

    def stairs_down(self):
        """The tile of the current level's way down (the town's cathedral entrance, a level's stairs), as the
        host's state report gives it."""
        state = self.player.state()
        tile = next((t["tile"] for t in state["triggers"] if t["kind"] == TRIGGER_NEXT_LEVEL), None)
        if tile is None:
            self.run.fail(f"no way down among the level's triggers: {state['triggers']}")
        return tuple(tile)

    def hover(self, at):
        """The tile and entity the host's own pointer pick gives with the pointer at the window point `at`
        (3D view), from its position log."""
        self.player.point(at)
        self.player.frame()
        seen = sum(1 for line in self.run.output if "hover tile" in line)
        self.run.step("0 logpos")
        for _ in range(200):
            lines = [line for line in self.run.output if "hover tile" in line]
            if len(lines) > seen:
                found = re.search(r"hover tile (-?\d+),(-?\d+) entity (\S+)", lines[-1])
                if found is None:
                    self.run.fail(f"the position log has no hover: {lines[-1]!r}")
                return (int(found.group(1)), int(found.group(2))), found.group(3)
            self.player.frame()
        self.run.fail("the host did not log the hover after 'logpos'")

    def aim_at_tile(self, tile):
        """A window point whose click reaches the tile: in the 3D view a point near the tile's centre that
        the host's pick takes for that tile and no entity (walls and arches in front of a stairwell can hide
        its centre); in the classic view the tile's centre if it is clear. None when there is none."""
        p = self.player.project(f"tile {tile[0]} {tile[1]}")
        if not self.clickable(p):
            return None
        if self.mode != "3d":
            return p["point"]
        cx, cy = p["point"]
        for dx, dy in AIM_OFFSETS:
            at = (cx + dx, cy + dy)
            if not (0 <= at[0] < WINDOW[0] and 0 <= at[1] < WINDOW[1]):
                continue
            picked, entity = self.hover(at)
            if picked == tuple(tile) and int(entity, 16) == 0:
                return at
        return None

    def take(self, tile, level, name):
        """Walks toward the tile until it can be clicked (the tiles around stairs are often not floor), then
        clicks it until the next level loads. Where no point of the tile can be clicked, or the click leaves
        the hero where it stood (the way round a wall is longer than a click's walk), the hero goes round to
        another side of the tile first."""
        to = level + 1
        state = self.travel(tile, stop=3)
        if state["ui_flags"] & UI_STORE:
            self.player.key("Escape")
            ui_flags_wait(self.run, "store", wanted=False)
        # The walk may take the hero through the way down already: it meets what stands there once it arrived.
        if state["level"] == level:
            self.walk_toward(tile, stop=3, must=False, level=level)
        tried = []
        for attempt in range(16):
            state = self.settle()
            if state["level"] != level or state["player"] is None:
                break
            state = self.fend_off(state)
            here = self.hero(state) if state["player"] is not None else None
            at = self.aim_at_tile(tile)
            if at is not None:
                self.player.click(at)
                state = self.settle()
            if state["level"] != level or state["player"] is None:
                break
            moved = at is not None and here is not None and math.dist(self.hero(state), here) >= 0.5
            tried.append((here, at, self.hero(state)))
            if not moved:
                dx, dy = DETOURS[attempt % len(DETOURS)]
                self.walk_toward((tile[0] + dx, tile[1] + dy), stop=1.5, tries=6, must=False, level=level)
        else:
            self.shot(f"level{level}_stairs_not_taken")
            self.run.fail(f"the clicks on {tile} did not take the hero to level {to}; "
                          f"(hero before, point clicked, hero after): {tried}")
        self.run.step(f"0 wait level {to}", 120)
        self.run.step("0 waitui -loading", 120)
        shot = self.shot(f"level{to}")
        if not level_drawn(shot, RECTS["view"]):
            self.run.fail(f"level {to} is not drawn")
        say(f"{name}: on level {to}")

    def descend(self):
        """Takes the ways down level by level to the deepest level; on level 1 the hero fights until a monster
        dies and picks up an item lying near. The game is saved on arrival on each level while the hero is
        healthy (a save at low life would only bring back a hero about to die); a death loads the last save and
        plays on from there, up to DEATHS times. Returns the hero's record at the save
        on the deepest level."""
        self.mortal = True
        fought = False
        while True:
            try:
                state = self.player.state()
                level = state["level"]
                if level == 1 and not fought:
                    self.fight()
                    self.pick_up()
                    fought = True
                if level == DEEPEST:
                    # A monster in sight may come on while the continued game loads: none is left near first.
                    self.fend_off(state, reach=6)
                    return self.save()
                self.take(self.stairs_down(), level, "cathedral" if level == 0 else "stairs")
                state = self.player.state()
                if wounded(state):
                    self.drink(state)
                    state = self.player.state()
                if level + 1 < DEEPEST and healthy(state):
                    self.save()
                    fought = fought and level + 1 > 1
            except HeroDied:
                if not self.saved:
                    self.shot("dead")
                    self.run.fail("the hero died before the first save")
                self.deaths += 1
                say(f"the hero died on level {self.player.state()['level']} ({self.deaths} of {DEATHS} deaths "
                    "allowed)")
                if self.deaths > DEATHS:
                    self.shot("dead")
                    self.run.fail(f"the hero died {self.deaths} times")
                self.load_after_death()
                fought = fought and self.player.state()["level"] > 1

    def save(self):
        """Saves through the pause menu's "Save game"; returns the hero's record, taken while the menu stands
        over the game."""
        _, menu = self.pause_menu("save", click=False)
        saved = hero_record(self.player.state())
        self.click_control(menu, "save")
        ui_flags_wait(self.run, "gamemenu", wanted=False, seconds=120)
        self.run.step("0 waitui -loading", 120)
        self.saved = True
        say(f"saved on level {saved['level']} with {saved['life']} life")
        return saved

    def load_after_death(self):
        """Escape once the dead hero lies still: the game saved last is loaded."""
        ui_flags_wait(self.run, "dead", seconds=60)
        wait_death_settled(self)
        xdotool("key", "Escape")
        ui_flags_wait(self.run, "dead", wanted=False, seconds=120)
        self.run.step("0 waitui -loading", 120)
        state = self.player.state()
        if state["player"] is None or state["player"]["dead"]:
            self.run.fail(f"Escape did not load the saved game after the death: {state['player']}")

    def fight(self):
        """Fights the nearest monster in the hero's sight until one dies; with none in sight the hero goes on
        toward the stairs down (monsters that see it come to it), and from there toward the nearest monster."""
        stairs = self.stairs_down()
        start = self.player.state()
        kills, experience = start["hero"]["kills"], start["hero"]["experience"]
        # Monsters whose clicks leave the hero standing without a blow (out of a click's walk round a wall),
        # with the count of such clicks in a row; one at four is left for others until none other is seen.
        fruitless = {}
        for _ in range(200):
            state = self.player.state()
            if state["hero"]["kills"] > kills:
                break
            self.check(state)
            if state["player"] is None or state["player"]["dead"]:
                self.run.fail("the hero died in the fight")
            here = self.hero(state)
            # A monster the hero cannot see (flag 4) is not drawn, so a click there hits the floor.
            alive = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"], m)
                           for m in state["monsters"] if not m["dead"])
            seen = [m for m in alive if not m[2]["flags"] & HIDDEN]
            if seen and all(fruitless.get(m[1], 0) >= 4 for m in seen):
                fruitless.clear()
            seen = [m for m in seen if fruitless.get(m[1], 0) < 4]
            if seen:
                monster = seen[0][2]
                tile = (math.floor(monster["position"][0]), math.floor(monster["position"][2]))
                after = self.melee(state, seen[0][0] + 0.5, 6, lambda s: s["hero"]["kills"] > kills)
                if after is state:
                    # Drawn, but not where a click reaches it from here.
                    self.walk_toward(tile, stop=3, tries=1, must=False)
                    after = self.player.state()
                if after["player"] is not None and after["player"]["anim"] != 2 and \
                        math.dist(self.hero(after), here) < 0.5:
                    fruitless[monster["id"]] = fruitless.get(monster["id"], 0) + 1
                    if fruitless[monster["id"]] % 2 == 0:
                        dx, dy = DETOURS[(fruitless[monster["id"]] // 2) % len(DETOURS)]
                        self.walk_toward((tile[0] + dx, tile[1] + dy), stop=1.5, tries=2, must=False)
                else:
                    fruitless[monster["id"]] = 0
            elif math.dist(here, stairs) > 6:
                self.walk_toward(stairs, stop=6, tries=2, must=False)
            elif alive:
                monster = alive[0][2]
                self.walk_toward((math.floor(monster["position"][0]), math.floor(monster["position"][2])), stop=2,
                                 tries=3, must=False)
            else:
                self.run.fail("no monster is left on the level")
        else:
            self.shot("fight_failed")
            state = self.player.state()
            near = sorted((round(math.dist(self.hero(state), (m["position"][0], m["position"][2])), 1), m["id"],
                           m["flags"]) for m in state["monsters"] if not m["dead"])[:5]
            self.run.fail(f"no monster died by the hero's clicks; the hero at {self.hero(state)}, the nearest "
                          f"monsters (distance, id, flags): {near}")
        state = self.wait_state(lambda s: s["hero"]["experience"] > experience, "experience for the kill")
        say(f"fight: kills {kills} -> {state['hero']['kills']}, experience {experience} -> "
            f"{state['hero']['experience']}")

    def holdings(self, state):
        """The hero's gold and its count of items, the potions drunk on the way counted as still held."""
        hero = state["hero"]
        return hero["gold"], len(hero["inventory"]) + len(hero["belt"]) + self.drunk

    def pick_up(self):
        """Clicks the nearest item on the floor until the hero holds it. An item whose clicks leave the hero
        standing (its way round a wall is longer than a click's walk) is left for the next nearest, after
        the hero has gone round to another side of it."""
        state = self.player.state()
        here = self.hero(state)
        near = sorted((math.dist(here, (i["position"][0], i["position"][2])), i["id"]) for i in state["items"])
        near = [item_id for distance, item_id in near if distance <= 12][:3]
        if not near:
            say("pick up: no item lies near the hero")
            return False
        before = self.holdings(state)
        after = before
        for item_id in near:
            for attempt in range(6):
                state = self.fend_off(state)
                if not any(i["id"] == item_id for i in state["items"]):
                    break
                item = next(i for i in state["items"] if i["id"] == item_id)
                tile = (math.floor(item["position"][0]), math.floor(item["position"][2]))
                here = self.hero(state)
                clicked = self.click_entity(item_id)
                if clicked:
                    state = self.settle()
                if not clicked or math.dist(self.hero(state), here) < 0.5:
                    dx, dy = DETOURS[attempt % len(DETOURS)]
                    state = self.walk_toward((tile[0] + dx, tile[1] + dy), stop=1.5, tries=3, must=False)
            state = self.settle()
            after = self.holdings(state)
            if after != before:
                break
        if after == before:
            self.run.fail(f"none of the items {near} was picked up: {before} -> {after}")
        say(f"pick up: gold and items {before} -> {after}")
        return True

    def pause_menu(self, row_id, open_first=True, click=True):
        """Opens the pause menu (Escape) unless it shows already and clicks the row."""
        if open_first and not self.player.state()["menu"]["flags"] & MENU_OPEN:
            # Escape first takes away a message on the screen (as "game saved"), as a player sees it, then
            # opens the menu. A message also ends by itself after its time, so each Escape is followed by a
            # look at what it did before the next.
            for _ in range(6):
                self.player.key("Escape")
                self.player.frame()
                if self.player.state()["menu"]["flags"] & MENU_OPEN:
                    break
            else:
                self.run.fail("Escape neither takes the message away nor opens the pause menu")
            ui_flags_wait(self.run, "gamemenu")
        shot = self.shot(f"menu_{row_id}")
        with open(os.path.join(self.run.folder, f"{self.shots:02}_menu_{row_id}.capture.json")) as f:
            menu = json.load(f)["pause_menu"]
        row = next((c for c in menu["controls"] if c["id"] == row_id), None)
        if row is None or not row["enabled"]:
            self.run.fail(f"no enabled '{row_id}' row in the pause menu: {menu['controls']}")
        if click:
            self.click_control(menu, row_id)
        return shot, menu

    def click_control(self, menu, row_id):
        x, y, w, h = next(c for c in menu["controls"] if c["id"] == row_id)["rect_canvas"]
        self.player.click((round(x + w / 2), round(y + h / 2)))

    def confirm_leaving(self, row_id):
        """The pause menu's row that leaves the game, then Yes on its confirmation. The game is gone after the
        click (the host ends, or the main menu comes up): no frame to wait for after it."""
        self.pause_menu(row_id)
        _, menu = self.pause_menu("confirm", open_first=False, click=False)
        x, y, w, h = next(c for c in menu["controls"] if c["id"] == "confirm")["rect_canvas"]
        xdotool("mousemove", "--window", self.player.window, round(x + w / 2), round(y + h / 2))
        self.player.frame()
        xdotool("mousedown", 1)
        time.sleep(0.2)
        xdotool("mouseup", 1)

    def quit(self):
        """Quit game, then Yes on its confirmation: the host ends by itself."""
        self.confirm_leaving("quit")
        self.run.finish(send_exit=False)


def hero_record(state):
    h = state["hero"]
    return {"level": state["level"], "tile": [math.floor(state["player"]["position"][0]),
                                              math.floor(state["player"]["position"][2])],
            "life": h["life"], "experience": h["experience"], "gold": h["gold"],
            "items": [h["equipped"], h["inventory"], h["belt"]]}
