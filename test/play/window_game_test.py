#!/usr/bin/env python3
"""The scripted game played as a player plays it: real pointer moves, clicks and key presses in the window.

  window_game_test.py MODE HOST WRITER [short|whole]

MODE is 3d or classic (the host's render mode). The host runs in a 1280x720 window under Xvfb with
--script-observe: its script only waits, watches (state reports, screenshots) and answers "project"
queries, where a tile, an entity or a store line is drawn in the window; every action of the game goes
through the window system (xdotool's XTest input), so the host's own pointer pick decides what a click
hits. The route: a new warrior in the town opens and closes the inventory, the character panel, the spell book
and the automap; walks to the smith by clicks, opens the store by clicking him, opens the list of basic items
with one Return, and buys an item with a click on its line and one on "Yes"; walks into the cathedral; on
level 1 kills a monster by clicking it (the state report's kills and experience rise), picks up an item or
gold lying near, takes the stairs down by clicking them to level 4; saves through the pause menu's "Save game"
there and quits through "Quit game". A second start continues: the hero's level, position, life, experience,
gold and items equal the saved ones. With SHORT ("short") the route ends after the store and the game is quit
through the menu (the sanitizer build's run, and the short runs of both views). The host runs under its
default look. Where the stairs and the entrances lie the host's state reports say; the hero's life is kept
full by the host's diagnostic switch. Each screenshot is checked for what the player must see and kept in
window_game_shots_MODE/ beside the test; the frame times over the route are printed.
"""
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
from game_run_test import DEEPEST, Run, TRIGGER_NEXT_LEVEL, keep_shots  # noqa: E402

WINDOW = (1280, 720)
SMITH = 0  # the smith's towner type
MENU_OPEN = 0x2  # the game status's menu flag
HIDDEN = 0x4  # an entity's flag: out of the hero's sight
UI_STORE = 0x4  # the interface flag of an open store
UI_MESSAGE = 0x100000  # the interface flag of a game message on the screen
# Window pixels round a tile's projected centre tried in turn when aiming at it in the 3D view (a tile is
# some 50 pixels wide there).
AIM_OFFSETS = [(0, 0), (0, 8), (-12, 4), (12, 4), (0, -8), (-12, -4), (12, -4), (0, 14)]
# Sides of a tile the hero goes round to when it cannot be clicked from where the hero stands.
DETOURS = [(3, 0), (0, 3), (-3, 0), (0, -3), (3, 3), (-3, 3), (3, -3), (-3, -3)]
PANELS = [("KeyI", "i", "inventory", "right"), ("KeyC", "c", "character", "left"), ("KeyB", "b", "spellbook", "right"),
          ("Tab", "Tab", "automap", "automap")]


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
        """Moves the pointer there, then presses and releases the button in separate frames."""
        self.point(at)
        xdotool("mousedown", button)
        self.frame()
        xdotool("mouseup", button)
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


