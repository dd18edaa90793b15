#!/usr/bin/env python3
"""A Survivors run of the real core up to its first soul-ascension draft, on the host's draft screen.

  survivors_draft_run_test.py offscreen HOST WRITER
      the host offscreen on lavapipe with the validation layers: from the host's menu into a Survivors hunt,
      played in the classic view until the hunter's souls near its first level, then in the 3D view: a
      screenshot in the run, then the run goes on until the core opens its first draft. The state report's
      draft object holds three offers, and the screenshot then differs from the one before it inside each of
      the three cards' rectangles. "1" claims the first card: the core's arsenal then holds it at the card's
      rank, and the hunter has levelled up.
  survivors_draft_run_test.py window HOST WRITER
      the same run in a window under Xvfb, in the classic view, its script only watching: xdotool's click on
      the middle card claims it (the core accepts it, the hunter levels up and the report lists the gift
      among its weapons or its passive gifts).

Every step waits on the host's acknowledgement or its state report; waits are bounded in count and time.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frontend_run_test import (CLASS_CHOICE, MAIN_MENU, NAME_ENTRY, SURVIVORS_CAMP, Host, core_screen, mirrored,  # noqa: E402
                               start_hunt, xdotool)
from host_run_test import decode_png  # noqa: E402
from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment  # noqa: E402

# A small window. The 3D view on lavapipe keeps far below the core's pace on a loaded machine, and the core
# ticks no faster than the host draws: the offscreen run plays the hunt's first stretch in the classic view and
# turns to the 3D view once the hunter's souls near its first level (13 souls), a few seconds of play before
# the draft. The window run takes the classic view, over which the draft screen is drawn all the same.
WINDOW = (320, 180)
CLASSIC_VIEW = ["--render-mode", "classic"]
SOULS_BEFORE_3D = 10
VIEW_TICKS = 10
# State reports asked for before the first draft, which comes once the hero has gathered a few kills' souls.
DRAFT_TRIES = 3000
# The game seed of the hunts these tests play (every solo hunt takes a fresh one without it), so that each
# run draws the same drafts and rings; its first draft opens with a weapon (Flame Wave). The tests' scenes
# were set on the hunt of a first level of seed 0 and the hunt seed (word 0 XOR word 1 of the game seed,
# which draws the drafts and rings) of game seed 2718. The levels' seeds follow from all four words: this
# seed, given word by word, makes the first level's seed 0 and keeps that hunt seed.
HUNT_SEED = "094ba290a76ea0d8a588f245bc115430"


def draft(state):
    return state.get("survivors_draft") or {}


def souls(state):
    """The local hunter's soul experience toward its next level."""
    hunt = state.get("survivors_hunt") or {}
    hunters = hunt.get("hunters") or []
    slot = hunt.get("local_slot", 0)
    return hunters[slot]["souls"] if slot < len(hunters) else 0


def draft_shown(state):
    d = draft(state)
    return bool(d.get("active")) and len(d.get("cards", [])) == 3


def card_difference(before, after, rect):
    """Mean absolute difference of red, green and blue inside a window rectangle (x, y, width, height)."""
    _, _, channels, rows_before = before
    rows_after = after[3]
    x0, y0 = int(rect[0]), int(rect[1])
    x1, y1 = int(rect[0] + rect[2]), int(rect[1] + rect[3])
    total, n = 0, 0
    for y in range(y0 + 2, y1 - 2):
        a, b = rows_before[y], rows_after[y]
        for x in range(x0 + 2, x1 - 2):
            i = x * channels
            total += abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2])
            n += 3
    return total / max(n, 1)


def check_cards_drawn(host, before, shown, cards):
    for image in (before, shown):
        if tuple(image[:2]) != WINDOW:
            host.fail(f"the screenshot is {image[0]}x{image[1]}")
    for i, card in enumerate(cards):
        diff = card_difference(before, shown, card["rect_canvas"])
        print(f"card {i} {card['name']!r} at {card['rect_canvas']}: mean difference {diff:.1f}")
        if diff < 12:
            host.fail(f"card {i} is not drawn: its rectangle differs by {diff:.1f} from the frame before the draft")


WEAPON, PASSIVE = 0, 1  # a card's kind


def claimed(d, index):
    """The core accepted the claim of card `index` of draft object `d`: the hunter's level rose, and a weapon
    or passive card's gift is held at the card's rank."""
    card = d["cards"][index]

    def test(state):
        now = draft(state)
        if now.get("last_action") != f"Choose({index}): accepted" or now.get("level", 0) <= d["level"]:
            return False
        return card["kind"] not in (WEAPON, PASSIVE) or held(card, now)
    return test


def held(card, d):
    """The card's gift is held at its rank: a weapon in the report's arsenal, a passive among its passives."""
    gifts = d.get("arsenal" if card["kind"] == WEAPON else "passives", [])
    return any(w["name"] == card["name"] and w["rank"] >= card["rank"] for w in gifts)


def enter_run(host):
    """From the host's menu into the hunt, until the report shows the run without a draft."""
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    start_hunt(host)
    host.state_until(lambda s: draft(s).get("in_run") and not draft(s).get("active"), "the run")


