#!/usr/bin/env python3
"""The host's own front end as a player meets it, on the real core and the synthetic data folder.

  frontend_run_test.py offscreen HOST WRITER
      the host offscreen on lavapipe with the validation layers and SKARVENDEL_SKIP_INTRO=1, following its
      script: the main menu is the host's (the state report's front end mirrors the core's screen); its
      screenshot shows the stage (the torch flames' region bright, where the camera's clear colour would
      show without the stage) and the menu rows (the focused row in its warm colour, the next one darker);
      ArrowDown moves the focus and tells the core, Enter opens the Survivors camp, Enter again opens the
      hunt's hero selection, where Enter takes the warrior and Enter on the name entry creates the hunter and
      starts the hunt. A hero run: Single Player with no saved hero opens the class choice, Enter takes the
      warrior, Enter on the core's name entry (drawn by the host, its keys the core's) creates the hero and
      Enter on the difficulty (Normal) starts
      the game; the
      next host on the same save folder shows the hero list (the hero, then New Hero, the hero on the
      dais panel), whose screenshot shows the stage and the menu rows; Delete asks, Up and Enter say yes,
      and with no hero left the core opens the class choice. With --vr the host draws no front end: its
      screenshot shows the core's main menu over the data's background picture (the picture's frame colour
      at the interface rectangle's edge). A run with --autoplay (a small classic view on the host's fixed
      frame clock) takes the same way and plays 2,000 core ticks; its audit file records at least one kill.
  frontend_run_test.py window HOST WRITER
      the host in a window under Xvfb, its script only watching: xdotool's Return on the host's menu opens
      the class choice, Down and Return take the rogue, Return on the core's name entry creates the hero
      and Return on the difficulty starts the game (the state report says in game, with a rogue).

Every key is sent once the host has reported the state before it; waits are bounded in count and time.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402
from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment  # noqa: E402

WINDOW = (640, 360)
SCALE = WINDOW[0] / 1600  # the front end's canvas in this window (360 / 900 is the same)
MAIN_MENU, HERO_LIST, CLASS_CHOICE, NAME_ENTRY, SURVIVORS_CAMP = 1, 2, 3, 6, 5
KILL_TICKS = 2000


class Host:
    """A host following its script file; each appended line is waited for until the host acknowledges it."""

    def __init__(self, host, data, folder, extra, env, window=WINDOW, ui=WINDOW, save=None, look=None):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.script = os.path.join(folder, "run.txt")
        self.ack = self.script + ".ack"
        open(self.script, "w").close()
        save = save or os.path.join(folder, "save")
        os.makedirs(save, exist_ok=True)
        self.lines = 0
        # How long a step may wait for its acknowledgement unless it says otherwise: it only bounds a hung host.
        self.step_seconds = 60
        # The host's default look unless another is named.
        cmd = [host, *(["--look", look] if look else []), "--window", f"{window[0]}x{window[1]}",
               "--ui-size", f"{ui[0]}x{ui[1]}", "--mute",
               *extra, "--script", self.script, "--script-follow", "--", "--ashmourn", "--data-dir", data,
               "--save-dir", save, "--config-dir", save]
        print("running:", " ".join(cmd), flush=True)
        self.proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.output = []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()
        deadline = time.monotonic() + 90
        while not any("following appended lines" in line for line in self.output):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.fail("the host did not start following its script")
            time.sleep(0.05)

    def log(self):
        return "".join(self.output)

    def fail(self, why):
        if self.proc.poll() is None:
            self.proc.kill()
        self.reader.join(5)
        raise AssertionError(f"{why}\nhost output:\n{self.log()[-6000:]}")

    def step(self, line, seconds=None):
        seconds = seconds or self.step_seconds
        self.lines += 1
        with open(self.script, "a") as f:
            f.write(line + "\n")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            text = open(self.ack).read() if os.path.exists(self.ack) else ""
            if f"rejected {self.lines} " in text:
                self.fail(f"the host rejected {line!r}")
            if f"done {self.lines}" in text.splitlines():
                return
            if self.proc.poll() is not None:
                self.fail(f"the host ended before {line!r} was done")
            time.sleep(0.05)
        self.fail(f"{line!r} was not done within {seconds} s")

    def step_all(self, lines, seconds=None):
        """Appends `lines` to the script at once, so that the host reads them in one frame, and waits for the
        last one's acknowledgement; fails if the host rejected any of them."""
        first = self.lines + 1
        with open(self.script, "a") as f:
            f.write("".join(line + "\n" for line in lines[:-1]))
        self.lines += len(lines) - 1
        self.step(lines[-1], seconds)
        acks = open(self.ack).read()
        rejected = [line for k, line in enumerate(lines) if f"rejected {first + k} " in acks]
        if rejected:
            self.fail(f"the host rejected {rejected}")

    def state(self):
        name = f"state{self.lines + 1:03}.json"
        self.step(f"0 gameplaystate {name}")
        with open(os.path.join(self.folder, name)) as f:
            return json.load(f)

    def state_until(self, test, what, tries=200):
        """Reports the state frame after frame (a short pause between) until `test` holds."""
        for _ in range(tries):
            state = self.state()
            if test(state):
                return state
            time.sleep(0.1)
        self.fail(f"the state never showed {what}: {json.dumps(state)[:2000]}")

    def finish(self):
        """Ends the run: the host leaves with the exit line (before it can acknowledge it)."""
        with open(self.script, "a") as f:
            f.write("0 exit\n")
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit")
        self.reader.join(5)
        if self.proc.returncode != 0:
            self.fail(f"the host exited with {self.proc.returncode}")


