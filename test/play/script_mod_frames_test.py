#!/usr/bin/env python3
"""Mods that would hold the game's frames up, in a scripted game played through the real host offscreen on
lavapipe with the default look.

  script_mod_frames_test.py HOST WRITER

Beside each, "good" prints the game clock at every frame. Three runs on one data folder:

- base: the good mod alone, for the memory a run takes and the time between its frames;
- flood: "flood" shows 100 messages of 1,024 bytes in each of its first 200 frames (well within its own time
  budget), while the script opens the chat history panel and takes state reports. No frame of the good mod
  comes more than a second later than the same frame did in the base run, the host peaks at no more than 64 MB above the base run, the state
  report shows the panel's page of rows ending in the flood's newest line, and the core's log says once that
  the flood's messages were refused;
- busy: six mods each stay busy for 170 ms in every frame, each within its own time budget of 200 ms. The
  good mod's frames are held up by no more than a second, as in the flood; the mods over the frame budget they share are
  stopped, each named in the core's log, and the others go on.

The level's arrival is measured where the mods run. Its first frames after the loading screen carry the
renderer's one-time work for the level, which on a loaded machine takes from a few milliseconds to seconds a
frame with no mod at all, and lands on a frame that varies from run to run, so their whole length says
nothing of the mods. From the loading screen's end to the good mod's frame ARRIVAL_FRAMES, the longest
update stage of a frame (where the core's tick and its mods run, in the host's load timing logged with
SKARVENDEL_LOAD_TIMING) may be no more than a second longer than the base run's longest there; every later
frame (the good mod's gaps) no more than a second longer than the same frame of the base run.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import re
import sys
import tempfile

from script_mods_test import ModRun, write_game_with_mods

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
FLOOD_FRAMES = 200
FLOOD_PER_FRAME = 100
BUSY_MODS = 6
BUSY_MS = 170
CHECKED_FRAMES = 260
MEMORY_MARGIN_MB = 64
# The good mod's first frame and the frames in flight after it (the renderer keeps two): a frame's wait for the
# work of the frames before it falls on one of these at the latest.
ARRIVAL_FRAMES = 3

GOOD = """local events = require("morvellianz.events")
local system = require("morvellianz.system")
local frame = nil
events.GameStart.add(function() frame = 0 end)
events.GameDrawComplete.add(function()
  if frame == nil then return end
  frame = frame + 1
  if frame <= 600 then print("good: frame " .. frame .. " " .. system.get_ticks()) end
end)
"""
FLOOD = f"""local events = require("morvellianz.events")
local message = require("morvellianz.message")
local frame = nil
events.GameStart.add(function() frame = 0 end)
events.GameDrawComplete.add(function()
  if frame == nil or frame >= {FLOOD_FRAMES} then return end
  frame = frame + 1
  for i = 1, {FLOOD_PER_FRAME} do
    local head = "flood " .. frame .. " " .. i .. " "
    message(head .. ("f"):rep(1024 - #head))
  end
  if frame == {FLOOD_FRAMES} then print("flood: done") end
end)
"""
BUSY = f"""local events = require("morvellianz.events")
local system = require("morvellianz.system")
local started = false
events.GameStart.add(function() started = true end)
events.GameDrawComplete.add(function()
  if not started then return end
  local start = system.get_ticks()
  while system.get_ticks() - start < {BUSY_MS} do end
end)
"""
FRAME = re.compile(r"^good: frame (\d+) (\d+)$")
# A frame's update stage (the core's tick with the mods' handlers) in the host's load timing, from the loading
# screen's end on.
HOST_UPDATE = re.compile(r"\] load-timing \+[\d.]+s dt=[\d.]+ms gate=open .* s_update=([\d.]+)ms")
LAST_FLOOD_HEAD = re.compile(rf"\] flood {FLOOD_FRAMES} \d+ ?f*$")


def peak_memory_mb(run):
    with open(f"/proc/{run.proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    run.fail("the host's status has no VmHWM line")


def start(host, writer, tmp, name, mods):
    data, config = write_game_with_mods(writer, os.path.join(tmp, name), mods)
    run = ModRun(host, data, os.path.join(tmp, name), config, mods=[mod for mod, _ in mods],
                 env={"SKARVENDEL_GPU_BACKEND": "vulkan", "VK_ICD_FILENAMES": LAVAPIPE_ICD,
                      "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation", "SKARVENDEL_LOAD_TIMING": "1"})
    run.step("0.3 waitui -loading", 120)
    run.step("0 wait ingame", 120)
    run.step("0 waitui -loading", 120)
    return run


def core_log(run):
    with open(run.core_log, encoding="utf-8", errors="replace") as log:
        return [line.rstrip() for line in log]


def frame_gaps(run):
    """The good mod's time before each of its first frames after the first: [(frame, ms)]."""
    frames = [(int(m.group(1)), int(m.group(2))) for m in map(FRAME.match, (line.strip() for line in run.errors)) if m]
    checked = [f for f in frames if f[0] <= CHECKED_FRAMES]
    if [n for n, _ in checked] != list(range(1, CHECKED_FRAMES + 1)):
        run.fail(f"the good mod did not print each of its first {CHECKED_FRAMES} frames: {checked[:5]} ...")
    return [(b[0], b[1] - a[1]) for a, b in zip(checked, checked[1:])]


def arrival_ms(run):
    """The longest update stage of a frame from the loading screen's end to the good mod's frame
    ARRIVAL_FRAMES."""
    updates = []
    for line in (line.strip() for line in run.errors):
        if line.startswith(f"good: frame {ARRIVAL_FRAMES} "):
            break
        match = HOST_UPDATE.search(line)
        if match:
            updates.append(float(match.group(1)))
    if not updates:
        run.fail("the host logged no update times from its loading screen's end to the good mod's frame "
                 f"{ARRIVAL_FRAMES}")
    return round(max(updates))


def worst_gap(run, base):
    """The frame the mods held up longest, against the same frame of the base run, the arrival against the
    base run's arrival: (frame, ms, base ms); frame 0 for the arrival. base: (gaps, arrival ms)."""
    base_gaps, base_arrival = dict(base[0]), base[1]
    held = [(0, arrival_ms(run), base_arrival)]
    held += [(n, ms, base_gaps[n]) for n, ms in frame_gaps(run) if n > ARRIVAL_FRAMES]
    worst = max(held, key=lambda g: g[1] - g[2])
    if worst[1] - worst[2] > 1000:
        run.fail(f"{describe(worst)}: held up by more than a second")
    return worst


def describe(worst):
    if worst[0] == 0:
        return (f"longest update from the loading screen's end to the good mod's frame {ARRIVAL_FRAMES} {worst[1]} ms "
                f"against {worst[2]} ms in the run without the other mods")
    return f"worst frame gap {worst[1]} ms at frame {worst[0]} against {worst[2]} ms in the run without the other mods"


def end(run):
    run.end()
    if any(marker in "".join(run.errors + run.output) for marker in ("Validation Error", "VUID-")):
        run.fail("validation messages in the run")


def flood_run(host, writer, tmp, base_frames):
    run = start(host, writer, tmp, "flood", [("good", GOOD), ("flood", FLOOD)])
    run.wait_output("good: frame 20 ", 120)
    run.step("0 key KeyL")
    run.step("0 waitui chatlog", 60)
    # State reports while the flood goes on: each asks the core for the panel's rows.
    reports = 0
    while not any(line.strip() == "flood: done" for line in run.errors):
        if run.proc.poll() is not None or reports > 2000:
            run.fail("the flood did not end")
        run.state(f"flood{reports}")
        reports += 1
    state = run.state("after")
    run.wait_output(f"good: frame {CHECKED_FRAMES} ", 300)
    peak = peak_memory_mb(run)
    end(run)

    worst = worst_gap(run, base_frames)
    panel = state["panels"]["chat_history"]
    if not panel["open"] or len(panel["rows"]) != 18:
        run.fail(f"the chat history panel does not show its page of 18 rows: {panel}")
    # The newest line's rows: its stamp and head, then the rest of its text.
    last = panel["rows"][-1] if panel["rows"] else ""
    if not any(LAST_FLOOD_HEAD.search(row) for row in panel["rows"][-4:]) or not last.endswith("f"):
        run.fail(f"the panel's last rows are not the flood's newest line: {panel['rows'][-6:]}")
    told = [line for line in core_log(run) if 'mod "flood"' in line]
    if len(told) != 1 or "messages in one frame" not in told[0]:
        run.fail(f"the core's log does not say once that the flood's messages were refused: {told[:5]}")
    return run, worst, peak, reports


def busy_run(host, writer, tmp, base_frames):
    names = [f"busy{n}" for n in range(1, BUSY_MODS + 1)]
    run = start(host, writer, tmp, "busy", [("good", GOOD)] + [(name, BUSY) for name in names])
    run.wait_output(f"good: frame {CHECKED_FRAMES} ", 600)
    end(run)

    worst = worst_gap(run, base_frames)
    log = core_log(run)
    stopped = [name for name in names
               if any(f'mod "{name}"' in line and "shared budget of" in line and f"lua\\mods\\{name}\\init.lua" in line
                      for line in log)]
    if not stopped or len(stopped) == BUSY_MODS:
        run.fail(f"the mods stopped at the shared frame budget: {stopped}; the core's log:\n" + "\n".join(log[-40:]))
    if any('mod "good"' in line for line in log):
        run.fail("the good mod was stopped")
    if any(f'mod "{name}"' in line and "shared budget of" not in line for name in names for line in log
           if line.startswith(("ERROR:", "CRITICAL:"))):
        run.fail("a busy mod was stopped for another reason than the shared frame budget")
    return worst, stopped


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.exists(LAVAPIPE_ICD):
        print("lavapipe is not installed: skipped")
        return
    with tempfile.TemporaryDirectory(prefix="skarvendel-mod-frames-") as tmp:
        base = start(host, writer, tmp, "base", [("good", GOOD)])
        base.wait_output(f"good: frame {CHECKED_FRAMES} ", 300)
        base_peak = peak_memory_mb(base)
        end(base)
        base_frames = (frame_gaps(base), arrival_ms(base))

        run, flood_worst, peak, reports = flood_run(host, writer, tmp, base_frames)
        if peak > base_peak + MEMORY_MARGIN_MB:
            run.fail(f"the host peaked at {peak:.0f} MB in the flood, {peak - base_peak:.0f} MB above the run without it")
        busy_worst, stopped = busy_run(host, writer, tmp, base_frames)
        arrival = "" if flood_worst[0] == 0 else (f", longest update of the arrival {arrival_ms(run)} ms against "
                                                   f"{base_frames[1]} ms")
        print(f"mod frames: ok (flood: {describe(flood_worst)}{arrival}, {reports} state reports, peak {peak:.0f} MB "
              f"against {base_peak:.0f} MB; busy: {describe(busy_worst)}, stopped {', '.join(stopped)})")


if __name__ == "__main__":
    main()
