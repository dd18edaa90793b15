#!/usr/bin/env python3
"""Reading a book in a game played through the real host offscreen.

  book_reading_test.py HOST WRITER

A warrior starts on level 4 (the host's start-level switch, with a fixed level seed and its life kept full),
where the level's story book stands. A mod gives the story books' texts a speech ("Narrator1") through its
own copy of the text table. The script clicks the book until the hero has walked to it and read it: the
quest text box must be open ("questtext"), its speech queued, and the interface layer must hold its text in
the box; Escape must close the box without opening the game menu, stop the speech and take the text away.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import re
import sys
import time
import tempfile

from game_run_test import decode_png
from script_mods_test import ModRun, write, write_game_with_mods

STORY_BOOK = 86  # the object type of the story books (levels 4, 8 and 12)
QUEST_TEXT, GAME_MENU = 0x8, 0x10
# The box's text area on a 640x480 interface: the 591 x 303 box at (24, 32), less its margins.
TEXT_AREA = (48, 48, 591 - 48, 303 - 32)
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "morvellianz", "txtdata",
                     "text", "textdat.tsv")


def voiced_text_table():
    """The shipped text table with a speech for every story book text."""
    lines = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0].startswith("TEXT_BOOK"):
                fields[-1] = "Narrator1"
            lines.append("\t".join(fields))
    return "\n".join(lines) + "\n"


def text_pixels(image):
    """The opaque pixels of the box's text area, by colour."""
    width, _, channels, rows = image
    x0, y0, w, h = TEXT_AREA
    colours = {}
    for y in range(y0, y0 + h):
        row = rows[y]
        for x in range(x0, x0 + w):
            if row[x * channels + 3] >= 128:
                colour = tuple(row[x * channels:x * channels + 4])
                colours[colour] = colours.get(colour, 0) + 1
    return colours


def wait_log(run, pattern, seconds=30):
    """The first match of the pattern in the core's log, waiting for it to be written."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(run.core_log, encoding="utf-8", errors="replace") as log:
            found = re.search(pattern, log.read())
        if found:
            return found
        if run.proc.poll() is not None:
            break
        time.sleep(0.1)
    run.fail(f"the core's log never said {pattern!r}")


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.environ.update(SKARVENDEL_HOST_START_LEVEL="4", SKARVENDEL_HOST_LEVEL_SEED="12", SKARVENDEL_HOST_GOD="1")
    with tempfile.TemporaryDirectory(prefix="skarvendel-book-") as tmp:
        data, config = write_game_with_mods(writer, tmp, (("bookvoice", ""),))
        write(os.path.join(config, "mods", "bookvoice", "txtdata", "text", "textdat.tsv"), voiced_text_table())
        run = ModRun(host, data, tmp, config, mods=("bookvoice",))
        run.step("0.3 waitui -loading", 90)
        run.step("0 wait ingame", 90)
        run.step("0 wait level 4", 120)
        run.step("0 waitui -loading", 90)
        run.step("0 uilayer before.png")
        before = text_pixels(decode_png(os.path.join(run.folder, "before.png")))

        run.step(f"0 entity nearest object type {STORY_BOOK}")
        run.wait_output("script: clicking Object ")
        clicked = re.findall(r"clicking Object (0x[0-9a-f]+) at tile", "".join(run.errors))
        if not clicked:
            run.fail("no story book on level 4")
        book = clicked[-1]
        # The hero walks to the book and reads it. Another click is given only once the hero has stopped short
        # of it (it walked, then stood through two ticks) or the last click has not moved it in 20 ticks: a
        # click's press comes frames after its step, and one pressed after the hero had reached the book
        # would close the box the book opened.
        clicks, clicked_at, moved, stood = 1, None, False, None
        for poll in range(3000):
            state = run.state(f"walk{poll}")
            if state["ui_flags"] & QUEST_TEXT:
                break
            tick = state["game_tick"]
            clicked_at = tick if clicked_at is None else clicked_at
            if state["player"]["anim"] != 0:
                moved, stood = True, None
            elif stood is None:
                stood = tick
            if clicks < 30 and (moved and stood is not None and tick >= stood + 2 or
                                not moved and tick >= clicked_at + 20):
                run.step(f"0 entity id {book}")
                clicks, clicked_at, moved, stood = clicks + 1, None, False, None
        if not state["ui_flags"] & QUEST_TEXT:
            run.fail(f"the hero did not read the book {book} ({clicks} clicks)")
        speech = wait_log(run, r"voice line (\d+) queued at tick")

        # The box stays open while nothing closes it; its text is drawn in one colour.
        run.step("1 waitui questtext")
        run.step("0 uilayer open.png")
        shown = text_pixels(decode_png(os.path.join(run.folder, "open.png")))
        colour, count = max(((c, n - before.get(c, 0)) for c, n in shown.items()), key=lambda e: e[1],
                            default=(None, 0))
        if count < 200:
            run.fail(f"the box's text area holds {count} new pixels of one colour: no text drawn ({len(shown)} colours)")

        run.step("0 key Escape")
        run.step("0 waitui -questtext", 30)
        state = run.state("closed")
        if state["ui_flags"] & GAME_MENU:
            run.fail("Escape opened the game menu as well as closing the book's text")
        wait_log(run, rf"voice line {speech.group(1)} stop sent at tick")
        run.step("0 uilayer closed.png")
        left = text_pixels(decode_png(os.path.join(run.folder, "closed.png"))).get(colour, 0) - before.get(colour, 0)
        if left > count // 20:
            run.fail(f"{left} of the text's {count} pixels are still drawn after Escape")
        run.end()
        print(f"book: ok (book {book} read: {count} text pixels, speech {speech.group(1)} queued and stopped)")


if __name__ == "__main__":
    main()
