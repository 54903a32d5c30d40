#!/usr/bin/env python3
"""Checks the test runner itself: what ctest shows of a program that fails, and the displays it reuses.

    check_runner.py <wine-run>

Runs Wine's own cmd through the runner. A program that fails without a word gets a line from the
runner naming its exit code; a program that speaks is shown as it is. A display whose pid file has
gone stale (its Xvfb ended, its pid now another process's) is not taken for a live one.
"""
import os
import re
import subprocess
import sys

SILENT_END = "wrote nothing"


def run(runner, args, prefix_name=None):
    env = dict(os.environ)
    env.pop("TAV_WINE_PREFIX_NAME", None)
    if prefix_name:
        env["TAV_WINE_PREFIX_NAME"] = prefix_name
    done = subprocess.run([runner, *args], env=env, capture_output=True, text=True, errors="replace",
                          timeout=600)
    return done.returncode, done.stdout + done.stderr


def check_ends(runner):
    failures = []
    # (what, arguments, exit code, a text the output must hold, whether the runner adds its line)
    rows = [
        ("a silent failure", ["cmd", "/c", "exit 53"], 53, "cmd ended with exit code 53", True),
        ("a failure that speaks", ["cmd", "/c", "echo runner-row& exit 53"], 53, "runner-row", False),
        ("a silent success", ["cmd", "/c", "exit 0"], 0, "", False),
    ]
    for what, args, code, text, added in rows:
        rc, out = run(runner, args)
        if rc != code:
            failures.append("%s: exit code %d, not %d; output: %r" % (what, rc, code, out))
        if text not in out:
            failures.append("%s: %r is not in the output %r" % (what, text, out))
        if (SILENT_END in out) != added:
            failures.append("%s: the runner's line is %s: %r" % (what, "missing" if added else "there", out))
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


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    runner = argv[1]
    failures = check_ends(runner) + check_stale_display(runner, os.path.dirname(os.path.abspath(runner)))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
