#!/usr/bin/env python3
"""Checks that includes point down: platform/ includes nothing above it,
shell/ and downloader/ share nothing, and inside shell/ a folder includes
only itself and the folders below it. Prints every include that points
up and exits with 1 when there is one."""
import os
import re
import sys

# shell/'s folders from the ground up.
SHELL_LAYERS = ["state", "messages", "nls", "files", "resident", "batch", "input", "commands", "core"]
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def allowed(source, target):
    top, target_top = source.split("/")[0], target.split("/")[0]
    if target_top not in ("platform", "shell", "downloader"):
        return True
    if top == "platform":
        return target_top == "platform"
    if top == "downloader":
        return target_top in ("platform", "downloader")
    if top != "shell":
        return True
    if target_top == "downloader":
        return False
    if target_top == "platform":
        return True
    rank = {name: i for i, name in enumerate(SHELL_LAYERS)}
    here, there = source.split("/")[1], target.split("/")[1]
    if here not in rank or there not in rank:
        return False
    return rank[there] <= rank[here]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    upward = []
    for top in ("platform", "shell", "downloader"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and not allowed(source, m.group(1)):
                            upward.append(f"{source}:{number}: includes {m.group(1)}")
    for entry in upward:
        print(entry)
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
