#!/usr/bin/env python3
"""A recorded game replayed in a second process reaches the same outcome.

  demo_replay_test.py HOST WRITER

Three host processes on the synthetic classic data folder, offscreen in the classic view (where the
script's clicks reach the core as mouse events, which a demo records):
1. a new warrior starts in the town and is saved with the quick-save key;
2. the saved game is continued with "--record 3 --create-reference": the hero walks by two clicks and the
   script quits; the demo file and the reference save must exist;
3. "--demo 3 --timedemo" replays it without a script; the process must end by itself with status 0 and
   log the frame line and "Timedemo: Same outcome as initial run. :)".

The recording starts from the saved game because a replay continues the recorded hero's saved game: a
recording of a new game would be replayed from other level seeds.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run, environment, position  # noqa: E402

CLASSIC_OFFSCREEN = ("--offscreen", "--render-mode", "classic")
SAME = "Timedemo: Same outcome as initial run. :)"


def enter_game(run):
    run.step("0.3 waitui -loading", 90)
    run.step("0 wait ingame", 90)
    run.step("0 waitui -loading", 90)


def replay(host, data, saves, folder):
    os.makedirs(folder)
    log = os.path.join(folder, "core.log")
    cmd = [host, "--mute", "--window", "160x120", "--ui-size", "640x480", *CLASSIC_OFFSCREEN, "--",
           "--data-dir", data, "--save-dir", saves, "--config-dir", saves, "--verbose", "--log-to-file", log,
           "--demo", "3", "--timedemo"]
    print("running:", " ".join(cmd), flush=True)
    done = subprocess.run(cmd, cwd=folder, env=environment(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=300)
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if done.returncode != 0:
        raise AssertionError(f"the replay ended with status {done.returncode}\n{done.stdout[-4000:]}\n{text[-4000:]}")
    return text


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    tmp = tempfile.mkdtemp(prefix="skarvendel-demo-")
    try:
        data = os.path.join(tmp, "vhorak")
        saves = os.path.join(tmp, "saves")
        os.makedirs(saves)
        subprocess.run([writer, data, "1", "--classic-only"], check=True)

        make = Run(host, data, tmp, saves, "make", extra=CLASSIC_OFFSCREEN)
        enter_game(make)
        make.step("0 key F2")
        make.step("2 waitui -loading")
        make.finish()

        record = Run(host, data, tmp, saves, "record", extra=(*CLASSIC_OFFSCREEN, "--continue"),
                     core_extra=("--record", "3", "--create-reference"))
        enter_game(record)
        start = position(record.state("start"))
        record.step("0 click left 30 30")
        record.step("2 waitui -loading")
        record.step("0 click left 130 90")
        record.step("2 waitui -loading")
        end = position(record.state("end"))
        if start == end:
            record.fail(f"the hero did not walk: {start}")
        record.finish()
        for name in ("demo_3.dmo", "demo_3_reference_single_0.sv"):
            if not os.path.exists(os.path.join(saves, name)):
                raise AssertionError(f"the recording wrote no {name}: {sorted(os.listdir(saves))}")

        text = replay(host, data, saves, os.path.join(tmp, "replay"))
        if " frames, " not in text or SAME not in text:
            tail = text[text.rfind("frames, ") - 40:] if "frames, " in text else text[-3000:]
            raise AssertionError(f"the replay did not report the same outcome:\n{tail}")
        print("demo: recorded and replayed to the same outcome")
    finally:
        if os.environ.get("SKARVENDEL_PLAY_KEEP") != "1":
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            print("kept", tmp)


if __name__ == "__main__":
    main()
