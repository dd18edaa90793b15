#!/usr/bin/env python3
"""The crash path of the real programs, each in a home folder of its own with a user name in its path:

    crash_report_run_test.py launcher LAUNCHER SERVER   (on a display: the launcher opens its window)
    crash_report_run_test.py host HOST WRITER SERVER     (offscreen, over the data folder WRITER makes)

With the user's consent, the hidden switch SKARVENDEL_TEST_CRASH=segv makes the program raise SIGSEGV once it
has started; the crash must leave exactly one report in the program's "crash-reports" folder that
`python3 -m json.tool` reads, that carries the GPU description and holds no home path, user name, host name
or value given after --set. The next start sends it to the local HTTPS endpoint SERVER runs (its certificate
made at test time, trusted through SKARVENDEL_CRASH_CA), with its frames named from the program's symbols
(the function that raised the signal among them), and marks it sent; the next launcher start also tells
of the report's folder. Without consent the same crash writes nothing and the endpoint receives nothing.
No run reaches the built-in endpoint: every run names the local one."""
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

INSTALL_ID = "0123456789abcdef0123456789abcdef"
USER = "annika-qvist"
SET_VALUE = "Game.Run in Town=1"


def start_server(server, folder):
    child = subprocess.Popen([sys.executable, server, folder], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port_file = os.path.join(folder, "port")
    while not os.path.exists(port_file):
        if child.poll() is not None:
            raise AssertionError(f"the report server ended: {child.stderr.read().decode()}")
        time.sleep(0.05)
    with open(port_file) as f:
        return child, f.read().strip()


def environment(home, port, server_folder, consent, crash):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QUENNA_", "SKARVENDEL_CRASH", "XDG_DATA_HOME", "XDG_CACHE_HOME"))}
    env.update({"HOME": home, "USER": USER, "LOGNAME": USER, "SDL_AUDIODRIVER": "dummy",
                "SKARVENDEL_GPU_BACKEND": "vulkan",
                "SKARVENDEL_CRASH_ENDPOINT": f"https://{INSTALL_ID}@127.0.0.1:{port}/42",
                "SKARVENDEL_CRASH_CA": os.path.join(server_folder, "cert.pem")})
    env.pop("SKARVENDEL_TEST_CRASH", None)
    if consent:
        env.update({"QUENNA_TERMS_ACCEPTED": "3", "QUENNA_USAGE_INSTALL_ID": INSTALL_ID})
    if crash:
        env["SKARVENDEL_TEST_CRASH"] = "segv"
    return env


def check_scrubbed(text, home, what):
    for secret in (home, USER, socket.gethostname(), SET_VALUE):
        if secret and len(secret) >= 4 and secret in text:
            raise AssertionError(f"{what} holds {secret!r}:\n{text}")


def run(cmd, env, cwd, timeout=180):
    return subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def scenario(program, args, server, consent):
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home", USER)
        os.makedirs(home)
        server_folder = os.path.join(tmp, "server")
        child, port = start_server(server, server_folder)
        try:
            kind = "launcher" if program == "launcher" else "host"
            reports = os.path.join(home, ".local", "share", "skarvendel", kind, "crash-reports")
            crash_cmd, next_cmd, crash_env_extra, next_env_drop = args(home)
            env = environment(home, port, server_folder, consent, crash=True)
            env.update(crash_env_extra)
            crashed = run(crash_cmd, env, tmp)
            if crashed.returncode != -11:
                raise AssertionError(f"the forced crash ended with {crashed.returncode}\n{crashed.stdout}{crashed.stderr}")
            written = sorted(glob.glob(os.path.join(reports, "*.json")))
            if not consent:
                if written or os.path.exists(reports):
                    raise AssertionError(f"a report was written without consent: {written}")
            else:
                if len(written) != 1:
                    raise AssertionError(f"expected one report in {reports}, found {written}")
                checked = subprocess.run([sys.executable, "-m", "json.tool", written[0]], capture_output=True, text=True)
                if checked.returncode != 0:
                    raise AssertionError(f"json.tool refuses the report: {checked.stderr}")
                with open(written[0]) as f:
                    text = f.read()
                report = json.loads(text)
                gpu = report.get("contexts", {}).get("gpu", {})
                if not gpu.get("name"):
                    raise AssertionError(f"the report has no GPU description:\n{text}")
                if report["exception"]["values"][0]["type"] != "SIGSEGV":
                    raise AssertionError(f"the report does not name the signal:\n{text}")
                check_scrubbed(text, home, "the report")

            # The next start, without the switch: the pending report is sent and its folder offered.
            env = environment(home, port, server_folder, consent, crash=False)
            for name in next_env_drop:
                env.pop(name, None)
            started = run(next_cmd, env, tmp)
            output = started.stdout + started.stderr
            received = sorted(glob.glob(os.path.join(server_folder, "received-*.json")))
            if not consent:
                if os.path.exists(os.path.join(server_folder, "requests.log")):
                    raise AssertionError("the endpoint was reached without consent")
                if "crash" in output.lower():
                    raise AssertionError(f"a crash report was offered without consent:\n{output}")
                return
            if len(received) != 1:
                raise AssertionError(f"the endpoint received {received}\n{output}")
            with open(received[0]) as f:
                sent = f.read()
            check_scrubbed(sent, home, "the sent report")
            # The next start named the frames from the program's symbols before it sent the report: the same
            # report, its frames at the same addresses, the function that raised the signal named.
            sent_report = json.loads(sent)
            frames = sent_report["exception"]["values"][0]["stacktrace"].pop("frames")
            written_frames = report["exception"]["values"][0]["stacktrace"].pop("frames")
            if sent_report != report or [f["instruction_addr"] for f in frames] != [f["instruction_addr"] for f in written_frames]:
                raise AssertionError("the endpoint received another report than the one written")
            if not any("crash_if_requested" in frame.get("function", "") for frame in frames):
                raise AssertionError(f"the sent report does not name the function that raised the signal:\n{sent}")
            if not glob.glob(os.path.join(reports, "*.sent.json")) or glob.glob(os.path.join(reports, "*[0-9a-f].json")):
                raise AssertionError(f"the sent report is not marked sent: {os.listdir(reports)}")
            if program == "launcher" and f"Its report is kept in {reports}" not in output:
                raise AssertionError(f"the next launcher start did not tell of the report's folder:\n{output}")
        finally:
            child.kill()
            child.wait()


def main():
    mode = sys.argv[1]
    if mode == "launcher":
        launcher, server = sys.argv[2], sys.argv[3]

        def args(home):
            # The crash run opens the window on the test's display; the next start has no display, so the
            # launcher tells its status and ends.
            game = os.path.join(home, "games", "skarvendel_host")
            return ([launcher, "--game", game], [launcher, "--game", game], {}, ["DISPLAY", "WAYLAND_DISPLAY"])
    elif mode == "host":
        host, writer, server = sys.argv[2], sys.argv[3], sys.argv[4]

        def args(home):
            data = os.path.join(home, "vhorak")
            if not os.path.exists(data):
                subprocess.run([writer, data, "1"], check=True)
            crash = [host, "--offscreen", "--mute", "--window", "320x240", "--", "--ashmourn", "--data-dir", data, "--set", SET_VALUE]
            # Without game data the host ends at once, after its start has sent what was pending.
            after = [host, "--offscreen", "--mute", "--", "--data-dir", os.path.join(home, "missing")]
            return crash, after, {}, []
    else:
        raise SystemExit(f"unknown mode {mode}")
    for consent in (True, False):
        scenario(mode, args, server, consent)
    print(f"{mode}: crash reports only with consent, scrubbed, sent at the next start")


if __name__ == "__main__":
    main()
