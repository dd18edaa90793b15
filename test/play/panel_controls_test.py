#!/usr/bin/env python3
"""The classic panels' controls as a player uses them: real pointer moves, clicks, the wheel and key presses
in the window (xdotool's XTest input), the host's script only watching (state reports) and telling where
things are drawn.

  panel_controls_test.py MODE HOST WRITER HERO_WRITER

MODE is 3d or classic. A saved warrior with 500 gold and five unspent attribute points (HERO_WRITER) in the
town of the synthetic data, in a 1280x720 window, with the default look:

- each of the main panel's six buttons opens its panel (character, quest log, automap, menu, inventory,
  spell book) and a second click closes it (the menu's button the pause menu drawn over it);
- a click on the strength button of the character panel spends one point: the state report's base strength
  rises by one and the points fall by one;
- a right click on the gold pile opens the gold-split box, its question within the box; the typed digits 1, 2, 3 and Enter put 123 coins
  into the hand and leave 377 in the pile; a click on the pile puts them back;
- the automap zooms with Ctrl and the wheel and scrolls with the arrow keys;
- after talking to the wounded townsman, the quest log lists his quest and a click on it opens its text;
- twelve lines said to the party on the chat line: the chat history panel shows the last ten of them, in
  order, with the hero as their sender;
- inventory sort (R) packs the items, scattered by clicks, into the first cells, every item still there;
- a right click on a spell of the spell list (opened by a click on the readied spell's icon) readies it;
- a hired Rogue is clicked: her order menu opens, and "Hold" keeps her standing while the hero walks away
  (a solo game has the chat line while it has a party).
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run, keep_shots  # noqa: E402
from window_route import WINDOW, Route, ui_flags_wait, xdotool  # noqa: E402

# The classic interface's rectangles at the window's size: the 640x480 interface rectangle in the middle
# holds the side panels; the 640x128 main panel lies at the bottom centre.
UI = ((WINDOW[0] - 640) // 2, (WINDOW[1] - 480) // 2)
PANEL = ((WINDOW[0] - 640) // 2, WINDOW[1] - 128)
LEFT, RIGHT = UI, (UI[0] + 320, UI[1])
BUTTONS = [("char", (9, 9), "character"), ("quests", (9, 35), "questlog"), ("map", (9, 75), "automap"),
           ("menu", (9, 101), "gamemenu"), ("inv", (560, 9), "inventory"), ("spells", (560, 35), "spellbook")]
DEAD_GUY, TAVERN = 2, 3
BUTCHER = 6
HOLD = 2
# The tavern menu's hire line and the hire screen's Rogue line; the order menu's "Hold" line.
HIRE_ENTRY, ROGUE_LINE, HOLD_LINE = 14, 8, 12
GOLD, SPLIT = 500, 123
SCROLL_SPELL = 2


def pixels(image, rect):
    """The pixels of the rectangle of a decoded screenshot, row by row."""
    _, _, channels, rows = image
    x0, y0, x1, y1 = rect
    return [bytes(rows[y][x0 * channels:x1 * channels]) for y in range(y0, y1)]


def on_panel(x, y):
    return PANEL[0] + x, PANEL[1] + y


def grid_cell(cell):
    """The window point at the centre of inventory grid cell 0..39."""
    return RIGHT[0] + 17 + 29 * (cell % 10) + 14, RIGHT[1] + 222 + 29 * (cell // 10) + 14


class Controls(Route):
    def panels(self):
        return self.player.state()["panels"]

    def wait_panels(self, test, what, seconds=30):
        return self.wait_state(lambda s: s["panels"] is not None and test(s["panels"]), what, seconds)["panels"]

    def buttons(self):
        for label, (x, y), flag in BUTTONS:
            at = on_panel(x + 35, y + 9)
            self.player.click(at)
            ui_flags_wait(self.run, flag)
            self.shot(f"button_{label}")
            # The menu's button closes the pause menu it opened, which is drawn over the panel.
            self.player.click(at)
            ui_flags_wait(self.run, flag, wanted=False)
        print("panel buttons: each of the six opened and closed its panel (the menu's over the pause menu)",
              flush=True)

    def attribute(self):
        before = self.panels()
        if before["stat_points"] < 1:
            self.run.fail(f"the hero has no points to spend: {before}")
        self.player.click(on_panel(9 + 35, 9 + 9))
        ui_flags_wait(self.run, "character")
        # The strength button at (137, 138), 41 x 22, in the left panel.
        self.player.click((LEFT[0] + 137 + 20, LEFT[1] + 138 + 11))
        after = self.wait_panels(lambda p: p["stat_points"] == before["stat_points"] - 1, "a point spent")
        if after["attributes"][0] != before["attributes"][0] + 1 or after["attributes"][1:] != before["attributes"][1:]:
            self.run.fail(f"the click did not raise strength alone: {before['attributes']} -> {after['attributes']}")
        self.shot("strength_raised")
        self.player.key("c")
        ui_flags_wait(self.run, "character", wanted=False)
        print(f"attribute: strength {before['attributes'][0]} -> {after['attributes'][0]}, points "
              f"{before['stat_points']} -> {after['stat_points']}", flush=True)

    def gold_split(self):
        self.player.key("i")
        ui_flags_wait(self.run, "inventory")
        if sum(self.panels()["inventory_grid"], [])[2] <= 0:
            self.run.fail(f"no gold pile at the third cell: {self.panels()['inventory_grid']}")
        before = self.shot("inventory_before_split")
        self.player.click(grid_cell(2), button=3)
        ui_flags_wait(self.run, "golddrop")
        box = self.panels()["gold_split"]
        if box is None or box["maximum"] != GOLD:
            self.run.fail(f"the gold-split box is not open for the pile of {GOLD}: {box}")
        # The question stays within its box (261 pixels wide, 30 right of the panel's left edge): beside the box,
        # in the question's rows, the inventory panel shows as it did before the box opened.
        shown = self.shot("gold_split_open")
        for x0, x1 in ((RIGHT[0], RIGHT[0] + 30), (RIGHT[0] + 291, RIGHT[0] + 320)):
            strip = (x0, RIGHT[1] + 75, x1, RIGHT[1] + 125)
            if pixels(shown, strip) != pixels(before, strip):
                self.run.fail(f"the gold-split question runs out of its box into {strip}")
        xdotool("type", "--delay", "80", str(SPLIT))
        self.player.frame()
        self.shot("gold_split_typed")
        self.player.key("Return")
        ui_flags_wait(self.run, "golddrop", wanted=False)
        state = self.wait_state(lambda s: s["panels"]["held"] is not None, "the split coins in the hand")
        held = state["panels"]["held"]
        if held != {"base": 0, "value": SPLIT} or state["hero"]["gold"] != GOLD - SPLIT:
            self.run.fail(f"the split left {state['hero']['gold']} in the pile and {held} in the hand")
        self.player.click(grid_cell(2))
        state = self.wait_state(lambda s: s["panels"]["held"] is None, "the coins put back")
        if state["hero"]["gold"] != GOLD:
            self.run.fail(f"the pile holds {state['hero']['gold']} after the coins went back")
        print(f"gold split: {SPLIT} of {GOLD} into the hand by typed digits, and back", flush=True)

    def sort(self):
        before = sorted(i["name"] for i in self.player.state()["hero"]["inventory"])
        # The scroll (cell 0) to cell 35, the ring (cell 1) to cell 28: scattered over the grid.
        for source, target in ((0, 35), (1, 28)):
            self.player.click(grid_cell(source))
            self.wait_state(lambda s: s["panels"]["held"] is not None, "an item in the hand")
            self.player.click(grid_cell(target))
            self.wait_state(lambda s: s["panels"]["held"] is None, "the item put down")
        scattered = self.panels()["inventory_grid"]
        self.shot("inventory_scattered")
        self.player.key("r")
        grid = self.wait_panels(lambda p: p["inventory_grid"] != scattered, "the sorted inventory")["inventory_grid"]
        cells = [i for i, v in enumerate(sum(grid, [])) if v != 0]
        after = sorted(i["name"] for i in self.player.state()["hero"]["inventory"])
        if cells != [0, 1, 2] or after != before:
            self.run.fail(f"sorting {scattered} gave {grid}; items {before} -> {after}")
        self.shot("inventory_sorted")
        self.player.key("i")
        ui_flags_wait(self.run, "inventory", wanted=False)
        print(f"sort: the three items packed into the first cells: {after}", flush=True)

    def automap(self):
        self.player.key("Tab")
        ui_flags_wait(self.run, "automap")
        start = self.panels()["automap"]
        self.player.point((WINDOW[0] // 2, WINDOW[1] // 3))
        # Ctrl goes down in a frame of its own before the wheel turns, and up after the wheel's frame.
        xdotool("keydown", "ctrl")
        self.player.frame()
        xdotool("click", "4")
        self.player.frame()
        xdotool("keyup", "ctrl")
        self.player.frame()
        zoomed = self.wait_panels(lambda p: p["automap"]["scale"] > start["scale"], "the automap zoomed in")["automap"]
        self.player.key("Up")
        self.player.key("Left")
        moved = self.wait_panels(lambda p: p["automap"]["offset"] != zoomed["offset"], "the automap scrolled")["automap"]
        if moved["offset"] != [zoomed["offset"][0] - 2, zoomed["offset"][1]]:
            self.run.fail(f"Up and Left moved the automap from {zoomed['offset']} to {moved['offset']}")
        self.shot("automap")
        self.player.key("Tab")
        ui_flags_wait(self.run, "automap", wanted=False)
        print(f"automap: scale {start['scale']} -> {zoomed['scale']} by the wheel, offset {zoomed['offset']} -> "
              f"{moved['offset']} by the arrows", flush=True)

    def talk_to(self, towner_type, flag):
        state = self.player.state()
        towner = next((t for t in state["towners"] if t["type"] == towner_type), None)
        if towner is None:
            self.run.fail(f"no towner of type {towner_type}: {state['towners']}")
        spot = (math.floor(towner["position"][0]), math.floor(towner["position"][2]))
        # From three tiles down the x axis: the hero's own figure does not stand over him on the screen.
        beside = (spot[0] + 3, spot[1])
        for _ in range(6):
            if self.player.state()["ui_flags"] & flag:
                return
            self.walk_toward(beside, stop=1.5, must=False)
            if self.click_entity(towner["id"]):
                self.settle(60)
                self.run.step("0.5 waitui -loading", 60)
        if not self.player.state()["ui_flags"] & flag:
            self.run.fail(f"clicks on towner {towner_type} did not open what he says")

    def quest_log(self):
        self.talk_to(DEAD_GUY, 0x8)
        self.player.key("Escape")
        ui_flags_wait(self.run, "questtext", wanted=False)
        self.player.click(on_panel(9 + 35, 35 + 9))
        ui_flags_wait(self.run, "questlog")
        log = self.panels()["quest_log"]
        if log["quests"] != [BUTCHER]:
            self.run.fail(f"the quest log lists {log['quests']}, not the quest the townsman gave")
        self.shot("quest_log")
        # The first entry's line lies 32 pixels below the panel's top.
        self.player.click((LEFT[0] + 160, LEFT[1] + 32))
        text = self.wait_panels(lambda p: p["quest_text"] is not None, "the quest's text")["quest_text"]
        self.shot("quest_text")
        # Escape closes the text and, as the information screens it closes, the log.
        self.player.key("Escape")
        ui_flags_wait(self.run, "questtext", wanted=False)
        if self.player.state()["ui_flags"] & 0x800:
            self.player.key("q")
        ui_flags_wait(self.run, "questlog", wanted=False)
        print(f"quest log: lists quest {log['quests']}; a click opened text {text}", flush=True)

    def chat(self):
        for n in range(1, 13):
            self.player.key("Return")
            ui_flags_wait(self.run, "chat")
            xdotool("type", "--delay", "40", f"line {n}")
            self.player.frame()
            self.player.key("Return")
            ui_flags_wait(self.run, "chat", wanted=False)
        self.player.key("l")
        ui_flags_wait(self.run, "chatlog")
        self.shot("chat_history")
        # The party's hint after each line that is no order takes rows too: the page shows the newest rows,
        # Up scrolls back a row at a time. What the panel showed, newest page first, read back to front.
        pages = [self.panels()["chat_history"]["rows"]]
        for _ in range(24):
            if any(row.endswith(": line 3") for row in pages[-1]):
                break
            self.player.key("Up")
            rows = self.panels()["chat_history"]["rows"]
            if rows == pages[-1]:
                break
            pages.append(rows)
        shown = []
        for rows in pages:
            for row in reversed(rows):
                if row not in shown:
                    shown.append(row)
        sent = [row for row in reversed(shown) if ": line " in row]
        wanted = [f"line {n}" for n in range(3, 13)]
        if [row.rsplit(": ", 1)[-1] for row in sent[-10:]] != wanted or not all("Aria (lvl 1): " in row for row in sent[-10:]):
            self.run.fail(f"the chat history showed {list(reversed(shown))}")
        self.player.key("l")
        ui_flags_wait(self.run, "chatlog", wanted=False)
        print(f"chat history: the last ten lines shown with their sender ({len(pages)} pages), the last {sent[-1]!r}",
              flush=True)

    def quick_spell(self):
        self.player.click(on_panel(565 + 28, 64 + 28))
        ui_flags_wait(self.run, "spellselect")
        self.shot("spell_list")
        # The warrior's skill fills the list's first cell, a blank follows, then the scroll's spell: its cell's
        # bottom-left corner is 460 pixels right of the panel's left edge and 17 above its top.
        self.player.click(on_panel(460 + 28, -17 - 28), button=3)
        ready = self.wait_panels(lambda p: p["ready_spell"]["type"] == SCROLL_SPELL, "the scroll's spell readied")
        ui_flags_wait(self.run, "spellselect", wanted=False)
        print(f"quick spell: a right click readied {ready['ready_spell']}", flush=True)

    def companion(self):
        self.talk_to(TAVERN, 0x4)
        ui_flags_wait(self.run, "store", seconds=60)
        self.choose_line(HIRE_ENTRY)
        self.choose_line(ROGUE_LINE)
        self.wait_panels(lambda p: p["companions"][0] is not None, "the hired Rogue")
        for _ in range(3):
            if not self.player.state()["ui_flags"] & 0x4:
                break
            self.player.key("Escape")
        ui_flags_wait(self.run, "store", wanted=False)
        state = self.settle()
        rogue = next((p for p in state["players"] if not p["local"]), None)
        if rogue is None:
            self.run.fail(f"the hired Rogue is not on the level: {state['players']}")
        for _ in range(6):
            if self.click_entity(rogue["id"]):
                self.run.step("0.5 waitui -loading")
                if self.player.state()["ui_flags"] & 0x4:
                    break
            self.settle()
        ui_flags_wait(self.run, "store")
        lines = self.player.state()["store"]["lines"]
        if not any(line["text"] == "Hold" for line in lines):
            self.run.fail(f"the click on the Rogue opened no order menu: {lines}")
        self.shot("order_menu")
        self.click_line(HOLD_LINE)
        self.wait_panels(lambda p: p["companions"][0] == HOLD, "the hold order")
        state = self.settle()
        rogue = next(p for p in state["players"] if not p["local"])
        held_at = (rogue["position"][0], rogue["position"][2])
        here = self.hero(state)
        away = (here[0] + 8, here[1] + 8) if here[0] < 70 else (here[0] - 8, here[1] - 8)
        state = self.walk_toward((math.floor(away[0]), math.floor(away[1])), stop=3, must=False)
        state = self.settle()
        rogue = next(p for p in state["players"] if not p["local"])
        walked = math.dist(self.hero(state), here)
        stayed = math.dist((rogue["position"][0], rogue["position"][2]), held_at)
        if walked < 4 or stayed > 1.5:
            self.run.fail(f"holding, the Rogue moved {stayed:.1f} tiles while the hero walked {walked:.1f}")
        print(f"companion: the order menu opened; holding, the Rogue stayed ({stayed:.1f} tiles) while the hero "
              f"walked {walked:.1f} tiles", flush=True)

    def choose_line(self, line):
        self.wait_store(lambda s: any(entry["line"] == line and entry["choosable"] for entry in s["lines"]),
                        f"store line {line}")
        self.click_line(line)
        self.run.step("0.3 waitui -loading")


def main():
    mode, host, writer, hero_writer = sys.argv[1], *(os.path.abspath(a) for a in sys.argv[2:5])
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp = tempfile.mkdtemp(prefix="skarvendel-panels-")
    try:
        data = os.path.join(tmp, "vhorak")
        saves = os.path.join(tmp, "saves")
        os.makedirs(saves)
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        subprocess.run([hero_writer, "--stat-points", "5", saves, "Aria", str(GOLD)], check=True)
        # The checks read the state reports: the 3D view renders at half the window's size (the host's render
        # scale), the panels at the window's.
        scale = ["--render-scale", "0.5"] if mode == "3d" else []
        run = Run(host, data, tmp, saves, "first", extra=["--render-mode", mode, *scale, "--script-observe"],
                  window=WINDOW, ui=())
        run.step("0.3 waitui -loading", 120)
        run.step("0 wait ingame", 120)
        run.step("0 waitui -loading", 120)
        controls = Controls(run, mode)
        controls.buttons()
        controls.attribute()
        controls.gold_split()
        controls.sort()
        controls.automap()
        controls.quick_spell()
        controls.companion()
        controls.chat()
        controls.quest_log()
        run.finish()
        print(f"panel controls {mode}: ok")
    finally:
        keep_shots(tmp, f"panel_controls_shots_{mode}", keep)


if __name__ == "__main__":
    main()
