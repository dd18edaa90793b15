#!/usr/bin/env python3
"""What the classic interface tells the player, played through the window's own input (xdotool's XTest
pointer moves, keys and the wheel) in the default look, the host's script only watching (state reports,
screenshots, "project" queries).

  info_help_death_window_test.py MODE HOST WRITER HERO_WRITER

MODE is 3d or classic. A saved warrior with a sword and a buckler in the town of the synthetic data, in a
1280x720 window:

- the pointer on the smith, on an item of the open inventory and on the gold the hero dropped on the ground,
  and on level 1 (the host's start-level switch, a fixed level seed) on the stairs up beside the hero and on a
  monster, each gives its own text in the panel's description box: the state report names the target, and
  the box's pixels differ from target to target and from the empty box;
- Alt held puts the dropped gold's label over the view;
- F1 opens the help over the game, the wheel scrolls its text (the box's rows change) and F1 closes it;
- the hero started again there with one point of life is killed by a monster, and "You have died" stands
  in gold over the middle of the view.
"""
import collections
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run, keep_shots  # noqa: E402
from hero_death_window_test import die  # noqa: E402
from window_route import WINDOW, HIDDEN, Route, classic_game_folders, region_differs, ui_flags_wait, \
    wait_death_settled, xdotool  # noqa: E402

