#!/usr/bin/env python3
"""The HD tiles end to end: the host with the real core (the game probe host) offscreen in the render mode
"HD 2D" on the synthetic classic data folder with the synthetic HD pack, once in the town and once, with
the host's start-level switch, in cathedral level 1. The probe dumps the first HD frame record of the level
that lists tile layers together with the classic 8-bit frame; the test composes the tile layers from the
pack's page images on the CPU and checks that the picture shows the pack's tile colours where the classic
frame shows the level's pieces.

  hd_tiles_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER

GAME_WRITER writes the data folder (sk_write_game_data FOLDER [SEED]), PACK_WRITER the HD pack
(sk_write_hd_pack FOLDER [SEED]).
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import attended_environment, decode_png, rss_kb  # noqa: E402

# Only a run that never gets there waits this long; the test waits on the probe's line.
DEADLINE = 240
# The run is stopped when the host grows past this resident size.
RSS_LIMIT_KB = 4_000_000


def run_probe_until(cmd, folder, env, wanted, what):
    """Runs the probe host until it prints a line starting with `wanted`, then stops it; returns its output
    lines. `what` names the awaited frame in the failure messages."""
    print("running:", " ".join(cmd), flush=True)
    lines, found = [], threading.Event()
    env = attended_environment(cmd, env, os.path.join(folder, "attended-settings"))
    with subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True) as proc:
        def read():
            for line in proc.stdout:
                lines.append(line)
                if line.startswith(wanted):
                    found.set()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            start = time.monotonic()
            while not found.is_set():
                if proc.poll() is not None:
                    reader.join(5)
                    raise AssertionError(f"the host ended with {proc.returncode} before {what}:\n"
                                         f"{''.join(lines[-60:])}")
                if rss_kb(proc.pid) > RSS_LIMIT_KB:
                    proc.kill()
                    raise AssertionError("the host went above 4 GB of resident memory")
                if time.monotonic() - start > DEADLINE:
                    raise AssertionError(f"no {what}:\n{''.join(lines[-60:])}")
                found.wait(0.2)
            proc.send_signal(signal.SIGTERM)
            proc.wait(60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)
            reader.join(5)
    return lines


def write_fixtures(game_writer, pack_writer, tmp):
    """The synthetic data folder and HD pack below `tmp`, both of seed 1; returns their paths."""
    data, pack = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack")
    subprocess.run([game_writer, data, "1"], check=True)
    subprocess.run([pack_writer, pack, "1"], check=True)
    return data, pack


def run_level(probe, data, pack, folder, level):
    env = dict(os.environ)
    env.update({"SKARVENDEL_GPU_BACKEND": "null", "SDL_AUDIODRIVER": "dummy",
                "SKARVENDEL_PROBE_HD": os.path.join(folder, "hd")})
    env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    if level != 0:
        env["SKARVENDEL_HOST_START_LEVEL"] = str(level)
    cmd = [probe, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--render-mode", "hd",
           "--hd-dir", pack, "--hero", "Aria", "--class", "rogue", "--", "--ashmourn", "--data-dir", data]
    lines = run_probe_until(cmd, folder, env, f"probe: hd {level} ",
                            f"an HD frame with tile layers on level {level}")
    output = "".join(lines)
    base = os.path.join(folder, f"hd-{level}")
    with open(base + ".json") as f:
        record = json.load(f)
    with open(base + ".frame", "rb") as f:
        frame = f.read()
    return record, frame, output


def load_page(path, cache):
    if path not in cache:
        # The record's file path is opened as it stands.
        width, height, channels, rows = decode_png(path)
        cache[path] = (width, height, [[tuple(row[i:i + 3]) for i in range(0, width * channels, channels)]
                                       for row in rows])
    return cache[path]


def compose(record, cache):
    """The opaque tile layers drawn in order, nearest sample, clipped to their clip rectangle."""
    width, height = record["width"], record["height"]
    canvas = [None] * (width * height)
    for layer in record["layers"]:
        if layer["opacity"] < 1:
            continue
        image = record["images"][str(layer["image"])]
        page_width, page_height, page = load_page(image["file"], cache)
        sx, sy, sw, sh = layer["source"]
        dx, dy, dw, dh = layer["destination"]
        cx, cy, cw, ch = layer["clip"]
        x0, x1 = max(int(dx), cx, 0), min(int(dx + dw + 1), cx + cw, width)
        y0, y1 = max(int(dy), cy, 0), min(int(dy + dh + 1), cy + ch, height)
        for y in range(y0, y1):
            v = (y + 0.5 - dy) / dh
            if not 0 <= v < 1:
                continue
            row = page[min(int(sy + v * sh), page_height - 1)]
            for x in range(x0, x1):
                u = (x + 0.5 - dx) / dw
                if 0 <= u < 1:
                    canvas[y * width + x] = row[min(int(sx + u * sw), page_width - 1)]
    return canvas


def check_level(record, frame, cache, level, page_name):
    pages = {image["pack"] for image in record["images"].values()}
    if pages != {f"hd/tiles/{page_name}.png"}:
        raise AssertionError(f"level {level} draws tiles of {pages}, not of the {page_name} page")
    width, height = record["width"], record["height"]
    if len(frame) != width * height or record["tile_map"] != [width, height]:
        raise AssertionError(f"level {level}: frame of {len(frame)} bytes, order map {record['tile_map']}")
    _, _, page = load_page(next(iter(record["images"].values()))["file"], cache)
    # The pack's tile colours: the flat colours of its images (the number pattern is black and white).
    colours = {p for row in page for p in row} - {(0, 0, 0), (255, 255, 255)}
    canvas = compose(record, cache)
    cx, cy, cw, ch = record["layers"][0]["clip"]
    pieces = shown = 0
    for y in range(cy, cy + ch):
        for x in range(cx, cx + cw):
            if frame[y * width + x] == 0:
                continue  # colour 0, black: nothing of the level drawn here
            pieces += 1
            shown += canvas[y * width + x] in colours
    share = shown / pieces if pieces else 0
    print(f"level {level}: {len(record['layers'])} tile layers; {pieces} classic pixels of pieces in the view, "
          f"{share:.3f} of them show the pack's {page_name} tile colours")
    # The cathedral is dark beyond the hero's light, so only a part of its view shows pieces.
    if pieces < 0.03 * cw * ch:
        raise AssertionError(f"level {level}: the classic frame shows hardly any pieces ({pieces} pixels)")
    if share < 0.6:
        raise AssertionError(f"level {level}: only {share:.3f} of the pieces show the pack's tile colours")


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = write_fixtures(game_writer, pack_writer, tmp)
        cache = {}
        for level, page_name in ((0, "town"), (1, "cathedral")):
            folder = os.path.join(tmp, f"run{level}")
            os.mkdir(folder)
            record, frame, output = run_level(probe, data, pack, folder, level)
            if f"pages from tiles-{page_name}.txt" not in output:
                raise AssertionError(f"level {level} did not log its loaded {page_name} tiles:\n{output[-4000:]}")
            check_level(record, frame, cache, level, page_name)


if __name__ == "__main__":
    main()
