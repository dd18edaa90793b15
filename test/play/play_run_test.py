#!/usr/bin/env python3
"""The host program on the synthetic classic data folder, checked from the outside.

  play_run_test.py town HOST WRITER   on a data folder holding only the main archive, a created hero
                                      stands in the town: the offscreen run reaches its screenshot frame
                                      with no error in the core's log and no sound missing, and ends with
                                      exit code 0 on SIGTERM

  play_run_test.py bridge HOST WRITER the same game with SK_COMPANION_AI=quillimar on a free port: a
                                      "party state" line sent to the companion bridge on 127.0.0.1 gets
                                      exactly one line of JSON back

  play_run_test.py bridge-malformed HOST WRITER
                                      the same game under a script: each malformed line (broken JSON, NUL and
                                      0xFF bytes, a 300-digit number, 10 MB without a line feed) gets one JSON
                                      refusal or drops that client; the game's ticks go on past them, a party
                                      state line is still answered afterwards, and the bridge takes no
                                      connection on an address other than 127.0.0.1

  play_run_test.py graphics HOST WRITER
                                      the same game drawn by lavapipe with the probe command "graphics":
                                      the line it prints is JSON that python3 -m json.tool accepts, naming
                                      the adapter llvmpipe with the vendor "software" and the window's size

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The lowest port free_port draws: above the ports of the system's own services.
FIRST_TEST_PORT = 10000


def write_data(writer, folder, seed=1, classic_only=False):
    subprocess.run([writer, folder, str(seed)] + (["--classic-only"] if classic_only else []), check=True)
    if not os.path.isfile(os.path.join(folder, "VHORDAT.MPQ")):
        raise AssertionError("the writer wrote no VHORDAT.MPQ")


def core_log_errors(log_path):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]


def stop_host(proc):
    """Asks the host to end as a player's window close does; returns its output."""
    proc.send_signal(signal.SIGTERM)
    return proc.communicate(timeout=30)


def clean_up_host(proc):
    """Kills a host still running and removes its run folder."""
    if proc.poll() is None:
        proc.kill()
        proc.communicate()
    shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)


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
                out, err = stop_host(proc)
            finally:
                clean_up_host(proc)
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


def free_port():
    """A TCP port of 127.0.0.1 that nothing holds, below the kernel's range of ephemeral ports. A port of that
    range (what a bind to port 0 hands out) may meanwhile become the local port of another test's outgoing
    connection, and the game's own bind to it then fails ("Address already in use")."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            ephemeral = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        ephemeral = 32768
    draw = random.SystemRandom()
    for _ in range(200):
        port = draw.randrange(FIRST_TEST_PORT, max(ephemeral, FIRST_TEST_PORT + 1))
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port
    raise AssertionError(f"no free port between {FIRST_TEST_PORT} and {ephemeral} in 200 draws")


def read_reply(connection, timeout):
    """The bytes the bridge sends until a line feed, then whatever else arrives within half a second."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([connection], [], [], left)[0]:
            raise AssertionError(f"no full reply line within {timeout} s (got {data!r})")
        chunk = connection.recv(65536)
        if not chunk:
            raise AssertionError(f"the bridge closed the connection (got {data!r})")
        data += chunk
    while select.select([connection], [], [], 0.5)[0]:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def bridge_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        write_data(writer, data, classic_only=True)
        core_log = os.path.join(tmp, "core.log")
        port = free_port()
        env = dict(os.environ, SK_COMPANION_AI="quillimar", SK_QUILLIMAR_BRIDGE_PORT=str(port))
        cmd = [host, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--hero", "Aria",
               "--class", "rogue", "--", "--data-dir", data, "--log-to-file", core_log]
        print("running:", " ".join(cmd), "on port", port, flush=True)
        listening = f"Quillimar companion bridge listening on 127.0.0.1:{port}"
        with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env) as proc:
            try:
                deadline = time.monotonic() + 60
                while True:
                    if os.path.exists(core_log):
                        with open(core_log, encoding="utf-8", errors="replace") as log:
                            if listening in log.read():
                                break
                    if proc.poll() is not None:
                        raise AssertionError(f"the host ended with {proc.returncode} before the bridge listened")
                    if time.monotonic() > deadline:
                        raise AssertionError(f"the core's log does not say {listening!r} within 60 s")
                    time.sleep(0.05)
                with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                    connection.sendall(b"party state\n")
                    reply = read_reply(connection, 20)
                out, err = stop_host(proc)
            finally:
                clean_up_host(proc)
        sys.stdout.write(out)
        sys.stdout.write(err)
        lines = reply.split(b"\n")
        if len(lines) != 2 or lines[1] != b"":
            raise AssertionError(f"expected exactly one reply line, got {reply!r}")
        document = json.loads(lines[0].decode("utf-8"))
        # The check a player makes by hand: the line goes through python3 -m json.tool.
        tool = subprocess.run([sys.executable, "-m", "json.tool"], input=lines[0], capture_output=True, check=False)
        if tool.returncode != 0:
            raise AssertionError(f"json.tool refuses the reply: {tool.stderr.decode('utf-8', 'replace')}")
        if "ok" not in document:
            raise AssertionError(f"the reply has no \"ok\": {document}")
        print("bridge reply:", lines[0].decode("utf-8"))
        if proc.returncode != 0:
            raise AssertionError(f"host exited with {proc.returncode} after SIGTERM, expected 0")


