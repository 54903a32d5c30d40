#!/usr/bin/env python3
"""Checks the test runner itself: what ctest shows of a program that fails, and the displays it reuses.

    check_runner.py <wine-run>

Runs Wine's own cmd through the runner. A program that fails without a word gets a line from the
runner naming its exit code; a program that speaks is shown as it is; a GoogleTest program that
exits 0 without GoogleTest's closing line (as one ended by its wineserver's end does) fails. A display whose pid file has
gone stale (its Xvfb ended, its pid now another process's) is not taken for a live one. A virtual
display outlives a Ctrl-C in the terminal of the script that started it, whose clean-up ends it.
"""
import os
import re
import signal
import subprocess
import sys
import time

SILENT_END = "wrote nothing"
GTEST_CUT = "before GoogleTest's closing line"


def run(runner, args, prefix_name=None, gtest=False):
    env = dict(os.environ)
    for name in ("TAV_WINE_PREFIX_NAME", "TAV_WINE_GTEST"):
        env.pop(name, None)
    if prefix_name:
        env["TAV_WINE_PREFIX_NAME"] = prefix_name
    if gtest:
        env["TAV_WINE_GTEST"] = "1"
    done = subprocess.run([runner, *args], env=env, capture_output=True, text=True, errors="replace",
                          timeout=600)
    return done.returncode, done.stdout + done.stderr


def check_ends(runner):
    failures = []
    closing = "echo [==========] 3 tests from 1 test suite ran. (5 ms total)"
    # (what, arguments, a GoogleTest program, exit code, a text the output must hold, the runner's
    # own line or None)
    rows = [
        ("a silent failure", ["cmd", "/c", "exit 53"], False, 53, "cmd ended with exit code 53", SILENT_END),
        ("a failure that speaks", ["cmd", "/c", "echo runner-row& exit 53"], False, 53, "runner-row", None),
        ("a silent success", ["cmd", "/c", "exit 0"], False, 0, "", None),
        # What a test program ended by its server's end leaves: code 0, no closing line.
        ("a test program cut short", ["cmd", "/c", "echo [==========] Running 3 tests& exit 0"], True, 1,
         "Running 3 tests", GTEST_CUT),
        ("a whole test program", ["cmd", "/c", closing + "& exit 0"], True, 0, "3 tests from 1 test suite", None),
    ]
    for what, args, gtest, code, text, added in rows:
        rc, out = run(runner, args, gtest=gtest)
        if rc != code:
            failures.append("%s: exit code %d, not %d; output: %r" % (what, rc, code, out))
        if text not in out:
            failures.append("%s: %r is not in the output %r" % (what, text, out))
        for line in (SILENT_END, GTEST_CUT):
            if (line in out) != (line == added):
                failures.append("%s: the runner's line %r is %s: %r" %
                                (what, line, "missing" if line == added else "there", out))
    return failures


def check_stale_display(runner, build_dir):
    name = "wine_runner_test"
    state = os.path.join(build_dir, "wine-state-" + name)
    os.makedirs(state, exist_ok=True)
    # A live process that is no display: what the pid of a display that ended comes to name.
    stand_in = subprocess.Popen(["sleep", "600"])
    try:
        with open(os.path.join(state, "xvfb.pid"), "w") as out:
            out.write("%d\n" % stand_in.pid)
        with open(os.path.join(state, "display"), "w") as out:
            out.write(":59999\n")
        rc, out = run(runner, ["cmd", "/c", "echo display=%DISPLAY%"], name)
        if stand_in.poll() is not None:
            return ["the stale pid's process was ended"]
    finally:
        stand_in.kill()
        stand_in.wait()
    found = re.search(r"display=:(\d+)", out)
    if rc != 0 or not found:
        return ["a run after a stale pid file failed: exit code %d, output %r" % (rc, out)]
    number = found.group(1)
    if number == "59999":
        return ["the stale display :59999 was taken for a live one"]
    return []


def check_display_outlives_ctrl_c():
    env_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-env.sh")
    # A script run from a terminal is in the terminal's foreground process group, which Ctrl-C
    # signals as a whole; start_new_session gives this one a group of its own to signal.
    starter = subprocess.Popen(
        ["bash", "-c", 'source "$1"; f=$(mktemp); start_virtual_display "$f"; head -n1 "$f"; rm -f "$f"; exec sleep 600',
         "starter", env_script],
        stdout=subprocess.PIPE, text=True, start_new_session=True,
        # As a terminal's script takes Ctrl-C, whatever this runner's starter ignores.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    pid = 0
    try:
        pid = int(starter.stdout.readline() or 0)
        number = starter.stdout.readline().strip()
        if pid == 0 or not number:
            return ["no virtual display started"]
        # Signalled once the starter sleeps: a shell that takes Ctrl-C while it waits for a command
        # that does not die of it goes on.
        for _ in range(600):
            with open("/proc/%d/comm" % starter.pid) as comm:
                if comm.read().strip() == "sleep":
                    break
            time.sleep(0.05)
        os.killpg(starter.pid, signal.SIGINT)
        starter.wait(timeout=60)
        # Xvfb ends within milliseconds of the signal when it takes it.
        time.sleep(1)
        try:
            with open("/proc/%d/stat" % pid) as stat:
                alive = stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
        except OSError:
            alive = False
        if not alive:
            pid = 0
            return ["the display :%s ended with the Ctrl-C of its starter's terminal" % number]
        return []
    finally:
        if starter.poll() is None:
            starter.kill()
            starter.wait()
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    runner = argv[1]
    failures = (check_ends(runner) + check_stale_display(runner, os.path.dirname(os.path.abspath(runner))) +
                check_display_outlives_ctrl_c())
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
