#!/usr/bin/env python3
"""The start-up game choice as a player meets it, on the real core and the synthetic data folder (which holds
the expansion's archives), the README's start with a named hero: --hero Aria --class warrior.

  game_mode_run_test.py window HOST WRITER
      the host in a window under Xvfb with the validation layers, its script only watching: the start asks
      which game to play (the host draws the question); xdotool's Return answers it and the hero stands in
      the town; in a second run the pointer on the question's second row focuses it and a click answers it;
      with the game's option --ashmourn (the README names it) the start asks nothing and the hero stands in
      the town.
  game_mode_run_test.py pad HOST WRITER
      the host offscreen: the pad's A button (the script's pad, which fills the input record's pad as a real
      pad does) answers the question and the hero stands in the town.

Every input is sent once the host has reported the state before it; waits are bounded in count and time.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hud_run_test import FollowRun  # noqa: E402

SIZE = (640, 360)
SCALE = SIZE[0] / 1600  # the front end's canvas (1600 x 900) in this window
QUESTION_STAGE = 2  # a list screen of the core that the host draws
HERO = ("--hero", "Aria", "--class", "warrior")


def start(host, data, folder, offscreen=False, game_options=()):
    os.makedirs(os.path.join(folder, "save"), exist_ok=True)
    save = os.path.join(folder, "save")
    args = [*HERO, "--", *game_options, "--data-dir", data, "--save-dir", save, "--config-dir", save]
    print("running: --hero Aria --class warrior -- " + " ".join(game_options), flush=True)
    run = FollowRun(host, folder, args, "", offscreen=offscreen, extra_env={"SKARVENDEL_SKIP_INTRO": "1"},
                    size=SIZE)
    deadline = time.monotonic() + 90
    while not any("following appended lines" in line for line in run.output):
        if time.monotonic() > deadline or run.proc.poll() is not None:
            run.fail("the host did not start following its script")
        time.sleep(0.05)
    return run


class States:
    """The host's state reports, one name each."""

    def __init__(self, run):
        self.run = run
        self.count = 0

    def until(self, test, what, tries=300):
        for _ in range(tries):
            self.count += 1
            state = self.run.state(f"state{self.count:03}")
            if test(state):
                print(f"{what}: report {self.count}, tick {state.get('tick')}", flush=True)
                return state
            time.sleep(0.1)
        self.run.fail(f"the state never showed {what}")


def asking(state):
    f = state["frontend"]
    return bool(f and f["mirrored"] and f["stage"] == QUESTION_STAGE and f["title"] == "Game Mode" and
                [e["label"] for e in f["entries"]] == ["Vhorak", "Ashmourn"])


def in_town(state):
    return state["in_game"] and state["level"] == 0 and state["player"] is not None


def check_town(run, state):
    """The hero in the town is the one the command line named, made by the start."""
    if not any("--host-hero: created Aria" in line for line in run.output):
        run.fail("the start did not make the named hero")


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=30)


def window_of(run):
    window = run.window()
    xdotool("windowfocus", "--sync", window)
    return window


def question_row_point(row):
    """The window pixel at the middle of the question's visible row (canvas x 105..635, y 333 + 48 row .. +43)."""
    return round(370 * SCALE), round((333 + 48 * row + 21) * SCALE)


def answered_by_return(host, data, folder):
    run = start(host, data, folder)
    states = States(run)
    window = window_of(run)
    # The pointer rests away from the rows so that it does not move the focus.
    xdotool("mousemove", "--window", window, SIZE[0] - 8, SIZE[1] - 8)
    states.until(asking, "the game-mode question")
    xdotool("key", "--delay", "60", "Return")
    check_town(run, states.until(in_town, "the hero in the town after Return", tries=600))
    run.end()


def answered_by_click(host, data, folder):
    run = start(host, data, folder)
    states = States(run)
    window = window_of(run)
    xdotool("mousemove", "--window", window, SIZE[0] - 8, SIZE[1] - 8)
    states.until(asking, "the game-mode question")
    x, y = question_row_point(1)
    xdotool("mousemove", "--window", window, x, y)
    states.until(lambda s: asking(s) and s["frontend"]["focus"] == 1, "the pointer focusing Ashmourn")
    xdotool("click", "1")
    check_town(run, states.until(in_town, "the hero in the town after the click", tries=600))
    run.end()


def not_asked_with_the_option(host, data, folder):
    run = start(host, data, folder, game_options=("--ashmourn",))
    states = States(run)
    asked = []

    def town_without_question(state):
        if asking(state):
            asked.append(state)
        return in_town(state)
    check_town(run, states.until(town_without_question, "the hero in the town", tries=600))
    if asked:
        run.fail("the start asked which game to play though --ashmourn named it")
    run.end()


def answered_by_pad(host, data, folder):
    run = start(host, data, folder, offscreen=True)
    states = States(run)
    states.until(asking, "the game-mode question")
    run.step("0 pad tap a")
    check_town(run, states.until(in_town, "the hero in the town after the pad's A", tries=600))
    run.end()


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        if mode == "window":
            if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
                raise AssertionError("no display: run this under xvfb-run")
            answered_by_return(host, data, os.path.join(folder, "return"))
            answered_by_click(host, data, os.path.join(folder, "click"))
            not_asked_with_the_option(host, data, os.path.join(folder, "option"))
        elif mode == "pad":
            answered_by_pad(host, data, os.path.join(folder, "pad"))
        else:
            raise SystemExit(f"unknown mode {mode}")
    print("ok")


if __name__ == "__main__":
    main()