def check_draft(host, state):
    d = draft(state)
    cards = d["cards"]
    print("draft:", [(c["name"], c["kind"], c["rank"]) for c in cards], "arsenal:", d["arsenal"])
    if len(cards) != 3 or len(d["buttons"]) != 3:
        host.fail(f"the draft object does not hold three offers and three buttons: {d}")
    if not all(c["name"] for c in cards):
        host.fail(f"an offer has no name: {cards}")
    return d


def run_offscreen(host_path, data, folder):
    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env["SKARVENDEL_HOST_GAME_SEED"] = HUNT_SEED
    host = Host(host_path, data, os.path.join(folder, "draft"), ["--offscreen", *CLASSIC_VIEW], env, WINDOW, WINDOW)
    enter_run(host)
    near = host.state_until(lambda s: souls(s) >= SOULS_BEFORE_3D or draft(s).get("active"),
                            "the hunter's souls near its first level", tries=DRAFT_TRIES)
    if draft(near).get("active") or draft(near)["level"] != 1:
        host.fail(f"the hunter levelled up before the 3D view: {json.dumps(draft(near))[:2000]}")
    print(f"the 3D view from game tick {near['game_tick']}, {souls(near)} souls", flush=True)
    host.step("0 mode 3d")
    host.state_until(lambda s: s["game_tick"] >= near["game_tick"] + VIEW_TICKS, "the core's ticks in 3D")
    host.step("0 screenshot before.png")
    if draft(host.state()).get("active"):
        host.fail("the first draft opened before the screenshot without it")
    before_image = decode_png(os.path.join(host.folder, "before.png"))
    state = host.state_until(draft_shown, "the first draft", tries=DRAFT_TRIES)
    d = check_draft(host, state)
    host.step("0.2 screenshot draft.png")
    keep = os.environ.get("SKARVENDEL_TEST_KEEP_SHOTS")
    if keep:
        for name in ("before.png", "draft.png"):
            shutil.copy(os.path.join(host.folder, name), os.path.join(keep, "survivors_run_" + name))
    check_cards_drawn(host, before_image, decode_png(os.path.join(host.folder, "draft.png")), d["cards"])
    card = d["cards"][0]
    if card["kind"] != WEAPON or not card["enabled"] or held(card, d):
        host.fail(f"the first offer is not a weapon to take: {card}")
    # Past the draft's settle time, "1" claims the first card.
    host.step("0.3 key Digit1")
    after = host.state_until(claimed(d, 0), f"{card['name']} in the arsenal")
    print("arsenal after the claim:", draft(after)["arsenal"], "last action:", draft(after)["last_action"])
    host.finish()
    check_no_validation_messages(host.log())


def run_window(host_path, data, folder):
    env = environment(False)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env["SKARVENDEL_HOST_GAME_SEED"] = HUNT_SEED
    host = Host(host_path, data, os.path.join(folder, "window"), ["--script-observe", *CLASSIC_VIEW], env, WINDOW,
                WINDOW)
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(host.proc.pid)],
                           capture_output=True, text=True, timeout=60)
    if not found.stdout.split():
        host.fail(f"the host's window was not found: {found.stderr}")
    window = found.stdout.split()[0]
    xdotool("windowfocus", "--sync", window)
    xdotool("mousemove", "--window", window, WINDOW[0] - 8, WINDOW[1] - 8)
    # The script only watches: the menu's keys come from xdotool, as a player's would.
    host.state_until(mirrored(MAIN_MENU), "the host's main menu")
    xdotool("key", "--delay", "60", "Down")
    host.state_until(lambda s: s["frontend"]["focus"] == 1, "the focus on the second row")
    xdotool("key", "--delay", "60", "Return")
    host.state_until(mirrored(SURVIVORS_CAMP), "the Survivors camp")
    time.sleep(0.3)
    xdotool("key", "--delay", "60", "Return")
    # The hunt's hero selection: the warrior, and the name entry's proposed name.
    host.state_until(mirrored(CLASS_CHOICE), "the hunt's class choice")
    time.sleep(0.3)
    xdotool("key", "--delay", "60", "Return")
    host.state_until(core_screen(NAME_ENTRY), "the hunter's name entry")
    time.sleep(0.3)
    xdotool("key", "--delay", "60", "Return")
    host.state_until(lambda s: s["in_game"] and draft(s).get("in_run"), "the run", tries=600)
    state = host.state_until(draft_shown, "the first draft", tries=DRAFT_TRIES)
    d = check_draft(host, state)
    card = d["cards"][1]
    x, y, width, height = card["rect_canvas"]
    time.sleep(0.3)  # past the draft's settle time
    xdotool("mousemove", "--window", window, int(x + width / 2), int(y + height / 2))
    host.state_until(lambda s: draft(s)["focus"] == 1 or not draft(s)["active"], "the pointer on the middle card")
    xdotool("click", "1")
    if not card["enabled"] or held(card, d):
        host.fail(f"the middle offer cannot be taken: {card}")
    after = host.state_until(claimed(d, 1), f"{card['name']} claimed")
    print("arsenal after the click:", draft(after)["arsenal"], "last action:", draft(after)["last_action"])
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
