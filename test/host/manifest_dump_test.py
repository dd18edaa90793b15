#!/usr/bin/env python3
"""Runs the manifest dump driver over the fixture manifests: its output must be JSON that
`python3 -m json.tool` accepts, hold every record field with its default, and read back to itself."""
import json
import os
import subprocess
import sys
import tempfile

driver = sys.argv[1]


def run(*args):
    return subprocess.run([driver, *args], check=True, capture_output=True, text=True).stdout


def json_tool(text):
    subprocess.run([sys.executable, "-m", "json.tool"], input=text, check=True, capture_output=True, text=True)


def walk_keys(value, found):
    if isinstance(value, dict):
        for k, v in value.items():
            found.add(k)
            walk_keys(v, found)
    elif isinstance(value, list):
        for v in value:
            walk_keys(v, found)


with tempfile.TemporaryDirectory() as folder:
    run("fixtures", folder)
    env_path = os.path.join(folder, "env", "env.resolved.json")
    map_path = os.path.join(folder, "mapping.resolved.json")
    expected = {
        "env": (env_path, {"ground_subdiv", "direction", "purpose", "width_m", "height", "albedo_mean", "noise",
                           "min_coverage", "walls", "yaw", "hide", "lights", "rt_representation", "sockets"}),
        "mapping": (map_path, {"unique", "scale", "textures", "options", "glb", "clips", "static", "label",
                               "model", "gear", "type_id"}),
    }
    for mode, (path, fields) in expected.items():
        text = run(mode, path)
        json_tool(text)
        keys = set()
        walk_keys(json.loads(text), keys)
        missing = fields - keys
        if missing:
            sys.exit(f"{mode}: defaults not written: {sorted(missing)}")
        if "generator" in keys or "source_path" in keys:
            sys.exit(f"{mode}: members that are not fields were written")
        again_path = os.path.join(folder, mode + ".canonical.json")
        with open(again_path, "w") as f:
            f.write(text)
        if run(mode, again_path) != text:
            sys.exit(f"{mode}: the canonical text does not read back to itself")
print("ok")
