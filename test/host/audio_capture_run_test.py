"""The offline audio capture end to end: the real host on the synthetic data folder, offscreen with a script
that walks the hero through the town (with the walking sound on) and saves 60 consecutive screenshots, with
SKARVENDEL_CAPTURE_AUDIO=1 and SKARVENDEL_CAPTURE_FPS=30.

Usage: audio_capture_run_test.py HOST WRITER

Checks native-sfx.wav (header and float samples, read here) and native-audio.json (through python3 -m
json.tool): the blocks that start sounding are the blocks of the events the description lists, and two runs
write the same files. A run without screenshots and one off the capture clock stop with their messages.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

FRAMES = 60
BLOCK = 1600  # stereo frames per screenshot


def environment(fps="30"):
    env = dict(os.environ)
    env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
    env["SDL_AUDIODRIVER"] = "dummy"
    env["SKARVENDEL_CAPTURE_AUDIO"] = "1"
    if fps is None:
        env.pop("SKARVENDEL_CAPTURE_FPS", None)
    else:
        env["SKARVENDEL_CAPTURE_FPS"] = fps
    for name in ("SKARVENDEL_ASSETS", "SKARVENDEL_CAPTURE_SOUND_PACK_ROOT"):
        env.pop(name, None)
    return env


def run_host(host, data, folder, script, fps="30"):
    with open(os.path.join(folder, "run.txt"), "w") as f:
        f.write(script)
    cmd = [host, "--offscreen", "--window", "160x90", "--ui-size", "320x180", "--script", "run.txt", "--mute",
           "--hero", "Aria", "--class", "rogue", "--", "--data-dir", data, "--set", "Audio.Walking Sound=1",
           "--set", "Gameplay.Run in Town=0"]
    done = subprocess.run(cmd, cwd=folder, env=environment(fps), capture_output=True, text=True, timeout=170)
    return done.returncode, done.stdout + done.stderr


def walk_script():
    lines = ["0 wait ingame", "0 tile 15 20", "0.1 tile 18 24"]
    for j in range(FRAMES):
        lines.append(f"0 screenshot shots/frame-{j:05d}.png")
        if j == 30:
            lines.append("0 tile 14 20")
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


def capture_run(host, data):
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "shots"))
        code, output = run_host(host, data, folder, walk_script())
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
        report.pop("wav_path")
        return wav, json.dumps(report, sort_keys=True)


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
        first = capture_run(host, data)
        second = capture_run(host, data)
        if first[0] != second[0]:
            raise AssertionError("two runs wrote different native-sfx.wav files")
        if first[1] != second[1]:
            raise AssertionError("two runs wrote different native-audio.json descriptions")
        refusal_runs(host, data)
    print("capture: ok")


if __name__ == "__main__":
    main()
