#!/usr/bin/env python3
"""The front end's screens as a player meets them: xdotool's keys, wheel and clicks in the host's window
under Xvfb, with the default look, on the synthetic classic data folder.

  frontend_screens_test.py HOST WRITER HERO_WRITER MO_WRITER

Each host runs with --script-observe: its script only waits and watches (state reports, screenshots); every
choice goes through the window system. The save and settings folder holds 20 saved warriors of level 20
and a message catalogue da.mo that translates "Single Player".

The first start asks the usage-statistics question with the front end's yes/no dialog; Down and Return
answer no. The main menu's Settings opens the settings menu: in Gameplay, Return on "Show Monster Type"
turns it on and "Store UI" opens its items, where "Visual grid" is taken; Escape goes back and out, and the
settings file holds both. Support and Show Credits open their texts as pages of lines that
End, Home, Down and the wheel scroll (no line takes the focus), and Escape closes them. The language
set to Dansk shows the catalogue's "Enkeltspiller" on the main menu; English brings "Single Player" back.
Single Player lists the 20 heroes: Down scrolls to the last one, the wheel up to the first and down to the
last, Home, Page Down, End and Page Up move the focus; the last hero's new game offers Nightmare (and says
what opens Hell), which the game then plays (the state report's
difficulty). In the pause menu, anti-aliasing, distance fog, bloom and classic motion are changed; host.json
holds them.

The second start on the same folders asks no question; the settings menu shows the two changed values. Survivors
Mode, and the camp's hunt opens the hero selection, where the rogue is picked and named: the hunt plays a rogue,
and its pause menu shows the graphics choices again (the fog row the dungeon's, which the first run left).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from frontend_run_test import Host as FrontendHost, xdotool  # noqa: E402
from host_run_test import MENU_OPEN  # noqa: E402
from script_run_test import check_no_validation_messages, environment  # noqa: E402

WINDOW = (960, 540)
MAIN_MENU, LIST_SCREEN, CLASS_CHOICE, SURVIVORS_CAMP, NOT_DRIVABLE = 1, 2, 3, 5, 6
HEROES = 20


class Host(FrontendHost):
    """A host in a window following its script; the script only watches, the window gets the player's input."""

    def __init__(self, host, data, folder, save, name, env):
        # The checks read the front end's and the pause menu's reports, not the picture: the stage's 3D view
        # renders at half the window's size (the host's render scale), the menus at the window's.
        super().__init__(host, data, os.path.join(folder, name), ["--script-observe", "--render-scale", "0.5"], env,
                         WINDOW, WINDOW, save, look=None)
        self.shots = 0
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                               capture_output=True, text=True, timeout=60)
        if not found.stdout.split():
            self.fail(f"the host's window was not found: {found.stderr}")
        self.window = found.stdout.split()[0]
        xdotool("windowfocus", "--sync", self.window)
        # The pointer rests away from the menu's rows, so that it does not take the focus.
        xdotool("mousemove", "--window", self.window, WINDOW[0] - 8, WINDOW[1] - 8)

    def key(self, name):
        xdotool("key", "--delay", "60", name)

    def finish(self):
        super().finish()
        check_no_validation_messages(self.log())

    # The front end's screens, as the state report mirrors them.
    def screen(self, title=None, stage=None, label=None, what=None):
        """Waits for the mirrored screen with the title (or of the stage) that shows the label; its state."""
        def shown(s):
            f = s["frontend"]
            if not f or not f["mirrored"] or (stage is not None and f["stage"] != stage):
                return False
            if title is not None and f["title"] != title:
                return False
            return label is None or any(e["label"].startswith(label) for e in f["entries"])
        return self.state_until(shown, what or f"the screen {title or stage} with {label!r}")

    def choose(self, label, title=None, stage=None):
        """Moves the focus with Up and Down to the first row beginning with the label and takes it with Return."""
        state = self.screen(title, stage, label)
        labels = [e["label"] for e in state["frontend"]["entries"]]
        wanted = next(i for i, text in enumerate(labels) if text.startswith(label))
        for _ in range(len(labels) + 2):
            focus = state["frontend"]["focus"]
            if focus == wanted:
                break
            self.key("Down" if focus < wanted else "Up")
            state = self.state_until(lambda s, f=focus: s["frontend"]["mirrored"] and s["frontend"]["focus"] != f,
                                     "the focus moving")
        if state["frontend"]["focus"] != wanted:
            self.fail(f"the focus did not reach {label!r}: {state['frontend']}")
        # The host's menu takes a new key only after a short pause.
        time.sleep(0.3)
        self.key("Return")
        return state

    def wheel(self, state, button, row):
        """Turns the wheel a notch at a time (button 4 up, 5 down) until the focus is on the row; its state."""
        for _ in range(len(state["frontend"]["entries"]) + 2):
            focus = state["frontend"]["focus"]
            if focus == row:
                return state
            xdotool("click", button)
            state = self.state_until(lambda s, f=focus: s["frontend"]["focus"] != f, "the wheel moving the focus")
        self.fail(f"the wheel did not take the focus to row {row}: {state['frontend']}")

    def back(self, title):
        """Escape on the screen with the title; waits until another screen shows."""
        self.screen(title)
        time.sleep(0.3)
        self.key("Escape")
        self.state_until(lambda s: s["frontend"]["title"] != title or not s["frontend"]["mirrored"],
                         f"the screen after {title}")

    def main_menu(self):
        return self.screen(stage=MAIN_MENU, what="the main menu")

    def labels(self, state):
        return [e["label"] for e in state["frontend"]["entries"]]

    # The pause menu, as its capture sidecar reports it.
    def pause_menu(self):
        self.shots += 1
        name = f"menu{self.shots:02}.png"
        self.step(f"0.3 screenshot {name}")
        with open(os.path.join(self.folder, name.replace(".png", ".capture.json"))) as f:
            return json.load(f)["pause_menu"]

    def menu_row(self, row_id, page=None):
        for _ in range(50):
            menu = self.pause_menu()
            row = next((c for c in menu["controls"] if c["id"] == row_id), None)
            if row is not None and (page is None or menu["page"] == page):
                return row
            time.sleep(0.2)
        self.fail(f"no pause-menu row {row_id!r}: {menu}")

    def click_row(self, row_id, right=True):
        """Clicks the row (its right half steps forward) and waits a few frames for the menu to take it."""
        x, y, w, h = self.menu_row(row_id)["rect_canvas"]
        at = (round(x + w * (0.8 if right else 0.5)), round(y + h / 2))
        xdotool("mousemove", "--window", self.window, *at)
        self.step("0.2 waitui -loading")
        xdotool("click", "1")
        self.step("0.2 waitui -loading")

    def open_pause_menu(self):
        self.key("Escape")
        self.state_until(lambda s: s["menu"] and s["menu"]["flags"] & MENU_OPEN, "the pause menu")
        self.menu_row("options", "Home")

    def graphics_values(self):
        """From the pause menu's home page, Options: the values of the Graphics page's kept rows."""
        self.click_row("options", right=False)
        return {key: self.menu_row(key, "Graphics")["value"] for key in ("aa", "fog", "bloom")}

    def gameplay_page(self):
        """From the Graphics page, Tab to the Gameplay page."""
        for _ in range(3):
            self.key("Tab")
            self.step("0.2 waitui -loading")
        self.menu_row("classic_motion", "Gameplay")


