"""The offline audio capture end to end: the real host on the synthetic data folder, offscreen with a script
that takes a sorcerer down to level 1 (the start-level switch, with a fixed level seed), walks (with the walking
sound on), readies the staff's fire bolt in the spell book, casts it and saves 60 consecutive screenshots, with
SKARVENDEL_CAPTURE_AUDIO=1 and SKARVENDEL_CAPTURE_FPS=30.

Usage: audio_capture_run_test.py HOST WRITER

Checks native-sfx.wav (header and float samples, read here) and native-audio.json (through python3 -m
json.tool): the blocks that start sounding are the blocks of the events the description lists, the cast's
sound is among them and starts sounding in its own block after silence, and two runs write the same files. A
run without screenshots and one off the capture clock stop with their messages.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FRAMES = 60
BLOCK = 1600  # stereo frames per screenshot
CAST_FRAME = 35  # the screenshot before which the hero casts, with the walk's last step over
CAST_SOUND = "sfx\\misc\\castfire.wav"  # the fire spell's sound as the hero casts
# The fire bolt's icon in the spell book (the staff's charges, below the skill) in the 640x480 interface.
BOOK_FIRE_BOLT = (349, 80)


def environment(fps="30", capture=True):
    env = dict(os.environ)
    env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
    env["SDL_AUDIODRIVER"] = "dummy"
    env["SKARVENDEL_CAPTURE_AUDIO"] = "1" if capture else "0"
    # Level 1 of a fixed seed, so that every run meets the same level where it enters.
    env["SKARVENDEL_HOST_START_LEVEL"] = "1"
    env["SKARVENDEL_HOST_LEVEL_SEED"] = "105"
    if fps is None:
        env.pop("SKARVENDEL_CAPTURE_FPS", None)
    else:
        env["SKARVENDEL_CAPTURE_FPS"] = fps
    for name in ("SKARVENDEL_ASSETS", "SKARVENDEL_CAPTURE_SOUND_PACK_ROOT"):
        env.pop(name, None)
    return env


def run_host(host, data, folder, script, fps="30", capture=True):
    with open(os.path.join(folder, "run.txt"), "w") as f:
        f.write(script)
    cmd = [host, "--offscreen", "--window", "640x480", "--ui-size", "640x480", "--script", "run.txt", "--mute",
           "--hero", "Aria", "--class", "sorcerer", "--", "--ashmourn", "--data-dir", data, "--set", "Audio.Walking Sound=1",
           "--set", "Gameplay.Run in Town=0"]
    done = subprocess.run(cmd, cwd=folder, env=environment(fps, capture), capture_output=True, text=True,
                          timeout=400)
    return done.returncode, done.stdout + done.stderr


def entry_tile(host, data):
    """The tile where the hero enters level 1, from a run without the capture."""
    with tempfile.TemporaryDirectory() as folder:
        script = "0 wait level 1\n0 waitui -loading\n0 gameplaystate entry.json\n0 exit\n"
        code, output = run_host(host, data, folder, script, capture=False)
        path = os.path.join(folder, "entry.json")
        if code != 0 or not os.path.isfile(path):
            raise AssertionError(f"exit status {code}, no state of level 1\n{output}")
        state = json.load(open(path))
        if state["player"] is None:
            raise AssertionError(f"no hero on level 1: {state}")
        x, _, z = state["player"]["position"]
        return math.floor(x), math.floor(z)


def walk_script(entry):
    """Down to level 1; the fire bolt readied from the spell book; a walk off the entry tile, screenshots, and a
    cast part way through them with the walk over, so that the cast's block follows silent ones."""
    x, y = entry
    lines = ["0 wait level 1", "0 waitui -loading", "0 key KeyB", "0 waitui spellbook",
             f"0 click left {BOOK_FIRE_BOLT[0]} {BOOK_FIRE_BOLT[1]}", "0 key KeyB", "0 waitui -spellbook",
             f"0 tile {x + 1} {y + 2} left"]
    for j in range(FRAMES):
        if j == CAST_FRAME:
            lines.append(f"0 tile {x + 4} {y + 2} right")
        lines.append(f"0 screenshot shots/frame-{j:05d}.png")
    lines.append("0 exit")
    return "\n".join(lines) + "\n"


def read_wav(path):
    data = open(path, "rb").read()
    riff, size, wave, fmt, fmt_size, tag, channels, rate, byte_rate, align, bits, data_tag, data_size = \
        struct.unpack("<4sI4s4sIHHIIHH4sI", data[:44])
    header = (riff, size, wave, fmt, fmt_size, tag, channels, rate, byte_rate, align, bits, data_tag)
    expected = (b"RIFF", len(data) - 8, b"WAVE", b"fmt ", 16, 3, 2, 48000, 384000, 8, 32, b"data")
    if header != expected or data_size != len(data) - 44:
        raise AssertionError(f"{path}: unexpected header {header} data size {data_size}")
    return data, struct.unpack(f"<{data_size // 4}f", data[44:])