def mirrored(stage):
    return lambda s: s["frontend"] and s["frontend"]["mirrored"] and s["frontend"]["stage"] == stage


def region(image, rect):
    """Mean red, green, blue and the brightest red of a window rectangle (x0, y0, x1, y1)."""
    _, _, channels, rows = image
    x0, y0, x1, y1 = rect
    total, brightest, n = [0, 0, 0], 0, 0
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1):
            i = x * channels
            for c in range(3):
                total[c] += row[i + c]
            brightest = max(brightest, row[i])
            n += 1
    return [t / n for t in total], brightest


def canvas_rect(x0, y0, x1, y1):
    return (int(x0 * SCALE), int(y0 * SCALE), int(x1 * SCALE), int(y1 * SCALE))


def check_menu_screenshot(host, image):
    if tuple(image[:2]) != WINDOW:
        host.fail(f"the screenshot is {image[0]}x{image[1]}")
    # The camera's clear colour, sRGB (0.006, 0.007, 0.011), is what the frame shows where the stage is hidden.
    clear = 255 * 0.011
    # The right torch's flames stand near x 5.1 at 1.24 high; through the stage camera that is round (552, 193).
    (torch, torch_peak) = region(image, (540, 175, 566, 215))
    if torch_peak < 150 or sum(torch) / 3 < clear + 25:
        host.fail(f"the torch region is dark: mean {torch}, brightest red {torch_peak}")
    focused, _ = region(image, canvas_rect(117, 336, 623, 372))
    other, _ = region(image, canvas_rect(117, 384, 623, 420))
    if not (focused[0] > focused[2] + 20 and sum(focused) > sum(other) + 20):
        host.fail(f"the focused row is not drawn: focused {focused}, next row {other}")


def start_hunt(host, then=(), hero_class=0):
    """From the main menu: Down to "Survivors Mode", Enter into the camp, Enter on its hunt, then the hunt's hero
    selection: Enter on the class of row `hero_class` (the warrior's 0) and on the name entry's proposed name
    (with the lines `then`, see choose_hunter); returns the state."""
    host.step("0 key ArrowDown")
    host.state_until(lambda s: s["frontend"]["focus"] == 1, "the focus on the second row")
    host.step("0 key Enter")
    state = host.state_until(mirrored(SURVIVORS_CAMP), "the Survivors camp")
    if state["frontend"]["entries"][state["frontend"]["focus"]]["label"].split(" ")[0] != "Start":
        host.fail(f"the camp's focus is not on the hunt: {state['frontend']}")
    host.step("0.3 key Enter")
    return choose_hunter(host, then, hero_class)


def choose_hunter(host, then=(), hero_class=0):
    """The hunt's hero selection, which every hunt opens: Down to the class of row `hero_class` (the warrior's
    0), Enter on it and on the name entry's proposed name; returns the state once the hunt plays. The script
    lines `then` go with the last Enter, so that one that waits for the hunt's level runs the next ones in the
    frame it comes."""
    host.state_until(mirrored(CLASS_CHOICE), "the hunt's class choice")
    for row in range(1, hero_class + 1):
        host.step("0.3 key ArrowDown")
        host.state_until(lambda s: s["frontend"]["focus"] == row, f"the class of row {row} focused")
    host.step("0.3 key Enter")
    host.state_until(core_screen(NAME_ENTRY), "the hunter's name entry")
    host.step_all(["0.3 key Enter", *then])
    return host.state_until(lambda s: s["in_game"] and s["level"] > 0, "the hunt", tries=600)


