#!/usr/bin/env python3
"""A mod's floating number over the hero in the 3D view, in a game played through the real host offscreen
on lavapipe.

  script_floating_numbers_3d_test.py HOST WRITER

The mod "floater" floats a red "8888" from the hero's tile every six seconds of the game's time (it lives
2.5 s) and says when it does, and when three seconds have passed without one. While the number rises the
script writes the interface layer and a screenshot, and again while none shows. The interface layer must hold new pixels in
a narrow column of rows above the hero (the number's), and the screenshot must differ from the one
without the number in that place, with red there.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import sys
import tempfile

from game_run_test import decode_png
from script_mods_test import ModRun, write_game_with_mods

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
WINDOW = (640, 480)
UI = (640, 480)

# Three seconds of the fixed frame clock (SKARVENDEL_CAPTURE_FPS below) a phase: the mod counts frames, as the
# number's life and the script's waits count the game's time, so that a busy machine's slow frames do not
# carry the number away before the script has seen the mod say it.
CAPTURE_FPS = 30
PHASE_FRAMES = 3 * CAPTURE_FPS

FLOATER = """local events = require("morvellianz.events")
local player = require("morvellianz.player")
local floating = require("morvellianz.floatingnumbers")
local render = require("morvellianz.render")
local frame, shown = nil, nil
events.GameStart.add(function() frame = 0 end)
events.GameDrawComplete.add(function()
  if frame == nil then return end
  frame = frame + 1
  local phase = frame // PHASE_FRAMES
  if phase == shown then return end
  shown = phase
  if phase % 2 == 0 then
    floating.add("8888", player.self().position, render.UiFlags.ColorRed)
    print("floater: on " .. phase)
  else
    print("floater: off " .. phase)
  end
end)
""".replace("PHASE_FRAMES", str(PHASE_FRAMES))


def changed_box(a, b):
    """The rectangle of pixels that differ between two images of one size, or None."""
    width, height, channels, rows_a = a
    rows_b = b[3]
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if rows_a[y][x * channels:x * channels + 4] != rows_b[y][x * channels:x * channels + 4]:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def red_changes(shown, hidden, box):
    """The pixels in the box that turned red from the shot without the number to the one with it."""
    width, height, channels, rows = shown
    count = 0
    x0, y0, x1, y1 = box
    for y in range(max(0, y0), min(height, y1 + 1)):
        for x in range(max(0, x0), min(width, x1 + 1)):
            r, g, b = rows[y][x * channels:x * channels + 3]
            r0, g0, b0 = hidden[3][y][x * channels:x * channels + 3]
            if r > g + 60 and r > b + 60 and abs(r - r0) + abs(g - g0) + abs(b - b0) > 90:
                count += 1
    return count


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.exists(LAVAPIPE_ICD):
        print("lavapipe is not installed: skipped")
        return
    with tempfile.TemporaryDirectory(prefix="skarvendel-floating3d-") as tmp:
        data, config = write_game_with_mods(writer, tmp, (("floater", FLOATER),))
        run = ModRun(host, data, tmp, config, mods=("floater",), extra=("--render-mode", "3d"),
                     # The fixed frame clock: the mod's phases, the number's rise and the script's waits
                     # count the game's time, so a busy machine's slow frames do not carry the number away
                     # between the interface layer and the screenshot.
                     env={"SKARVENDEL_GPU_BACKEND": "vulkan", "VK_ICD_FILENAMES": LAVAPIPE_ICD,
                          "SKARVENDEL_CAPTURE_FPS": str(CAPTURE_FPS)},
                     window=f"{WINDOW[0]}x{WINDOW[1]}")
        run.step("0.3 waitui -loading", 120)
        run.step("0 wait ingame", 120)
        run.step("0 waitui -loading", 120)
        shots = {}
        for phase in ("on", "off"):
            # The next phase of its kind, so the shots come early in it.
            seen = len(run.errors)
            for _ in range(600):
                if any(line.startswith(f"floater: {phase}") for line in run.errors[seen:]):
                    break
                run.step("0.05 waitui -loading")
            else:
                run.fail(f"the mod did not say 'floater: {phase}'")
            run.step(f"0.3 uilayer ui_{phase}.png")
            run.step(f"0 screenshot shot_{phase}.png")
            shots[phase] = (decode_png(os.path.join(run.folder, f"ui_{phase}.png")),
                            decode_png(os.path.join(run.folder, f"shot_{phase}.png")))
        run.end()

        ui_on, shot_on = shots["on"]
        ui_off, shot_off = shots["off"]
        if tuple(ui_on[:2]) != UI or tuple(shot_on[:2]) != WINDOW:
            run.fail(f"unexpected sizes: interface {ui_on[:2]}, screenshot {shot_on[:2]}")
        box = changed_box(ui_on, ui_off)
        if box is None:
            run.fail("the interface layer is the same with the number and without it")
        x0, y0, x1, y1 = box
        # Four characters of the small font, risen a little: a narrow, low box.
        if x1 - x0 > 120 or y1 - y0 > 60:
            run.fail(f"the interface layer changed over {box}, more than a floating number covers")
        # The screenshot is of a frame or two later than the interface layer: the number has risen a little
        # further by then (140 pixels in its 2.5 s), so the place looked at reaches that far above the box.
        scale = WINDOW[0] / UI[0]
        window_box = (int(x0 * scale) - 2, int((y0 - 40) * scale), int(x1 * scale) + 2, int((y1 + 4) * scale))
        reds = red_changes(shot_on, shot_off, window_box)
        if reds < 4:
            run.fail(f"the screenshot shows no red number where the interface layer has it ({window_box}): {reds}")
        print(f"floating numbers 3d: ok (the number in {box} of the interface layer, {reds} red pixels in the shot)")


if __name__ == "__main__":
    main()
