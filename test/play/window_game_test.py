#!/usr/bin/env python3
"""The scripted game played as a player plays it: real pointer moves, clicks and key presses in the window.

  window_game_test.py MODE HOST WRITER [short|whole]

MODE is 3d or classic (the host's render mode). The host runs in a 1280x720 window under Xvfb with
--script-observe, under its default look: its script only waits, watches (state reports, screenshots) and
answers "project" queries, where a tile, an entity or a store line is drawn in the window; every action of the
game goes through the window system (xdotool's XTest input), so the host's own pointer pick decides what a
click hits. A new warrior starts in the town. With SHORT ("short") the hero opens and closes the inventory, the
character panel, the spell book and the automap, checks in the 3D view that the host's pick takes each towner
drawn there where a click on him aims, walks to the smith by clicks, opens his store by clicking
him, opens the list of basic items with one Return, buys an item with a click on its line and one on "Yes", and
the game is quit through the menu (the sanitizer build's run, and the short runs of both views).

The whole route ("whole") plays as a careful player with the hero's own life: it walks to the healer by clicks,
talks to him (he heals for nothing) and buys healing potions for the belt with a click on a line and one on
"Yes"; walks into the cathedral; on level 1 fights a monster until it dies (the state report's kills and
experience rise) and picks up an item or gold lying near by a click; takes the stairs down by clicking them to
level 4. The hero fights with the button held down on a monster, so that the game repeats its blows at its own
pace whatever the script's, and drinks a potion from its belt below half life. The game is saved through the
pause menu's "Save game" on arrival on each level while the hero is healthy (life, potions); a death
loads the last save and plays on from there (a few times at most). On level 4 it quits through "Quit game",
and a second start continues: the hero's level, position, life, experience, gold and items equal the saved
ones. Where the stairs and the entrances lie the host's state reports say. Each screenshot is checked for what
the player must see and kept in window_game_shots_MODE/ beside the test; the frame times over the route are
printed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import DEEPEST, Run, keep_shots  # noqa: E402
from window_route import SHORT_LOCAL_SEED, WINDOW, Route, hero_record, say  # noqa: E402


def environment_options(mode):
    # The default look: the camera's framing lets every towner in the view be clicked. The 3D view renders at
    # half the window's size (the host's render scale): the route's walks cost the software renderer a long
    # frame each step otherwise. The interface, the clicks and the checks are the window's.
    return ["--render-mode", mode, *(["--render-scale", "0.5"] if mode == "3d" else []), "--script-observe"]


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    short = len(sys.argv) > 4 and sys.argv[4] == "short"
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp = tempfile.mkdtemp(prefix="skarvendel-window-")
    try:
        data = os.path.join(tmp, "vhorak")
        saves = os.path.join(tmp, "saves")
        os.makedirs(saves)
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        first = Run(host, data, tmp, saves, "first", extra=environment_options(mode), window=WINDOW, ui=(),
                    env={"SKARVENDEL_HOST_LOCAL_SEED": SHORT_LOCAL_SEED} if short else None)
        first.step("0.3 waitui -loading", 120)
        first.step("0 wait ingame", 120)
        first.step("0 waitui -loading", 120)
        route = Route(first, mode)
        if short:
            route.panels()
            if mode == "3d":
                route.towners_in_view()
            route.store()
            report(first)
            route.quit()
            return
        route.healer()
        saved = route.descend()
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
        say(f"window game {mode}: ok (store, level 1 fight and pick-up, level {DEEPEST}, saved through the menu and "
            f"continued, {route.deaths} deaths on the way); frame time {figures}")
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
