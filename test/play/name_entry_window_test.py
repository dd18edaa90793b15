#!/usr/bin/env python3
"""A new hero's name entry as a player meets it: the real host in a 1280x720 window, keys through xdotool.

  name_entry_window_test.py HOST WRITER

The host starts without a hero (the start a player makes): Return on the main menu's "Single Player", Return on
the class choice's "Warrior", and the core's name entry comes up, which the host draws in its own menu (the class
choice's panel over the candle-lit stage) while the core takes its keys and text. Its screenshot must show the
prompt and the field holding the prefilled name readably: in each one's row the text stands against its
background with a contrast of at least 4.5:1, the panel behind them is the class choice's, and no one colour
fills 90 % of the window. Typing a name changes the field; Return, then Return on the difficulty choice's
Normal, starts the game with the typed name. The script only waits and watches (--script-observe).
Screenshots are kept in name_entry_shots/ beside the test.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run, keep_shots  # noqa: E402
from window_route import WINDOW, choose_normal_difficulty, classic_game_folders, wait_frontend, \
    xdotool  # noqa: E402

MAIN_MENU, CLASS_CHOICE, NOT_DRIVABLE, GAME_START = 1, 3, 6, 7
# The menu's canvas (1600 x 900) fills the 1280x720 window at 0.8: the title's row at canvas (95, 287)-(645, 320),
# the field's row (the first row of the list) at (105, 333)-(635, 376), and an empty stretch of the panel under the
# field's row (app/interface/frontend/menu.cpp).
SCALE = WINDOW[0] / 1600
PROMPT = tuple(round(v * SCALE) for v in (95, 287, 645, 320))
FIELD = tuple(round(v * SCALE) for v in (105, 333, 635, 376))
PANEL = tuple(round(v * SCALE) for v in (120, 560, 620, 700))
# The contrast a reader needs between a text and its background.
READABLE = 4.5


def band(image, rect):
    """The pixels of the rectangle, as a list of (r, g, b)."""
    _, _, channels, rows = image
    x0, y0, x1, y1 = rect
    return [tuple(rows[y][x * channels:x * channels + 3]) for y in range(y0, y1) for x in range(x0, x1)]


def luminance(pixel):
    """The relative luminance of an sRGB colour."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in pixel)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def text_contrast(pixels):
    """The contrast of a row's text against its background: the background is the row's median luminance (the
    text covers less than half of the row), the text the pixels furthest from it, the brightest or darkest 1 %."""
    levels = sorted(luminance(p) for p in pixels)
    ground = levels[len(levels) // 2]
    edge = max(1, len(levels) // 100)
    bright, dark = levels[-edge], levels[edge - 1]
    ratio = max((bright + 0.05) / (ground + 0.05), (ground + 0.05) / (dark + 0.05))
    return ratio, ground


def largest_share(image):
    """The colour covering most of the window and its share (every sixth pixel counted)."""
    width, height, channels, rows = image
    counts = {}
    for y in range(0, height, 6):
        for x in range(0, width, 6):
            colour = tuple(rows[y][x * channels:x * channels + 3])
            counts[colour] = counts.get(colour, 0) + 1
    colour, count = max(counts.items(), key=lambda entry: entry[1])
    return colour, count / sum(counts.values())


def median_colour(pixels):
    return tuple(sorted(p[i] for p in pixels)[len(pixels) // 2] for i in range(3))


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
        # The pointer rests away from the menu's rows, so that it does not take the focus.
        xdotool("mousemove", "--window", found.stdout.split()[0], WINDOW[0] - 8, WINDOW[1] - 8)

        menu = wait_frontend(run, MAIN_MENU, "the main menu")
        if not menu["mirrored"] or menu["entries"][menu["focus"]]["label"] != "Single Player":
            run.fail(f"the main menu does not stand on Single Player: {menu}")
        xdotool("key", "Return")
        classes = wait_frontend(run, CLASS_CHOICE, "the class choice")
        if classes["entries"][classes["focus"]]["label"] != "Warrior":
            run.fail(f"the class choice does not stand on Warrior: {classes}")
        class_panel = median_colour(band(run.screenshot("01_class_choice", 0.5), PANEL))
        xdotool("key", "Return")
        entry = wait_frontend(run, NOT_DRIVABLE, "the name entry", mirrored=True)
        if entry["title"] != "Enter Name" or [e["label"] for e in entry["entries"]] != ["Warrior_"]:
            run.fail(f"not the name entry with the prefilled field: {entry}")

        shown = run.screenshot("02_name_entry", 0.5)
        colour, share = largest_share(shown)
        if share >= 0.9:
            run.fail(f"the name entry is one colour {colour} over {share:.1%} of the window")
        for name, rect in (("prompt", PROMPT), ("field", FIELD)):
            ratio, ground = text_contrast(band(shown, rect))
            print(f"name entry: the {name}'s text against its background {ratio:.1f}:1", flush=True)
            if ratio < READABLE:
                run.fail(f"the name entry's {name} reads at {ratio:.2f}:1 against its background "
                         f"(luminance {ground:.3f}), below {READABLE}:1")
        panel = median_colour(band(shown, PANEL))
        if max(abs(a - b) for a, b in zip(panel, class_panel)) > 6:
            run.fail(f"the name entry's panel {panel} is not the class choice's {class_panel}")
        print(f"name entry: largest colour {colour} over {share:.1%}; the class choice's panel {class_panel}",
              flush=True)

        # The prefilled class name is selected whole: typing replaces it.
        xdotool("type", "--delay", "80", "Bob")
        typed = wait_frontend(run, NOT_DRIVABLE, "the typed name", mirrored=True)
        for attempt in range(40):
            if [e["label"] for e in typed["entries"]] == ["Bob_"]:
                break
            typed = wait_frontend(run, NOT_DRIVABLE, f"the typed name {attempt}", mirrored=True)
        else:
            run.fail(f"typing a name did not change the field: {typed}")
        field = band(run.screenshot("03_typed", 0.3), FIELD)
        if field == band(shown, FIELD) or text_contrast(field)[0] < READABLE:
            run.fail("the typed name is not drawn readably in the field")

        xdotool("key", "Return")
        choose_normal_difficulty(run)
        start = wait_frontend(run, GAME_START, "the game's start")
        if start["hero"] != "Bob":
            run.fail(f"the game starts with the hero {start['hero']!r}, not the typed name")
        run.step("0 wait ingame", 120)
        run.finish()
        print("name entry: ok (prompt and field readable in the menu's style, the typed name shown and taken)")
    finally:
        keep_shots(tmp, "name_entry_shots", keep)


if __name__ == "__main__":
    main()
