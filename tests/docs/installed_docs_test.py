#!/usr/bin/env python3
"""The installed text speaks of the installed programs, not of the source tree.

The guide and the manual pages are read on systems that have no clone of the repository: they
may name no path of the source tree (build/, scripts/) nor the README. The recipe that starts a
sandbox from a script is run by the guide's example test; the README and the manual pages must
give the same lines (the README with the build tree's programs), so that none of them drifts
into a recipe that hides a sandbox that did not start.

    installed_docs_test.py SOURCE_DIR
"""
import os
import re
import sys

source = sys.argv[1]
installed = ["docs/ulvano-data.md", "man/ulvano.1.in", "man/ulvano-sandbox.1.in"]
failures = []


def read(name):
    return open(os.path.join(source, name), encoding="utf-8").read()


def unroff(text):
    """The text a manual page shows for its lines in .nf blocks."""
    return text.replace("\\-", "-").replace("\\\\", "\\")


for name in installed:
    for number, line in enumerate(read(name).splitlines(), 1):
        for found in re.findall(r"(?<![\w./-])(?:build|scripts)/[\w./-]*|README", unroff(line)):
            failures.append(f"{name}:{number}: names {found} of the source tree: {line.strip()}")

recipes = re.findall(r"^```bash\n(.*?)^```", read("docs/ulvano-data.md"), flags=re.S | re.M)
starts = [r for r in recipes if "ulvano-sandbox" in r]
if len(starts) != 1:
    failures.append(f"docs/ulvano-data.md: expected one bash recipe that starts a sandbox, found {len(starts)}")
else:
    recipe = starts[0]
    copies = {
        "README.md": read("README.md").replace("build/", ""),
        "man/ulvano.1.in": unroff(read("man/ulvano.1.in")),
        "man/ulvano-sandbox.1.in": unroff(read("man/ulvano-sandbox.1.in")),
    }
    for name, text in copies.items():
        if recipe not in text:
            failures.append(f"{name}: does not start the sandbox with the guide's lines:\n{recipe}")

for failure in failures:
    print("FAIL", failure)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