def choose_difficulty(host):
    """A new single-player game's difficulty: Enter on the first (Normal, the only one a new hero has)."""
    host.state_until(lambda s: mirrored(HERO_LIST)(s) and s["frontend"]["title"] == "Choose Difficulty",
                     "the difficulty choice")
    host.step("0.3 key Enter")


def core_screen(stage):
    """The core's screen of that kind, whether or not the host draws it."""
    return lambda s: s["frontend"] and s["frontend"]["stage"] == stage


def run_hero_list(host_path, data, folder, env):
    """Creates a warrior through the class choice and the name entry, then shows, shoots and deletes it."""
    save = os.path.join(folder, "heroes")
    host = Host(host_path, data, os.path.join(folder, "create"), ["--offscreen"], env, save=save)
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    host.step("0 key Enter")
    state = host.state_until(mirrored(CLASS_CHOICE), "the class choice")
    labels = [e["label"] for e in state["frontend"]["entries"]]
    if labels[:3] != ["Warrior", "Rogue", "Sorcerer"] or state["frontend"]["focus"] != 0:
        host.fail(f"unexpected class choice {labels}")
    host.step("0.3 key Enter")
    # The host draws the core's name entry (its field as the core shows it) and hands the core its keys.
    state = host.state_until(core_screen(NAME_ENTRY), "the name entry")
    entry = state["frontend"]
    if not entry["mirrored"] or entry["title"] != "Enter Name" or [e["label"] for e in entry["entries"]] != ["Warrior_"]:
        host.fail(f"the host does not draw the core's name entry with its field: {entry}")
    host.step("0.3 key Enter")
    choose_difficulty(host)
    host.state_until(lambda s: s["in_game"] and s["player"] is not None, "the game", tries=600)
    host.finish()
    check_no_validation_messages(host.log())

    host = Host(host_path, data, os.path.join(folder, "list"), ["--offscreen"], env, save=save)
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    host.step("0 key Enter")
    state = host.state_until(mirrored(HERO_LIST), "the hero list")
    front = state["frontend"]
    labels = [e["label"] for e in front["entries"]]
    if labels != ["Warrior", "New Hero"] or front["focus"] != 0 or front["hero"] != "Warrior" or front["class"] != 0:
        host.fail(f"unexpected hero list {front}")
    host.step("0.5 screenshot heroes.png")
    check_menu_screenshot(host, decode_png(os.path.join(host.folder, "heroes.png")))
    # Delete asks first, on "No"; Up and Enter say yes; with no hero left the core opens the class choice.
    host.step("0.3 key Delete")
    state = host.state_until(lambda s: mirrored(HERO_LIST)(s) and s["frontend"]["title"] == "Delete Hero",
                             "the delete confirmation")
    if [e["label"] for e in state["frontend"]["entries"]] != ["Yes", "No"] or state["frontend"]["focus"] != 1:
        host.fail(f"unexpected confirmation {state['frontend']}")
    host.step("0 key ArrowUp")
    host.state_until(lambda s: s["frontend"]["focus"] == 0, "the focus on Yes")
    host.step("0.3 key Enter")
    host.state_until(mirrored(CLASS_CHOICE), "the class choice after the delete")
    host.finish()
    check_no_validation_messages(host.log())


def run_core_menu(host_path, data, folder, env):
    """With --vr the host draws no front end of its own: the window shows the core's main menu, over its
    background picture, whose 8-pixel frame (index 200 of the town's palette, (200, 55, 120)) edges the 640 x
    480 interface rectangle in the middle of the 1280 x 720 layer; inside it the picture is index 0, (0, 255, 0)."""
    # The usage-statistics question, which comes first on a new settings folder, was answered before.
    save = os.path.join(folder, "core_menu", "save")
    os.makedirs(save)
    with open(os.path.join(save, "vhorak.ini"), "w") as f:
        f.write("[Network]\nUsage Statistics Asked=1\nUsage Statistics Consent Version=1\nShare Usage Statistics=0\n")
    host = Host(host_path, data, os.path.join(folder, "core_menu"), ["--offscreen", "--vr"], env, (1280, 720),
                (1280, 720), save)
    host.state_until(core_screen(MAIN_MENU), "the core's main menu")
    host.step("0.5 screenshot core_menu.png")
    image = decode_png(os.path.join(host.folder, "core_menu.png"))
    ui_x, ui_y = (1280 - 640) // 2, (720 - 480) // 2
    frame, _ = region(image, (ui_x + 1, ui_y + 150, ui_x + 7, ui_y + 330))
    inside, _ = region(image, (ui_x + 12, ui_y + 150, ui_x + 18, ui_y + 330))
    print(f"core main menu: the picture's frame {frame}, inside it {inside}", flush=True)
    if not (frame[0] > frame[1] + 60 and inside[1] > inside[0] + 60):
        host.fail(f"the main menu's background picture is not shown: frame {frame}, inside {inside}")
    host.finish()
    check_no_validation_messages(host.log())