def settings_file(save):
    with open(os.path.join(save, "vhorak.ini"), encoding="utf-8") as f:
        return f.read()


def first_run(host_path, data, folder, save, env):
    host = Host(host_path, data, folder, save, "first", env)
    # The consent question, answered no by its keys.
    state = host.screen("Usage statistics", LIST_SCREEN, "Yes")
    if host.labels(state) != ["Yes", "No"] or "anonymous statistics" not in state["frontend"]["subtitle"]:
        host.fail(f"unexpected consent question: {state['frontend']}")
    host.choose("No", "Usage statistics")
    host.main_menu()
    text = settings_file(save)
    if "Usage Statistics Asked=1" not in text or "Share Usage Statistics=0" not in text:
        host.fail(f"the answer is not in the settings file:\n{text}")

    # The settings menu: a boolean toggled and a list value chosen, written on leaving.
    host.choose("Settings", stage=MAIN_MENU)
    host.choose("Gameplay", "Settings")
    host.choose("Show Monster Type", "Gameplay")
    host.screen("Gameplay", label="Show Monster Type: ON")
    host.choose("Store UI", "Gameplay")
    host.choose("Visual grid", "Store UI")
    host.screen("Gameplay", label="Store UI: Visual grid")
    host.back("Gameplay")
    host.back("Settings")
    host.main_menu()
    text = settings_file(save)
    for line in ("Show Monster Type=1", "Store UI=2"):
        if line not in text:
            host.fail(f"{line!r} is not in the settings file:\n{text}")
    print("settings: Show Monster Type on and Store UI Visual grid, kept in vhorak.ini", flush=True)

    # The text screens are pages of lines that no key or wheel focuses: End, Home, Down and the wheel move the
    # lines shown (the state report's scroll) within the text, a page of 13 lines at a time.
    for entry, title in (("Support", "Support"), ("Show Credits", "Credits")):
        host.choose(entry, stage=MAIN_MENU)
        state = host.screen(title)
        lines = state["frontend"]["entries"]
        if len(lines) < 5 or any(e["enabled"] for e in lines):
            host.fail(f"the {title} text is short or has lines to choose: {lines}")
        last = max(len(lines) - 13, 0)
        # One key or notch at a time, each waited for: the menu counts a key once a frame.
        for key, wanted in (("End", last), ("Home", 0), ("Down", min(1, last)), ("Down", min(2, last)),
                            ("click 4", min(1, last)), ("click 5", min(2, last)), ("click 5", min(3, last))):
            xdotool(*key.split()) if key.startswith("click") else host.key(key)
            state = host.state_until(lambda s, w=wanted: s["frontend"]["scroll"] == w, f"{title} scrolled to {wanted}")
            if any(e["focused"] and e["enabled"] for e in state["frontend"]["entries"]):
                host.fail(f"a line of {title} took the focus: {state['frontend']}")
        host.back(title)
        host.main_menu()
        print(f"{title.lower()}: a page of {len(lines)} lines scrolled to {last} by End, back by Home, by Down "
              "and the wheel", flush=True)

    # The language: the catalogue's translation, then the built-in text again.
    for language, first in (("Dansk", "Enkeltspiller"), ("English", "Single Player")):
        host.choose("Settings", stage=MAIN_MENU)
        host.choose("Language", "Settings")
        host.choose("Language", "Language")
        host.choose(language, "Language")
        host.screen("Language", label=f"Language: {language}")
        host.back("Language")
        host.back("Settings")
        state = host.main_menu()
        if host.labels(state)[0] != first:
            host.fail(f"with {language} the main menu reads {host.labels(state)}")
    print("language: Dansk shows Enkeltspiller, English Single Player", flush=True)

    # The hero list scrolls with the keys and the wheel.
    host.choose("Single Player", stage=MAIN_MENU)
    state = host.screen("Single Player Characters", label="New Hero")
    if len(state["frontend"]["entries"]) != HEROES + 1:
        host.fail(f"the hero list does not hold the {HEROES} heroes: {host.labels(state)}")
    for _ in range(HEROES + 1):
        if state["frontend"]["focus"] == HEROES - 1:
            break
        focus = state["frontend"]["focus"]
        host.key("Down" if focus < HEROES - 1 else "Up")
        state = host.state_until(lambda s, f=focus: s["frontend"]["focus"] != f, "the focus moving")
    if state["frontend"]["focus"] != HEROES - 1 or state["frontend"]["scroll"] + 8 <= HEROES - 1:
        host.fail(f"Down did not scroll to the last hero: {state['frontend']}")
    state = host.wheel(state, "4", 0)
    if state["frontend"]["scroll"] != 0:
        host.fail(f"the wheel up did not scroll back to the first hero: {state['frontend']}")
    state = host.wheel(state, "5", HEROES)
    if state["frontend"]["scroll"] != HEROES + 1 - 8:
        host.fail(f"the wheel did not scroll the last rows into view: {state['frontend']}")
    # Home, Page Down (seven rows) and End, each taking the focus and the window with it.
    for key, focus, scroll in (("Home", 0, 0), ("Page_Down", 7, 0), ("Page_Down", 14, 7), ("End", HEROES, HEROES - 7),
                               ("Page_Up", HEROES - 7, HEROES - 7), ("End", HEROES, HEROES - 7)):
        host.key(key)
        state = host.state_until(lambda s, f=focus: s["frontend"]["focus"] == f, f"{key} taking the focus to {focus}")
        if state["frontend"]["scroll"] != scroll:
            host.fail(f"{key} left the window at {state['frontend']['scroll']}, not {scroll}: {state['frontend']}")
    print(f"hero list: {HEROES} heroes scrolled to the last with Down and with the wheel; Home, Page Down, End and "
          "Page Up move the focus", flush=True)
    host.wheel(state, "4", HEROES - 1)
    host.state_until(lambda s: s["frontend"]["hero"] == f"Hero{HEROES:02}", "the last hero shown")
    time.sleep(0.3)
    host.key("Return")

    # Its new game on Nightmare.
    state = host.screen("Choose Difficulty", label="Nightmare")
    enabled = [e["enabled"] for e in state["frontend"]["entries"]]
    if host.labels(state) != ["Normal", "Nightmare", "Hell"] or enabled != [True, True, False]:
        host.fail(f"a level-20 hero's difficulties: {state['frontend']}")
    if state["frontend"]["subtitle"] != "Hell opens at hero level 30.":
        host.fail(f"the locked Hell does not say what opens it: {state['frontend']}")
    host.choose("Nightmare", "Choose Difficulty")
    state = host.state_until(lambda s: s["in_game"] and s["player"] is not None, "the game", tries=900)
    state = host.state_until(lambda s: s["difficulty"] is not None, "the game's difficulty")
    if state["difficulty"] != 1:
        host.fail(f"the game plays difficulty {state['difficulty']}, not Nightmare")
    print("difficulty: the game plays Nightmare", flush=True)

    # The pause menu's kept graphics choices.
    host.step("2 waitui -loading", 300)
    host.open_pause_menu()
    before = host.graphics_values()
    for key in ("aa", "fog", "bloom"):
        host.click_row(key)
    after = {key: host.menu_row(key, "Graphics")["value"] for key in ("aa", "fog", "bloom")}
    if any(before[key] == after[key] for key in before):
        host.fail(f"the clicks did not change the graphics rows: {before} -> {after}")
    host.gameplay_page()
    if host.menu_row("classic_motion", "Gameplay")["value"] != "Off":
        host.fail("classic motion is on before its row was clicked")
    host.click_row("classic_motion")
    classic = host.menu_row("classic_motion", "Gameplay")["value"]
    if classic != "On":
        host.fail(f"the click did not turn classic motion on: {classic}")
    with open(os.path.join(save, "host.json")) as f:
        kept = json.load(f)
    if kept.get("classic_motion") is not True or "antialiasing" not in kept or "fog_town" not in kept:
        host.fail(f"host.json does not hold the choices: {kept}")
    print(f"pause menu: {before} -> {after}, classic motion {classic}; host.json {kept}", flush=True)
    host.finish()
    return after, kept


