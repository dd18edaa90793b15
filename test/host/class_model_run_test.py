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
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hd_tiles_run_test import run_probe_until  # noqa: E402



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
               "--hd-dir", pack, "--hero", "Aria", "--class", "warrior", "--", "--ashmourn", "--data-dir", data]
        lines = run_probe_until(cmd, folder, env, "probe: hero model ", "the hero's model")
        line = next(l for l in lines if l.startswith("probe: hero model ")).split()
        source, asset = line[3], line[4]
        if source not in ("hd3d", "free3d"):
            raise AssertionError(f"the hero's model comes from the source {source}, not from a 3D pack")
        if not asset.startswith("abs://") or not asset.endswith("/3d/warrior/warrior.glb"):
            raise AssertionError(f"the hero shows {asset}, not the pack's warrior model")
        print(f"the warrior is drawn with {asset} of the source {source}")


if __name__ == "__main__":
    main()
