#!/usr/bin/env python3
"""End-to-end run of the host's pause menu, checked from the outside.

  pause_menu_run_test.py HOST   a window run (under xvfb-run, validation layers on): the script presses
                                Escape, the core opens its game menu and the host draws its own pause
                                menu; a screenshot is taken with the menu open (its capture record holds
                                the menu's snapshot); a scripted click on "Resume game" closes the menu and
                                the game ticks again; reopened, three keys pressed in one frame (Down, Up,
                                Return) are handled in order, so Return lands on "Resume game" and closes
                                it again; the validation layers said nothing

HOST is a host program whose test core opens its game menu on Escape, closes it when asked to resume
and prints "core: menu opened", "core: menu closed" and "core: game tick N".
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_run_test import check_no_validation_messages, json_tool, png_size, run_host  # noqa: E402

# A 640 x 360 window over a 640 x 360 interface: the menu's canvas is scaled by 336 / 1006 and centred,
# so the middle of "Resume game" (canvas 600, 314) is at window pixel (320, 117).
WINDOW = ["--window", "640x360", "--ui-size", "640x360"]


def main(host):
    # Times count from the end of the wait.
    script = ("0.3 waitui -loading\n"
              "0 key Escape\n"
              "1 screenshot shots/menu.png\n"
              "1 click left 320 117\n"
              "2 key Escape\n"
              "3 key ArrowDown\n"
              "3 key ArrowUp\n"
              "3 key Enter\n"
              "4 gameplaystate state.json\n"
              "4 exit\n")
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "shots"))
        code, output = run_host(host, folder, script, extra=WINDOW, offscreen=False, fixed_clock=False)
        if code != 0:
            raise AssertionError(f"exit status {code}\n{output}")
        opened = output.find("core: menu opened")
        closed = output.find("core: menu closed")
        if opened < 0 or closed < opened:
            raise AssertionError(f"the menu did not open and then close\n{output}")
        if not re.search(r"core: game tick \d+", output[closed:]):
            raise AssertionError(f"the game did not tick again after the menu closed\n{output}")
        reopened = output.find("core: menu opened", closed)
        if reopened < 0 or output.find("core: menu closed", reopened) < 0:
            raise AssertionError(f"the keys of one frame did not close the reopened menu\n{output}")
        if png_size(os.path.join(folder, "shots", "menu.png")) != (640, 360):
            raise AssertionError("the screenshot is not the window's size")
        capture = json_tool(os.path.join(folder, "shots", "menu.capture.json"))
        menu = capture.get("pause_menu")
        if not menu or menu["schema"] != 1 or menu["active"] is not True or menu["page"] != "Home":
            raise AssertionError(f"the capture record does not show the open menu: {menu}")
        if [c["id"] for c in menu["controls"]] != ["resume", "options", "save", "load", "exit_main", "quit"]:
            raise AssertionError(f"unexpected rows {menu['controls']}")
        check_no_validation_messages(output)


if __name__ == "__main__":
    main(sys.argv[1])