def second_run(host_path, data, folder, save, env, graphics, kept):
    host = Host(host_path, data, folder, save, "second", env)
    state = host.state_until(lambda s: s["frontend"] and s["frontend"]["mirrored"], "the first screen")
    if state["frontend"]["stage"] != MAIN_MENU:
        host.fail(f"the second start opens on {state['frontend']['title']!r}, not the main menu")
    host.choose("Settings", stage=MAIN_MENU)
    host.choose("Gameplay", "Settings")
    state = host.screen("Gameplay", label="Store UI")
    shown = host.labels(state)
    if "Show Monster Type: ON" not in shown or "Store UI: Visual grid" not in shown:
        host.fail(f"the settings menu does not show the kept values: {shown}")
    host.back("Gameplay")
    host.back("Settings")
    print("settings at the next start: Show Monster Type ON, Store UI Visual grid", flush=True)

    # The Survivors camp's hunt through the hero selection, where the rogue is picked and named.
    host.choose("Survivors Mode", stage=MAIN_MENU)
    host.choose("Start", stage=SURVIVORS_CAMP)
    host.choose("Rogue", stage=CLASS_CHOICE)
    host.state_until(lambda s: s["frontend"]["stage"] == NOT_DRIVABLE, "the hunter's name entry")
    time.sleep(0.3)
    host.key("Return")
    state = host.state_until(lambda s: s["in_game"] and s["player"] is not None and s["survivors_hunt"] is not None,
                             "the hunt", tries=900)
    if state["player"]["type"] != 1 or state["frontend"]["hero"] != "Rogue":
        host.fail(f"the hunt does not play the rogue picked: {state['player']}, {state['frontend']}")
    print("survivors: the camp's hunt plays the rogue picked in the hero selection", flush=True)

    # The pause menu's kept choices, in the hunt.
    host.step("2 waitui -loading", 300)
    host.open_pause_menu()
    shown = host.graphics_values()
    # The hunt plays a dungeon level, whose distance fog the first run left as it was.
    wanted = dict(graphics, fog="On" if kept["fog_dungeon"] else "Off")
    if shown != wanted:
        host.fail(f"the pause menu's graphics choices did not come back: {shown}, kept {wanted}")
    host.gameplay_page()
    if host.menu_row("classic_motion", "Gameplay")["value"] != "On":
        host.fail("classic motion did not come back")
    print(f"pause menu at the next start: {shown}, classic motion On", flush=True)
    host.finish()


def main():
    host, writer, hero_writer, mo_writer = (os.path.abspath(a) for a in sys.argv[1:5])
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    env = environment(False)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    # The consent question is one of the screens played here; answered no, nothing is sent.
    env.pop("SKARVENDEL_USAGE_STATS", None)
    with tempfile.TemporaryDirectory() as tmp:
        data, save = os.path.join(tmp, "vhorak"), os.path.join(tmp, "save")
        os.makedirs(save)
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([hero_writer, save, "Hero", "--heroes", str(HEROES), "20"], check=True)
        subprocess.run([mo_writer, os.path.join(save, "da.mo"), "Single Player=Enkeltspiller"], check=True)
        graphics, kept = first_run(host, data, tmp, save, env)
        second_run(host, data, tmp, save, env, graphics, kept)
    print("ok")


if __name__ == "__main__":
    main()