class Route:
    def __init__(self, run, mode):
        self.run = run
        self.mode = mode
        self.player = Player(run)
        self.shots = 0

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
            here = self.hero(state)
            if last is not None and math.dist(here, last) < 0.01 and state["player"]["anim"] != 1:
                return state
            last = here
        return state

    def clickable(self, projection):
        return projection["point"] is not None and projection["inside"] and not projection["over_interface"]

    def fend_off(self, state, reach=2.5, rounds=40):
        """Strikes the monsters standing by the hero until none is left within `reach` tiles: their blows
        stop the hero at every step, so that no click on the floor would take it anywhere."""
        for _ in range(rounds):
            if state["player"] is None or state["player"]["dead"]:
                return state
            here = self.hero(state)
            close = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"])
                           for m in state["monsters"] if not m["dead"] and not m["flags"] & HIDDEN)
            close = [entry for entry in close if entry[0] <= reach]
            if not close or not self.click_entity(close[0][1]):
                return state
            self.run.step("0.3 waitui -loading")
            state = self.player.state()
        return state

    def walk_toward(self, target, stop=1.5, tries=30, must=True):
        """Clicks floor tiles on the way to the target tile until the hero stands within `stop` tiles. A tile
        whose click did not move the hero (a wall, a tile out of reach) is not clicked again; the others are
        tried further along the way, then beside it."""
        state = self.settle()
        level = state["level"]
        refused = set()
        for _ in range(tries):
            state = self.fend_off(state)
            # A click may take the hero through a level's way out (or leave it loading the next level).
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
        print("panels: inventory, character, spell book and automap opened and closed", flush=True)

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
        print(f"towners: the pointer picks each of the {len(picked)} in the view", flush=True)

    def store(self):
        state = self.player.state()
        smith = next((t for t in state["towners"] if t["type"] == SMITH), None)
        if smith is None:
            self.run.fail(f"no smith among the towners: {state['towners']}")
        spot = (math.floor(smith["position"][0]), math.floor(smith["position"][2]))
        self.walk_toward(spot, stop=4)
        for _ in range(5):
            # A click on the floor on the way may land on the smith and open his store already; a further click
            # on him would then be a click on the world beside the store's panel.
            if self.player.state()["ui_flags"] & UI_STORE:
                break
            if not self.click_entity(smith["id"]):
                self.walk_toward(spot, stop=2.5)
                continue
            # The hero walks to the smith and greets him before the store opens. Once it stands still with no
            # store open, the click did not reach him (a towner walked into the way, the hero was stopped on
            # the way), and he is clicked again, as a player would.
            self.settle(60)
            self.run.step("0.5 waitui -loading", 60)
            if self.player.state()["ui_flags"] & UI_STORE:
                break
            print("store: the click on the smith opened no store; clicking him again", flush=True)
        else:
            self.run.fail("five clicks on the smith opened no store")
        ui_flags_wait(self.run, "store", seconds=60)
        opened = self.shot("store", settle=0)
        gold = self.open_line("Buy basic", "the list of basic items")
        store = self.player.state()["store"]
        item = min((line for line in store["lines"] if line["price"] > 0 and line["choosable"]),
                   key=lambda line: line["price"])
        if item["price"] > gold:
            # The smith's stock is random: the hero sells its dearest item first to afford the cheapest one.
            self.player.key("Escape")
            self.wait_store(lambda s: any(line["text"].startswith("Sell") for line in s["lines"]), "the smith's menu")
            self.open_line("Sell", "the list of the hero's items")
            dearest = max((line for line in self.player.state()["store"]["lines"]
                           if line["price"] > 0 and line["choosable"]), key=lambda line: line["price"])
            self.deal(dearest, lambda before, after: after - before == dearest["price"], "the sale")
            self.player.key("Escape")
            self.wait_store(lambda s: any(line["text"].startswith("Buy basic") for line in s["lines"]),
                            "the smith's menu")
            gold = self.open_line("Buy basic", "the list of basic items")
            store = self.player.state()["store"]
            item = min((line for line in store["lines"] if line["price"] > 0 and line["choosable"]),
                       key=lambda line: line["price"])
            if item["price"] > gold:
                self.run.fail(f"the cheapest item costs {item['price']}, the hero has {gold} after selling")
        self.shot("store_list")
        state = self.deal(item, lambda before, after: before - after == item["price"], "the purchase")
        names = [i["name"] for i in state["hero"]["inventory"]]
        print(f"store: bought {item['text']!r} for {item['price']} gold; inventory {names}", flush=True)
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
        self.walk_toward(tile, stop=3, must=False)
        tried = []
        for attempt in range(16):
            state = self.fend_off(self.settle())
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
                self.walk_toward((tile[0] + dx, tile[1] + dy), stop=1.5, tries=6, must=False)
        else:
            self.shot(f"level{level}_stairs_not_taken")
            self.run.fail(f"the clicks on {tile} did not take the hero to level {level + 1}; "
                          f"(hero before, point clicked, hero after): {tried}")
        self.run.step(f"0 wait level {level + 1}", 120)
        self.run.step("0 waitui -loading", 120)
        shot = self.shot(f"level{level + 1}")
        if not level_drawn(shot, RECTS["view"]):
            self.run.fail(f"level {level + 1} is not drawn")
        print(f"{name}: on level {level + 1}", flush=True)

    def fight(self):
        """Clicks the nearest monster in the hero's sight until one dies; with none in sight the hero goes on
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
                if not self.click_entity(monster["id"]):
                    self.walk_toward(tile, stop=3, tries=1, must=False)
                self.run.step("0.3 waitui -loading")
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
        print(f"fight: kills {kills} -> {state['hero']['kills']}, experience {experience} -> "
              f"{state['hero']['experience']}", flush=True)

    def pick_up(self):
        """Clicks the nearest item on the floor until the hero holds it. An item whose clicks leave the hero
        standing (its way round a wall is longer than a click's walk) is left for the next nearest, after
        the hero has gone round to another side of it."""
        state = self.player.state()
        here = self.hero(state)
        near = sorted((math.dist(here, (i["position"][0], i["position"][2])), i["id"]) for i in state["items"])
        near = [item_id for distance, item_id in near if distance <= 12][:3]
        if not near:
            print("pick up: no item lies near the hero", flush=True)
            return False
        before = (state["hero"]["gold"], len(state["hero"]["inventory"]) + len(state["hero"]["belt"]))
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
            after = (state["hero"]["gold"], len(state["hero"]["inventory"]) + len(state["hero"]["belt"]))
            if after != before:
                break
        if after == before:
            self.run.fail(f"none of the items {near} was picked up: {before} -> {after}")
        print(f"pick up: gold and items {before} -> {after}", flush=True)
        return True

    def pause_menu(self, row_id, open_first=True, click=True):
        """Opens the pause menu (Escape) unless it shows already and clicks the row."""
        if open_first and not self.player.state()["menu"]["flags"] & MENU_OPEN:
            # Escape first takes away a message on the screen (as "game saved"), as a player sees it.
            for _ in range(5):
                if not self.player.state()["ui_flags"] & UI_MESSAGE:
                    break
                self.player.key("Escape")
            else:
                self.run.fail("Escape does not take the message away")
            self.player.key("Escape")
            ui_flags_wait(self.run, "gamemenu")
        shot = self.shot(f"menu_{row_id}")
        with open(os.path.join(self.run.folder, f"{self.shots:02}_menu_{row_id}.capture.json")) as f:
            menu = json.load(f)["pause_menu"]
        row = next((c for c in menu["controls"] if c["id"] == row_id), None)
        if row is None or not row["enabled"]:
            self.run.fail(f"no enabled '{row_id}' row in the pause menu: {menu['controls']}")
        x, y, w, h = row["rect_canvas"]
        if click:
            self.player.click((round(x + w / 2), round(y + h / 2)))
        return shot, menu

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


def environment_options(mode):
    # The default look: the camera's framing lets every towner in the view be clicked.
    return ["--render-mode", mode, "--script-observe"]


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    short = len(sys.argv) > 4 and sys.argv[4] == "short"
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    # The host's diagnostic switch keeps the hero's life full: the script's reactions come seconds apart on a
    # loaded machine, while the monsters of levels 1 to 4 strike in real time.
    os.environ["SKARVENDEL_HOST_GOD"] = "1"
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp = tempfile.mkdtemp(prefix="skarvendel-window-")
    try:
        data = os.path.join(tmp, "vhorak")
        saves = os.path.join(tmp, "saves")
        os.makedirs(saves)
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        first = Run(host, data, tmp, saves, "first", extra=environment_options(mode), window=WINDOW, ui=())
        first.step("0.3 waitui -loading", 120)
        first.step("0 wait ingame", 120)
        first.step("0 waitui -loading", 120)
        route = Route(first, mode)
        route.panels()
        if mode == "3d":
            route.towners_in_view()
        route.store()
        if short:
            report(first)
            route.quit()
            return
        route.take(route.stairs_down(), 0, "cathedral")
        route.fight()
        route.pick_up()
        for level in range(1, DEEPEST):
            route.take(route.stairs_down(), level, "stairs")
        # Saved at once on arrival. A pack may already stand by the stairs there, and a continued game lets it
        # strike before the first report.
        saved = hero_record(route.player.state())
        route.pause_menu("save")
        ui_flags_wait(first, "gamemenu", wanted=False, seconds=120)
        first.step("0 waitui -loading", 120)
        figures = report(first)
        route.quit()

        second = Run(host, data, tmp, saves, "second", extra=["--continue", *environment_options(mode)],
                     window=WINDOW, ui=())
        second.step("0.3 waitui -loading", 120)
        second.step("0 wait ingame", 120)
        second.step(f"0 wait level {DEEPEST}", 120)
        second.step("0 waitui -loading", 120)
        Route(second, mode)
        continued = hero_record(second.state("continued"))
        if continued != saved:
            second.fail(f"the continued hero differs:\n saved     {saved}\n continued {continued}")
        second.finish()
        print(f"window game {mode}: ok (panels, store, level 1 fight, level {DEEPEST}, saved through the menu and "
              f"continued); frame time {figures}")
    finally:
        keep_shots(tmp, f"window_game_shots_{mode}", keep)


def report(run):
    state = run.state("last")
    figures = state["frame_times"]
    print(f"frame time over the route in the {WINDOW[0]}x{WINDOW[1]} window: median {figures['median_ms']:.1f} ms, "
          f"95th percentile {figures['p95_ms']:.1f} ms over {figures['count']} frames", flush=True)
    return figures


if __name__ == "__main__":
    main()
