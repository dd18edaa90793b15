#!/usr/bin/env python3
"""A new hero's name entry as a player meets it: the real host in a 1280x720 window, keys through xdotool.

  name_entry_window_test.py HOST WRITER

The host starts without a hero (the start a player makes): Return on the main menu's "Single Player", Return on
the class choice's "Warrior", and the core's name entry comes up, which the host does not draw itself but shows
as the classic interface layer. Its screenshot must show the prompt and the field holding the prefilled name on
a background; typing a name must change the field and nothing of the prompt; Return, then Return on the
difficulty choice's Normal, starts the game with the typed name. The script only waits and watches (--script-observe). Screenshots are kept in
name_entry_shots/ beside the test.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run, keep_shots  # noqa: E402
from window_game_test import UI, WINDOW, choose_normal_difficulty, classic_game_folders, wait_frontend, \
    xdotool  # noqa: E402

MAIN_MENU, CLASS_CHOICE, NOT_DRIVABLE, GAME_START = 1, 3, 6, 7
# The core's screens lie in the 640x480 interface rectangle in the middle of the 1280x720 layer, which fills the
# window: its title line at (20, 100) and the field at (20, 200), both 600 pixels wide (menus/list_screen.cpp,
# game/hero_dialogs.cpp).
PROMPT = (UI[0] + 20, UI[1] + 100, UI[0] + 620, UI[1] + 130)
FIELD = (UI[0] + 20, UI[1] + 200, UI[0] + 620, UI[1] + 226)


def band(image, rect):
    """The pixels of the rectangle, as (r, g, b) rows."""
    _, _, channels, rows = image
    x0, y0, x1, y1 = rect
    return [[tuple(rows[y][x * channels:x * channels + 3]) for x in range(x0, x1)] for y in range(y0, y1)]


def background(image):
    """The colour of most of the window."""
    width, height, channels, rows = image
    counts = {}
    for y in range(0, height, 6):
        for x in range(0, width, 6):
            colour = tuple(rows[y][x * channels:x * channels + 3])
            counts[colour] = counts.get(colour, 0) + 1
    colour, count = max(counts.items(), key=lambda entry: entry[1])
    return colour, count / sum(counts.values())


def drawn(pixels, ground):
    """How many pixels of the band differ from the background."""
    return sum(1 for row in pixels for pixel in row if pixel != ground)


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp, data, saves = classic_game_folders(writer, "skarvendel-name-entry-")
    try:
        run = Run(host, data, tmp, saves, "first", extra=["--script-observe"], window=WINDOW, ui=(), hero=())
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(run.proc.pid)],
                               capture_output=True, text=True, timeout=60)
        if not found.stdout.split():
            run.fail(f"the host's window was not found: {found.stderr}")
        xdotool("windowfocus", "--sync", found.stdout.split()[0])

        menu = wait_frontend(run, MAIN_MENU, "the main menu")
        if not menu["mirrored"] or menu["entries"][menu["focus"]]["label"] != "Single Player":
            run.fail(f"the main menu does not stand on Single Player: {menu}")
        xdotool("key", "Return")
        classes = wait_frontend(run, CLASS_CHOICE, "the class choice")
        if classes["entries"][classes["focus"]]["label"] != "Warrior":
            run.fail(f"the class choice does not stand on Warrior: {classes}")
        xdotool("key", "Return")
        entry = wait_frontend(run, NOT_DRIVABLE, "the name entry")
        if entry["title"] != "Enter Name" or entry["mirrored"]:
            run.fail(f"not the core's name entry: {entry}")

        shown = run.screenshot("01_name_entry", 0.5)
        ground, share = background(shown)
        prompt, field = band(shown, PROMPT), band(shown, FIELD)
        if share > 0.999:
            run.fail(f"the name entry is one colour {ground} over {share:.2%} of the window")
        for name, pixels in (("prompt", prompt), ("field", field)):
            if drawn(pixels, ground) < 100:
                run.fail(f"the name entry's {name} is not drawn: {drawn(pixels, ground)} pixels off the "
                         f"background {ground}")

        # The prefilled class name is selected whole: typing replaces it.
        xdotool("type", "--delay", "80", "Bob")
        for attempt in range(40):
            typed = run.screenshot(f"02_typed_{attempt:02}", 0.2)
            if band(typed, FIELD) != field:
                break
        else:
            run.fail("typing a name did not change the field")
        if band(typed, PROMPT) != prompt:
            run.fail("typing a name changed the prompt")
        if drawn(band(typed, FIELD), ground) < 50:
            run.fail("the typed name is not drawn in the field")

        xdotool("key", "Return")
        choose_normal_difficulty(run)
        start = wait_frontend(run, GAME_START, "the game's start")
        if start["hero"] != "Bob":
            run.fail(f"the game starts with the hero {start['hero']!r}, not the typed name")
        run.step("0 wait ingame", 120)
        run.finish()
        print("name entry: ok (prompt and field drawn, the typed name shown and taken)")
    finally:
        keep_shots(tmp, "name_entry_shots", keep)


if __name__ == "__main__":
    main()
