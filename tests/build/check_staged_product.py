#!/usr/bin/env python3
"""Checks that one build target makes the whole installed layout.

    check_staged_product.py <build folder> <stage folder> <target>

Every build step of the build folder that names a file under the stage folder (a program or DLL
linked there, a skin copied there, a file written there) must be a step of <target>: otherwise a
user who builds only that target (scripts/run, scripts/screenshot) gets programs that miss a file
they load. Reads Ninja's graph; builds nothing.
"""
import re
import subprocess
import sys


def commands(build_dir, *targets):
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "commands", *targets],
                         check=True, capture_output=True, text=True).stdout
    return set(line for line in out.splitlines() if line.strip())


def staged_paths(command, stage):
    return sorted(set(re.findall(re.escape(stage) + r"/[^\s\"';&|>]+", command)))


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, stage, target = argv[1], argv[2].rstrip("/"), argv[3]
    product = commands(build_dir, target)
    missing = {}
    for command in commands(build_dir) - product:
        for path in staged_paths(command, stage):
            missing.setdefault(path, command)
    if not missing:
        print(f"{target} makes every staged file ({len(product)} build steps)")
        return 0
    print(f"{target} leaves out build steps that write the installed layout:", file=sys.stderr)
    for path in sorted(missing):
        print(f"  {path[len(stage) + 1:]}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
