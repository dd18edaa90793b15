#!/usr/bin/env python3
"""The host program on the synthetic classic data folder, checked from the outside.

  play_run_test.py town HOST WRITER   on a data folder holding only the main archive, a created hero
                                      stands in the town: the offscreen run reaches its screenshot frame
                                      with no error in the core's log and no sound missing, and ends with
                                      exit code 0 on SIGTERM

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def write_data(writer, folder, seed=1, classic_only=False):
    subprocess.run([writer, folder, str(seed)] + (["--classic-only"] if classic_only else []), check=True)
    if not os.path.isfile(os.path.join(folder, "VHORDAT.MPQ")):
        raise AssertionError("the writer wrote no VHORDAT.MPQ")


def core_log_errors(log_path):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]


def town_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        # The player's own copy: the main archive alone; the tables and the interface art come from the
        # core's own archives beside the program.
        write_data(writer, data, classic_only=True)
        if sorted(os.listdir(data)) != ["VHORDAT.MPQ"]:
            raise AssertionError(f"the data folder holds more than the main archive: {os.listdir(data)}")
        shot = os.path.join(tmp, "town.png")
        core_log = os.path.join(tmp, "core.log")
        cmd = [host, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--hero", "Aria",
               "--class", "rogue", "--screenshot", shot, "--screenshot-frame", "60",
               "--", "--data-dir", data, "--log-to-file", core_log]
        print("running:", " ".join(cmd), flush=True)
        with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as proc:
            try:
                deadline = time.monotonic() + 60
                while not os.path.exists(shot):
                    if proc.poll() is not None:
                        out, err = proc.communicate()
                        sys.stdout.write(out + err)
                        raise AssertionError(f"the host ended with {proc.returncode} before its screenshot frame; "
                                             f"core errors: {core_log_errors(core_log)}")
                    if time.monotonic() > deadline:
                        raise AssertionError("the host did not reach its screenshot frame within 60 s")
                    time.sleep(0.05)
                proc.send_signal(signal.SIGTERM)
                out, err = proc.communicate(timeout=30)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
                shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)
        sys.stdout.write(out)
        sys.stdout.write(err)
        if proc.returncode != 0:
            raise AssertionError(f"host exited with {proc.returncode} after SIGTERM, expected 0")
        missing = [l for l in err.splitlines() if "unavailable: asset missing" in l]
        if missing:
            raise AssertionError(f"the host asked for sounds the data folder lacks: {missing}")
        errors = core_log_errors(core_log)
        if errors:
            raise AssertionError(f"errors in the core's log: {errors}")
        with open(core_log, encoding="utf-8", errors="replace") as log:
            text = log.read()
        for expected in ("--host-hero: created Aria", "Starting a single-player game with Aria"):
            if expected not in text:
                raise AssertionError(f"the core's log does not say {expected!r}")


def main():
    mode = sys.argv[1]
    if mode == "town":
        town_run(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(f"unknown mode {mode}")
    print("play test passed:", mode)


if __name__ == "__main__":
    main()
