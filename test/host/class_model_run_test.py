#!/usr/bin/env python3
"""A hero class model end to end: the host with the real core (the game probe host) offscreen in the 3D
view on the synthetic classic data folder and the synthetic HD pack, to which a warrior model
3d/warrior/warrior.glb is added. The core lists that file as the warrior's class model; the host hands it to
its pack's model source, and the local warrior is drawn with it: the probe prints the hero's model source and
asset path. The host runs beside a watchdog that stops it above 4 GB of resident memory.

  class_model_run_test.py PROBE_HOST GAME_WRITER PACK_WRITER
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import rss_kb  # noqa: E402

# Only a run that never gets there waits this long; the test waits on the probe's line.
DEADLINE = 240
RSS_LIMIT_KB = 4_000_000


def triangle_glb():
    """A glTF binary with one triangle mesh in one node of one scene."""
    positions = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "warrior"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "buffers": [{"byteLength": len(positions)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(positions)}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}],
    }
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(positions), 0x004E4942) + positions
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


def run_until_hero_model(cmd, folder, env):
    print("running:", " ".join(cmd), flush=True)
    lines, found = [], threading.Event()
    with subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True) as proc:
        def read():
            for line in proc.stdout:
                lines.append(line)
                if line.startswith("probe: hero model "):
                    found.set()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            start = time.monotonic()
            while not found.is_set():
                if proc.poll() is not None:
                    reader.join(5)
                    raise AssertionError(f"the host ended with {proc.returncode} before the hero had a model:\n"
                                         f"{''.join(lines[-60:])}")
                if rss_kb(proc.pid) > RSS_LIMIT_KB:
                    proc.kill()
                    raise AssertionError("the host went above 4 GB of resident memory")
                if time.monotonic() - start > DEADLINE:
                    raise AssertionError(f"the hero never had a model:\n{''.join(lines[-60:])}")
                found.wait(0.5)
            proc.send_signal(signal.SIGTERM)
            proc.wait(60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)
            reader.join(5)
    return lines


def main():
    probe, game_writer, pack_writer = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        data, pack, folder = (os.path.join(tmp, n) for n in ("vhorak", "pack", "run"))
        os.mkdir(folder)
        subprocess.run([game_writer, data, "1"], check=True)
        subprocess.run([pack_writer, pack, "1"], check=True)
        model = os.path.join(pack, "3d", "warrior", "warrior.glb")
        os.makedirs(os.path.dirname(model), exist_ok=True)
        with open(model, "wb") as f:
            f.write(triangle_glb())
        env = dict(os.environ)
        env.update({"SKARVENDEL_GPU_BACKEND": "null", "SDL_AUDIODRIVER": "dummy", "SKARVENDEL_PROBE_MODELS": "1"})
        cmd = [probe, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--render-mode", "3d",
               "--hd-dir", pack, "--hero", "Aria", "--class", "warrior", "--", "--data-dir", data]
        lines = run_until_hero_model(cmd, folder, env)
        line = next(l for l in lines if l.startswith("probe: hero model ")).split()
        source, asset = line[3], line[4]
        if source not in ("hd3d", "free3d"):
            raise AssertionError(f"the hero's model comes from the source {source}, not from a 3D pack")
        if not asset.startswith("abs://") or not asset.endswith("/3d/warrior/warrior.glb"):
            raise AssertionError(f"the hero shows {asset}, not the pack's warrior model")
        print(f"the warrior is drawn with {asset} of the source {source}")


if __name__ == "__main__":
    main()