SMITH = 0
GOLD_CELL = 2  # the saved hero's gold pile in its inventory grid
TRIGGER_PREVIOUS_LEVEL = 1
# The main panel at the bottom centre of the window at the classic layer's own size; its description box.
PANEL = ((WINDOW[0] - 640) // 2, WINDOW[1] - 128)
INFO_BOX = (PANEL[0] + 177, PANEL[1] + 46, PANEL[0] + 177 + 288, PANEL[1] + 46 + 64)
UI = ((WINDOW[0] - 640) // 2, (WINDOW[1] - 480) // 2)
RIGHT = (UI[0] + 320, UI[1])
# The help's text rows within the wide box at (24, 28) of the interface rectangle.
HELP_ROWS = (UI[0] + 48, UI[1] + 28 + 36, UI[0] + 48 + 540, UI[1] + 28 + 36 + 17 * 13)
# Where "You have died" stands: centred over the view above the main panel.
DEATH_TEXT = (WINDOW[0] // 2 - 280, PANEL[1] // 2 - 84, WINDOW[0] // 2 + 280, PANEL[1] // 2 - 6)


def grid_cell(cell):
    """The window point at the centre of inventory grid cell 0..39."""
    return RIGHT[0] + 17 + 29 * (cell % 10) + 14, RIGHT[1] + 222 + 29 * (cell // 10) + 14


def pixels_changed(a, b, rect):
    """How many pixels of the rectangle differ between the two images."""
    _, _, channels, rows_a = a
    _, _, _, rows_b = b
    x0, y0, x1, y1 = rect
    changed = 0
    for y in range(y0, y1):
        ra, rb = rows_a[y], rows_b[y]
        for x in range(x0 * channels, x1 * channels, channels):
            if abs(ra[x] - rb[x]) + abs(ra[x + 1] - rb[x + 1]) + abs(ra[x + 2] - rb[x + 2]) > 24:
                changed += 1
    return changed


def new_colour_text(before, after, rect):
    """The commonest of the colours that the rectangle shows in `after` and not anywhere in it in `before`:
    how many of its pixels there are and how wide they spread (a line of text drawn in one colour)."""
    _, _, channels, _ = after
    x0, y0, x1, y1 = rect

    def pixels(image):
        rows = image[3]
        return [(x // channels, tuple(rows[y][x:x + 3])) for y in range(y0, y1)
                for x in range(x0 * channels, x1 * channels, channels)]
    seen = {colour for _, colour in pixels(before)}
    new = [(x, colour) for x, colour in pixels(after) if colour not in seen]
    if not new:
        return 0, 0
    colour, count = collections.Counter(colour for _, colour in new).most_common(1)[0]
    columns = [x for x, c in new if c == colour]
    return count, max(columns) - min(columns)


class Telling(Route):
    def __init__(self, run, mode, boxes):
        super().__init__(run, mode)
        # The info text and the screenshot of each target pointed at, over the runs.
        self.boxes = boxes
        # Whether a walk fights the monsters by the way (the death run does; pointing at one does not).
        self.fights = True
        # The core tick the game is held at by the host's tick control, None while it runs in real time.
        self.held = None

    def fend_off(self, state, reach=2.5, rounds=120):
        return super().fend_off(state, reach, rounds) if self.fights else state

    def hold(self):
        """Holds the game where it is (the host's tick control): the monsters stand while the pointer is aimed
        and the box is read, however long the reports take on a busy machine."""
        if self.held is None:
            self.run.step("0 time pause")
            self.held = self.player.state()["game_tick"]

    def go_on(self, ticks=1):
        """The game on by a frame: with the game held, exactly `ticks` core ticks played with the window's input
        of their frames (the pointer where the player put it), and the game held again."""
        if self.held is None:
            self.player.frame()
            return
        self.held += ticks
        self.run.step(f"0 time step {ticks}")
        self.run.step(f"0 wait tick {self.held}")

    def live(self):
        """Lets the game run in real time again (a click reaches the game only in frames in which it ticks)."""
        if self.held is not None:
            self.run.step("0 time live")
            self.held = None

    def point_at(self, entity_id, tile=None):
        """A window point on the entity that the game takes for it: the projection's point, in the 3D view one
        the host's own pick gives for the entity (for a floor item, which the game finds on the picked tile,
        one it gives for the item's tile)."""
        p = self.player.project(f"entity {entity_id}")
        if not self.clickable(p):
            return None
        if self.mode != "3d":
            return p["point"]
        cx, cy = p["point"]
        for dx, dy in [(0, 0), (0, -20), (0, -40), (0, 10), (-10, -20), (10, -20), (0, -6), (-8, 0), (8, 0)]:
            picked_tile, picked = self.hover((cx + dx, cy + dy))
            if int(picked, 16) == entity_id or (tile is not None and int(picked, 16) == 0 and picked_tile == tile):
                return cx + dx, cy + dy
        return None

    def info_text(self, at, what, wanted=lambda text: bool(text), frames=60, must=True):
        """Moves the pointer there and waits for the state report's info text; returns it once `wanted` holds
        before and after a screenshot of the box (which is kept for the comparisons). Without `must`, None
        when it does not come within the frames (with the game held, its ticks)."""
        self.player.point(at)
        if self.held is not None:
            # The held game takes the pointer's new place on its next tick.
            self.go_on()
        state = None
        for _ in range(frames):
            state = self.player.state()
            text = state["info"]["text"] if state["info"] else ""
            if wanted(text):
                shot = self.shot(f"info_{what}")
                after = self.player.state()["info"]
                if after is not None and after["text"] == text:
                    self.boxes[what] = (text, shot)
                    return text
            self.go_on()
        if not must:
            return None
        self.shot(f"info_{what}_missing")
        self.run.fail(f"the pointer on the {what} at {at} gave no info text: {state['info']}")

    def empty_box(self):
        """The box with nothing under the pointer: the pointer on the panel's plain art left of the box."""
        self.info_text((PANEL[0] + 100, PANEL[1] + 110), "nothing", wanted=lambda text: text == "")

    def smith(self):
        state = self.player.state()
        smith = next(t for t in state["towners"] if t["type"] == SMITH)
        spot = (math.floor(smith["position"][0]), math.floor(smith["position"][2]))
        at = self.point_at(smith["id"])
        if at is None:
            self.travel(spot, stop=5)
            at = self.point_at(smith["id"])
        if at is None:
            self.run.fail(f"the smith cannot be pointed at: {smith}")
        return self.info_text(at, "smith")

    def stairs(self):
        """Points at the way up beside which the hero arrived on the level, with the game held from the
        arrival on (the level's monsters come for the hero meanwhile)."""
        self.run.step("0 waitui -loading")
        self.hold()
        state = self.settle()
        tile = next(tuple(t["tile"]) for t in state["triggers"] if t["kind"] == TRIGGER_PREVIOUS_LEVEL)
        at = self.aim_at_tile(tile)
        if at is None:
            self.run.fail(f"the way up at {tile} cannot be pointed at")
        return self.info_text(at, "stairs")

    def inventory_item(self):
        """Opens the inventory and points at its first item other than the gold pile; returns the gold's cell
        and the item's text."""
        self.player.key("i")
        ui_flags_wait(self.run, "inventory")
        grid = sum(self.player.state()["panels"]["inventory_grid"], [])
        if grid[GOLD_CELL] <= 0:
            self.run.fail(f"no gold pile at cell {GOLD_CELL}: {grid}")
        cell = next((i for i, v in enumerate(grid) if v > 0 and v != grid[GOLD_CELL]), None)
        if cell is None:
            self.run.fail(f"the hero carries nothing but gold in the inventory: {grid}")
        return self.info_text(grid_cell(cell), "inventory_item")

    def floor_item(self):
        """Takes the gold pile on the pointer, closes the inventory and puts the gold down beside the hero;
        then points at it."""
        before = {item["id"] for item in self.player.state()["items"]}
        self.player.click(grid_cell(GOLD_CELL))
        self.wait_state(lambda s: s["panels"]["held"] is not None, "the gold in the hand")
        self.player.key("i")
        ui_flags_wait(self.run, "inventory", wanted=False)
        state = self.player.state()
        hero = self.player.project(f"entity {state['player']['id']}")
        self.player.click((hero["point"][0] + 64, hero["point"][1] + 16))
        state = self.wait_state(lambda s: any(item["id"] not in before for item in s["items"]), "the gold dropped")
        item = next(item for item in state["items"] if item["id"] not in before)
        self.settle()
        at = self.point_at(item["id"], (math.floor(item["position"][0]), math.floor(item["position"][2])))
        if at is None:
            self.run.fail(f"the dropped gold cannot be pointed at: {item}")
        return self.info_text(at, "floor_item")

    def alt_labels(self):
        """Alt held names the items on the ground: the dropped gold gets its label over the view."""
        item = self.player.state()["items"][0]
        at = self.player.project(f"entity {item['id']}")["point"]
        # The pointer away from the item, so that only Alt can show its label.
        self.player.point((WINDOW[0] - 100, 100))
        plain = self.shot("no_labels")
        xdotool("keydown", "alt")
        self.player.frame()
        self.player.frame()
        labelled = self.shot("alt_labels")
        xdotool("keyup", "alt")
        self.player.frame()
        around = (max(at[0] - 150, 0), max(at[1] - 80, 0), min(at[0] + 150, WINDOW[0]), min(at[1] + 20, WINDOW[1]))
        changed = pixels_changed(plain, labelled, around)
        if changed < 100:
            self.run.fail(f"Alt shows no label over the item at {at} ({changed} pixels changed)")
        print(f"labels {self.mode}: Alt named the item on the ground ({changed} pixels)", flush=True)

    def boxes_differ(self):
        names = list(self.boxes)
        for i, a in enumerate(names):
            for b in names[i + 1:]:
                if self.boxes[a][0] == self.boxes[b][0]:
                    self.run.fail(f"the {a} and the {b} give the same text {self.boxes[a][0]!r}")
                # A line of text changes some hundreds of the box's pixels.
                changed = pixels_changed(self.boxes[a][1], self.boxes[b][1], INFO_BOX)
                if changed < 60:
                    self.run.fail(f"the description box shows the same for the {a} and the {b} ({changed} pixels differ)")

    def help(self):
        self.player.point((WINDOW[0] // 2, UI[1] + 200))
        before = self.shot("before_help")
        self.player.key("F1")
        ui_flags_wait(self.run, "help")
        opened = self.shot("help")
        if not region_differs(before, opened, HELP_ROWS, minimum=0.05):
            self.run.fail("F1 showed no help over the game")
        for _ in range(4):
            xdotool("click", "5")
            self.player.frame()
        scrolled = self.shot("help_scrolled")
        if not region_differs(opened, scrolled, HELP_ROWS, minimum=0.02):
            self.run.fail("the wheel did not scroll the help")
        self.player.key("F1")
        ui_flags_wait(self.run, "help", wanted=False)
        print(f"help {self.mode}: F1 opened it, the wheel scrolled it, F1 closed it", flush=True)

    def monster(self):
        """Points at a monster in sight, stepping toward the nearest one (without fighting) until one is;
        returns its text, which starts with the monster's name. The game is held while the pointer is aimed and
        the box is read, so the monster stands where its projection put it and the hero, who does not fight
        back, takes no blows meanwhile; it runs on only for the walk toward a monster out of sight."""
        self.fights = False
        for _ in range(60):
            self.hold()
            state = self.player.state()
            if state["player"] is None or state["player"]["dead"]:
                self.run.fail("the hero died before a monster could be pointed at")
            here = self.hero(state)
            alive = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"], m)
                           for m in state["monsters"] if not m["dead"])
            if not alive:
                self.run.fail("no monster is left on level 1")
            seen = [m for _, _, m in alive if not m["flags"] & HIDDEN]
            for monster in seen:
                at = self.point_at(monster["id"])
                if at is None:
                    continue
                name = monster["name"]
                text = self.info_text(at, "monster", wanted=lambda t: bool(name) and t.startswith(name), frames=4,
                                      must=False)
                if text is not None:
                    return text
            if seen:
                # Those in sight could not be pointed at (behind a wall, under the panel): the game runs a
                # moment on and they are looked at again.
                self.go_on(10)
                continue
            # A click up to four tiles toward the nearest monster (clear of the stairs beside the hero), in real
            # time; the walk is watched at every report, so that a monster coming into sight is pointed at
            # before the hero stands beside it.
            self.live()
            distance, _, nearest = alive[0]
            ahead = max(min(4.0, distance - 1.0), 1.0) / max(distance, 0.01)
            tile = (math.floor(here[0] + (nearest["position"][0] - here[0]) * ahead),
                    math.floor(here[1] + (nearest["position"][2] - here[1]) * ahead))
            p = self.player.project(f"tile {tile[0]} {tile[1]}")
            if not self.clickable(p):
                self.walk_toward((math.floor(nearest["position"][0]), math.floor(nearest["position"][2])), stop=5, tries=1,
                                 must=False)
                continue
            self.player.click(p["point"])
            for _ in range(12):
                watched = self.player.state()
                if any(not m["flags"] & HIDDEN for m in watched["monsters"] if not m["dead"]):
                    break
        self.run.fail("no monster on level 1 could be pointed at")

    def death(self):
        """Kills the hero; once its fall has ended (the game counts it dead from then on) the words stand over
        the view: a colour the view did not show while the hero lived fills some thousands of pixels of the
        text's rows, spread over the width of the lines (no sprite of the view is that wide)."""
        alive = self.shot("alive")
        die(self)
        ui_flags_wait(self.run, "dead", seconds=60)
        wait_death_settled(self)
        dead = self.shot("dead")
        count, width = new_colour_text(alive, dead, DEATH_TEXT)
        if count < 1500 or width < 400:
            self.run.fail(f"no death text over the view: {count} pixels in a new colour, {width} pixels wide")
        print(f"death {self.mode}: 'You have died' and the load hint drawn ({count} pixels in the text's "
              f"colour, {width} pixels wide)", flush=True)


def start(host, data, tmp, saves, name, mode, env=None):
    scale = ["--render-scale", "0.5"] if mode == "3d" else []
    run = Run(host, data, tmp, saves, name, extra=["--render-mode", mode, *scale, "--script-observe"], window=WINDOW,
              ui=(), env=env)
    run.step("0.3 waitui -loading", 120)
    run.step("0 wait ingame", 120)
    run.step("0 waitui -loading", 120)
    return run


def main():
    mode, host, writer, hero_writer = sys.argv[1], *(os.path.abspath(a) for a in sys.argv[2:5])
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp, data, saves = classic_game_folders(writer, f"skarvendel-telling-{mode}-")
    try:
        # Armed with a sword and a buckler, the hero lives long enough among the monsters to point at one.
        subprocess.run([hero_writer, saves, "Aria", "500", "--armed"], check=True)
        run = start(host, data, tmp, saves, "first", mode)
        boxes = {}
        telling = Telling(run, mode, boxes)
        telling.empty_box()
        smith = telling.smith()
        carried = telling.inventory_item()
        dropped = telling.floor_item()
        telling.alt_labels()
        print(f"info box {mode}: smith {smith!r}, inventory {carried!r}, floor {dropped!r}", flush=True)
        telling.help()
        run.finish()

        level1 = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "12"}
        run = start(host, data, tmp, saves, "second", mode, env=level1)
        run.step("0 wait level 1", 120)
        telling = Telling(run, mode, boxes)
        stairs = telling.stairs()
        monster = telling.monster()
        print(f"info box {mode}: stairs {stairs!r}, monster {monster!r}", flush=True)
        telling.boxes_differ()
        run.finish()

        subprocess.run([hero_writer, saves, "Aria", "--wounded"], check=True)
        run = start(host, data, tmp, saves, "third", mode, env=level1)
        run.step("0 wait level 1", 120)
        Telling(run, mode, {}).death()
        run.finish()
        print(f"info, help and death {mode}: ok")
    finally:
        # The death run's screenshots are kept with the second run's.
        third, second = os.path.join(tmp, "third"), os.path.join(tmp, "second")
        if os.path.isdir(third) and os.path.isdir(second):
            for name in os.listdir(third):
                if name.endswith(".png"):
                    os.replace(os.path.join(third, name), os.path.join(second, f"death_{name}"))
        keep_shots(tmp, f"info_help_death_shots_{mode}", keep)


if __name__ == "__main__":
    main()
