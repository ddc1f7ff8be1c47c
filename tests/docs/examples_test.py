#!/usr/bin/env python3
"""The examples of the guide, run as written against a sandbox, so that they stay true.

Every line of a ```sh block whose command is ulvano (after any VAR=value words), or printf
writing a file that later examples read, runs in one scratch folder, in the guide's order, and
must end with status 0 (and a search must find something); a line whose comment says
"placeholder" is left out. A ulvano line behind `timeout` (an interrupt that comes after a
while) may end with timeout's own status 124 as well. Lines of other commands (starting a
sandbox by hand, say) are listed as not run. Each ```bash block is a script run whole: the
recipe for starting a sandbox from a script, which must reach it, and must stop the script when
the sandbox cannot start. Each command of the table of failures must end with the status of its
row; rows that name options to start the sandbox with get a sandbox of their own.

    examples_test.py BINARY_DIR GUIDE
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

binary_dir, guide = os.path.abspath(sys.argv[1]), sys.argv[2]
failures = []
passed = 0


class Sandbox:
    def __init__(self, options=()):
        self.process = subprocess.Popen(
            [os.path.join(binary_dir, "ulvano-sandbox"), "--port", "0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        lines = dict(self.process.stdout.readline().strip().split("=", 1) for _ in range(2))
        self.url, self.key = lines["ULVANO_URL"], lines["ULVANO_API_KEY"]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def run(line, sandbox, folder, path=()):
    """Runs LINE in bash, pointed at SANDBOX (None: at nothing), with PATH's folders first."""
    env = {
        "PATH": os.pathsep.join([*path, binary_dir, os.environ.get("PATH", "/usr/bin:/bin")]),
        "TMPDIR": folder,
    }
    if sandbox:
        env.update(ULVANO_URL=sandbox.url, ULVANO_API_KEY=sandbox.key)
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"):
        if name in os.environ:
            env[name] = os.environ[name]
    return subprocess.run(["bash", "-c", line], cwd=folder, env=env, capture_output=True,
                          text=True, timeout=120)


def expect(line, status, result):
    global passed
    if result.returncode == status:
        passed += 1
    else:
        failures.append(f"{line}\n  expected status {status}, got {result.returncode}: {result.stderr.strip()}")


def command_word(line):
    try:
        words = shlex.split(line, comments=True)
    except ValueError:
        return ""
    while words and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", words[0]):
        words.pop(0)
    if words[:1] == ["timeout"]:
        words.pop(0)
        while words and words[0].startswith("-"):
            words = words[2:] if words[0] in ("-s", "-k", "--signal", "--kill-after") else words[1:]
        words = words[1:]  # the duration
    return words[0] if words else ""


text = open(guide, encoding="utf-8").read()
blocks = re.findall(r"^```sh\n(.*?)^```", text, flags=re.S | re.M)
rows = [line for line in text.splitlines() if re.match(r"\| \d+ \| .* \| .*`(\w+=\S+ )*ulvano ", line)]

with tempfile.TemporaryDirectory() as folder:
    sandbox = Sandbox()
    try:
        for block in blocks:
            for line in block.splitlines():
                if not line.strip() or "placeholder" in line:
                    continue
                if command_word(line) not in ("ulvano", "printf"):
                    print("not run:", line)
                    continue
                result = run(line, sandbox, folder)
                if line.startswith("timeout") and result.returncode == 124:
                    passed += 1
                    continue
                expect(line, 0, result)
                # A search shown as an example must find something.
                if shlex.split(line, comments=True)[1:2] == ["search"] and result.returncode == 0:
                    if json.loads(result.stdout)["data"]["items"]:
                        passed += 1
                    else:
                        failures.append(f"{line}\n  finds nothing")

        # A script's recipe for starting a sandbox, run as written: it points ulvano at the
        # sandbox it started, and a sandbox that cannot start ends the script there, with the
        # sandbox's own words, before any command can reach whatever else answers.
        broken = os.path.join(folder, "broken")
        os.mkdir(broken)
        with open(os.path.join(broken, "ulvano-sandbox"), "w") as fake:
            fake.write("#!/bin/sh\necho 'ulvano-sandbox: cannot listen on 127.0.0.1 port 8765' >&2\nexit 1\n")
        os.chmod(os.path.join(broken, "ulvano-sandbox"), 0o755)
        for recipe in re.findall(r"^```bash\n(.*?)^```", text, flags=re.S | re.M):
            started = run(recipe + "ulvano status\n", None, folder)
            expect(recipe + "ulvano status", 0, started)
            if started.returncode == 0 and '"sandbox":true' not in started.stdout:
                failures.append(f"{recipe}ulvano status\n  did not reach the sandbox: {started.stdout}")
            refused = run(recipe + "echo reached\n", None, folder, path=[broken])
            if refused.returncode == 0 or "reached" in refused.stdout or "cannot listen" not in refused.stderr:
                failures.append(f"{recipe}with a sandbox that cannot start\n  status {refused.returncode}, "
                                f"stdout {refused.stdout!r}, stderr {refused.stderr!r}")
            else:
                passed += 1

        # Completion offers an endpoint's parameters from its live schema.
        offered = run("ulvano __complete data x search --", sandbox, folder).stdout
        if "--q\t" in offered and "--json\t" in offered:
            passed += 1
        else:
            failures.append("ulvano __complete data x search --\n  offered: " + offered)

        for row in rows:
            status = int(row.split("|")[1])
            how = row.split("|")[3]
            commands = [c for c in re.findall(r"`([^`]*)`", how) if command_word(c) == "ulvano" and " " in c]
            options = re.search(r"start with `([^`]*)`", how)
            own = Sandbox(options.group(1).split()) if options else sandbox
            try:
                for command in commands:
                    if "twice" in how:
                        expect(command, 0, run(command, own, folder))
                    expect(command, status, run(command, own, folder))
            finally:
                if own is not sandbox:
                    own.stop()
        if len(rows) < 17:
            failures.append(f"only {len(rows)} rows found in the table of failures")
    finally:
        sandbox.stop()

for failure in failures:
    print("FAIL", failure)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