def other_local_address():
    """An address of this machine other than 127.0.0.1 (the host name's, or 127.0.0.2 on the loopback)."""
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            if info[4][0] != "127.0.0.1":
                return info[4][0]
    except OSError:
        pass
    return "127.0.0.2"


def reply_or_drop(port, payload, timeout=60):
    """Sends the bytes on a new connection; the one JSON reply line as a document, or None when the bridge
    closed the connection without one."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        try:
            connection.sendall(payload)
        except (BrokenPipeError, ConnectionResetError):
            return None
        data = b""
        deadline = time.monotonic() + timeout
        while b"\n" not in data:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"neither a reply nor a drop within {timeout} s for {payload[:60]!r}")
            if not select.select([connection], [], [], left)[0]:
                continue
            try:
                chunk = connection.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                if data:
                    raise AssertionError(f"a part line before the drop: {data!r}")
                return None
            data += chunk
    line, rest = data.split(b"\n", 1)
    if rest:
        raise AssertionError(f"more than one reply line for {payload[:60]!r}: {data!r}")
    tool = subprocess.run([sys.executable, "-m", "json.tool"], input=line, capture_output=True, check=False)
    if tool.returncode != 0:
        raise AssertionError(f"json.tool refuses the reply to {payload[:60]!r}: {line!r}")
    return json.loads(line.decode("utf-8"))


def bridge_malformed_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        write_data(writer, data, classic_only=True)
        core_log = os.path.join(tmp, "core.log")
        script = os.path.join(tmp, "run.txt")
        with open(script, "w") as f:
            f.write("0 wait ingame\n")
        port = free_port()
        env = dict(os.environ, SK_COMPANION_AI="quillimar", SK_QUILLIMAR_BRIDGE_PORT=str(port))
        cmd = [host, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--hero", "Aria",
               "--class", "rogue", "--script", script, "--script-follow", "--", "--data-dir", data,
               "--log-to-file", core_log]
        print("running:", " ".join(cmd), "on port", port, flush=True)
        listening = f"Quillimar companion bridge listening on 127.0.0.1:{port}"
        reports = [0]

        def game_tick():
            reports[0] += 1
            name = os.path.join(tmp, f"state{reports[0]}.json")
            with open(script, "a") as f:
                f.write(f"0 gameplaystate {os.path.basename(name)}\n")
            deadline = time.monotonic() + 60
            while not os.path.exists(name):
                if proc.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError(f"no state report {name} (host status {proc.poll()})")
                time.sleep(0.05)
            time.sleep(0.2)
            with open(name) as f:
                return json.load(f)["game_tick"]

        with subprocess.Popen(cmd, cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env) as proc:
            threading.Thread(target=proc.stdout.read, daemon=True).start()
            try:
                deadline = time.monotonic() + 60
                while True:
                    if os.path.exists(core_log):
                        with open(core_log, encoding="utf-8", errors="replace") as log:
                            if listening in log.read():
                                break
                    if proc.poll() is not None:
                        raise AssertionError(f"the host ended with {proc.returncode} before the bridge listened")
                    if time.monotonic() > deadline:
                        raise AssertionError(f"the core's log does not say {listening!r} within 60 s")
                    time.sleep(0.05)
                other = other_local_address()
                try:
                    with socket.create_connection((other, port), timeout=3):
                        raise AssertionError(f"the bridge took a connection on {other}")
                except OSError:
                    pass
                malformed = [
                    ("broken JSON", b'{"party": "state", \n'),
                    ("NUL and 0xFF bytes", b"party \x00state\xff\xfe\n"),
                    ("a 300-digit number", b"party order 1 attack " + b"9" * 300 + b"\n"),
                    ("a 300-digit number as a step", b"party 1 " + b"7" * 300 + b" walk 10 10\n"),
                    ("10 MB without a line feed", b"x" * (10 * 1024 * 1024)),
                ]
                before = game_tick()
                for what, payload in malformed:
                    reply = reply_or_drop(port, payload)
                    if reply is not None and reply.get("ok") is not False:
                        raise AssertionError(f"{what}: the reply is no refusal: {reply}")
                    print(f"  {what}: {'dropped' if reply is None else reply}", flush=True)
                    if proc.poll() is not None:
                        raise AssertionError(f"the host ended with {proc.returncode} after {what}")
                after = game_tick()
                while after <= before:
                    after = game_tick()
                    if reports[0] > 200:
                        raise AssertionError(f"the game stands at tick {after} after the malformed lines")
                state = reply_or_drop(port, b"party state\n")
                if state is None or "ok" not in state:
                    raise AssertionError(f"no party state after the malformed lines: {state}")
                print(f"ticks {before} -> {after}; party state after them: {state}", flush=True)
                out, _ = stop_host(proc)
            finally:
                clean_up_host(proc)
        if proc.returncode != 0:
            raise AssertionError(f"host exited with {proc.returncode} after SIGTERM, expected 0")


LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"


def graphics_run(host, writer):
    if not os.path.isfile(LAVAPIPE_ICD):
        print("lavapipe is not installed: skipped")
        return
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        write_data(writer, data, classic_only=True)
        core_log = os.path.join(tmp, "core.log")
        env = dict(os.environ, SKARVENDEL_GPU_BACKEND="vulkan", VK_ICD_FILENAMES=LAVAPIPE_ICD,
                   SKARVENDEL_PROBE="graphics")
        cmd = [host, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--hero", "Aria",
               "--class", "rogue", "--", "--data-dir", data, "--log-to-file", core_log]
        print("running:", " ".join(cmd), flush=True)
        report = None
        with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env) as proc:
            try:
                deadline = time.monotonic() + 60
                pending = b""
                while report is None:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise AssertionError("the host printed no graphics report within 60 s")
                    if not select.select([proc.stdout], [], [], left)[0]:
                        continue
                    chunk = os.read(proc.stdout.fileno(), 65536)
                    if not chunk:
                        raise AssertionError(f"the host ended with {proc.wait()} before its graphics report")
                    pending += chunk
                    for line in pending.split(b"\n")[:-1]:
                        if line.startswith(b"{") and b"gpuVendor" in line:
                            report = line
                    pending = pending.split(b"\n")[-1]
                out, err = stop_host(proc)
            finally:
                clean_up_host(proc)
        print("graphics report:", report.decode("utf-8", "replace"))
        tool = subprocess.run([sys.executable, "-m", "json.tool"], input=report, capture_output=True, check=False)
        if tool.returncode != 0:
            raise AssertionError(f"json.tool refuses the report: {tool.stderr.decode('utf-8', 'replace')}")
        document = json.loads(report.decode("utf-8"))
        if "llvmpipe" not in document.get("gpuName", ""):
            raise AssertionError(f"the report does not name the adapter llvmpipe: {document}")
        expected = {"gpuVendor": "software", "gpuApi": "vulkan", "runtime": "nerith", "windowWidth": 320,
                    "windowHeight": 240}
        for key, value in expected.items():
            if document.get(key) != value:
                raise AssertionError(f"{key} is {document.get(key)!r}, expected {value!r}: {document}")
        if proc.returncode != 0:
            sys.stdout.write(err.decode("utf-8", "replace"))
            raise AssertionError(f"host exited with {proc.returncode} after SIGTERM, expected 0")


def main():
    mode = sys.argv[1]
    if mode == "town":
        town_run(sys.argv[2], sys.argv[3])
    elif mode == "bridge":
        bridge_run(sys.argv[2], sys.argv[3])
    elif mode == "bridge-malformed":
        bridge_malformed_run(sys.argv[2], sys.argv[3])
    elif mode == "graphics":
        graphics_run(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(f"unknown mode {mode}")
    print("play test passed:", mode)


if __name__ == "__main__":
    main()