def run_offscreen(host_path, data, folder):
    env = environment(False)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    # The menu over the stage, in the 3D view.
    host = Host(host_path, data, os.path.join(folder, "menu"), ["--offscreen"], env, look=None)
    state = host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    labels = [e["label"] for e in state["frontend"]["entries"]]
    if labels[:2] != ["Single Player", "Survivors Mode"] or state["frontend"]["focus"] != 0:
        host.fail(f"unexpected main menu {labels}")
    host.step("0.5 screenshot menu.png")
    check_menu_screenshot(host, decode_png(os.path.join(host.folder, "menu.png")))
    start_hunt(host)
    host.finish()
    check_no_validation_messages(host.log())

    run_core_menu(host_path, data, folder, env)
    run_hero_list(host_path, data, folder, env)

    # Autoplay through the same menu, in a small classic view on the ticks' clock: the 2,000 ticks go by as
    # fast as lavapipe draws them instead of taking their 100 s of real time.
    audit = os.path.join(folder, "audit.jsonl")
    env["SKARVENDEL_AUTOPLAY_AUDIT"] = audit
    env["SKARVENDEL_CAPTURE_FPS"] = TICK_CLOCK_FPS
    host = Host(host_path, data, os.path.join(folder, "autoplay"), ["--offscreen", "--autoplay", "--render-mode",
                                                                     "classic"], env, (160, 90), (320, 180))
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    start = start_hunt(host)["game_tick"]
    host.state_until(lambda s: s["game_tick"] >= start + KILL_TICKS, f"{KILL_TICKS} ticks of autoplay", tries=3000)
    host.finish()
    check_no_validation_messages(host.log())
    lines = [json.loads(line) for line in open(audit)]
    if not lines:
        raise AssertionError("the audit file is empty")
    for line in lines:
        if list(line) != sorted(line):
            raise AssertionError(f"audit keys out of order: {list(line)}")
    kills = max(line["native_deaths"] for line in lines)
    print(f"audit: {len(lines)} ticks, {kills} kills, actions {sorted({line['action'] for line in lines})}")
    if kills < 1:
        raise AssertionError(f"no kill in {len(lines)} audited ticks")


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=30)


def run_window(host_path, data, folder):
    env = environment(False)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    host = Host(host_path, data, os.path.join(folder, "window"), ["--script-observe"], env)
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(host.proc.pid)],
                           capture_output=True, text=True, timeout=60)
    if not found.stdout.split():
        host.fail(f"the host's window was not found: {found.stderr}")
    window = found.stdout.split()[0]
    xdotool("windowfocus", "--sync", window)
    # The pointer rests away from the menu so that it does not take the focus.
    xdotool("mousemove", "--window", window, WINDOW[0] - 8, WINDOW[1] - 8)
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    xdotool("key", "--delay", "60", "Return")
    host.state_until(mirrored(CLASS_CHOICE), "the class choice")
    time.sleep(0.3)
    xdotool("key", "--delay", "60", "Down")
    host.state_until(lambda s: s["frontend"]["focus"] == 1 and s["frontend"]["class"] == 1, "the rogue focused")
    xdotool("key", "--delay", "60", "Return")
    host.state_until(core_screen(NAME_ENTRY), "the name entry")
    time.sleep(0.3)
    xdotool("key", "--delay", "60", "Return")
    host.state_until(lambda s: mirrored(HERO_LIST)(s) and s["frontend"]["title"] == "Choose Difficulty",
                     "the difficulty choice")
    time.sleep(0.3)
    xdotool("key", "--delay", "60", "Return")
    state = host.state_until(lambda s: s["in_game"], "the game", tries=600)
    if state["player"] is None:
        host.fail("in game without a hero")
    if state["frontend"]["hero"] != "Rogue" or state["frontend"]["class"] != 1:
        host.fail(f"the hero created is not the rogue: {state['frontend']}")
    host.finish()
    check_no_validation_messages(host.log())


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        (run_offscreen if mode == "offscreen" else run_window)(host, data, folder)
    print("ok")


if __name__ == "__main__":
    main()