def json_tool(path):
    checked = subprocess.run([sys.executable, "-m", "json.tool", path], capture_output=True, text=True)
    if checked.returncode != 0:
        raise AssertionError(f"{path} is not JSON: {checked.stderr}")
    return json.load(open(path))


def capture_run(host, data, entry, folder):
    """One capture run in `folder` (made here, removed afterwards): the WAV's and the description's bytes."""
    os.mkdir(folder)
    try:
        os.mkdir(os.path.join(folder, "shots"))
        code, output = run_host(host, data, folder, walk_script(entry))
        if code != 0 or "native PCM saved: " not in output:
            raise AssertionError(f"exit status {code}, no capture saved\n{output}")
        for j in range(FRAMES):
            if not os.path.isfile(os.path.join(folder, "shots", f"frame-{j:05d}.png")):
                raise AssertionError(f"screenshot {j} missing\n{output}")
        wav, samples = read_wav(os.path.join(folder, "native-sfx.wav"))
        if len(wav) != 44 + FRAMES * BLOCK * 8:
            raise AssertionError(f"native-sfx.wav has {len(wav)} bytes")
        report = json_tool(os.path.join(folder, "native-audio.json"))
        if report["frames"] != FRAMES or report["sample_frames"] != FRAMES * BLOCK:
            raise AssertionError(f"unexpected frame counts {report['frames']} {report['sample_frames']}")
        sounding = [any(s != 0.0 for s in samples[j * BLOCK * 2:(j + 1) * BLOCK * 2]) for j in range(FRAMES)]
        started = {e["output_start_sample"] // BLOCK for e in report["events"]
                   if e["decoded"] and not e["stop"] and 0 <= e["output_start_sample"] < FRAMES * BLOCK}
        if not started:
            raise AssertionError(f"no sound event within the screenshots: {report['events']}")
        # A sound begins only in the block of an event (the first block may go on with an earlier one).
        earlier = any(e["decoded"] and e["output_start_sample"] < 0 for e in report["events"])
        onsets = {j for j in range(FRAMES) if sounding[j] and (j == 0 or not sounding[j - 1])}
        if not onsets <= started | ({0} if earlier else set()):
            raise AssertionError(f"sounding blocks start at {sorted(onsets)}, events at {sorted(started)}")
        if not all(sounding[j] for j in started):
            raise AssertionError(f"an event's block is silent: events {sorted(started)}, sounding {sounding}")
        # The cast: its sound is an event of the screenshots' span, after the cast's line, and it starts a sound
        # in a block that follows silence (the walk is over by then).
        paths = {a["sound_id"]: a["native_asset_path"].replace("/", "\\").lower() for a in report["assets"]}
        cast = sorted(e["output_start_sample"] // BLOCK for e in report["events"]
                      if paths.get(e["sound_id"]) == CAST_SOUND and e["decoded"] and not e["stop"]
                      and 0 <= e["output_start_sample"] < FRAMES * BLOCK)
        if not cast:
            raise AssertionError(f"no cast sound within the screenshots: {report['events']}\n{output}")
        if cast[0] < CAST_FRAME or cast[0] not in onsets:
            raise AssertionError(f"the cast sounds from block {cast[0]} (cast before {CAST_FRAME}), "
                                 f"sounding {sounding}")
        print(f"capture: sounds start at blocks {sorted(onsets)}, the cast's at {cast}", flush=True)
        with open(os.path.join(folder, "native-audio.json"), "rb") as f:
            return wav, f.read()
    finally:
        shutil.rmtree(folder)


def refusal_runs(host, data):
    with tempfile.TemporaryDirectory() as folder:
        code, output = run_host(host, data, folder, "0 wait ingame\n0 exit\n")
        want = "native PCM capture failed: PCM capture enabled but no screenshot frames were requested"
        if code == 0 or want not in output:
            raise AssertionError(f"a run without screenshots: exit status {code}\n{output}")
    with tempfile.TemporaryDirectory() as folder:
        code, output = run_host(host, data, folder, "0 wait ingame\n0 exit\n", fps="29.97")
        want = "native PCM capture requires --offscreen, --script and SKARVENDEL_CAPTURE_FPS=30"
        if code == 0 or want not in output:
            raise AssertionError(f"a run at 29.97 frames a second: exit status {code}\n{output}")


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([writer, data, "1"], check=True)
        entry = entry_tile(host, data)
        # Both runs in the same folder, so that the WAV path the descriptions name is the same.
        with tempfile.TemporaryDirectory() as runs:
            folder = os.path.join(runs, "run")
            first = capture_run(host, data, entry, folder)
            second = capture_run(host, data, entry, folder)
        if first[0] != second[0]:
            raise AssertionError("two runs wrote different native-sfx.wav files")
        if first[1] != second[1]:
            a, b = json.loads(first[1]), json.loads(second[1])
            keys = sorted(k for k in a.keys() | b.keys() if a.get(k) != b.get(k))
            raise AssertionError(f"two runs wrote different native-audio.json files: {keys}")
        refusal_runs(host, data)
    print("capture: ok")


if __name__ == "__main__":
    main()
