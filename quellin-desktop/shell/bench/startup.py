#!/usr/bin/env python3
"""Start-up figures of quellin_desktop: time from starting the program until
its page has rendered into its root element, and the resident memory of the
program and its WebKit helper processes once the page has settled.

    quellin-desktop/shell/bench/startup.py [path/to/quellin_desktop] [runs]

Needs a display and a session bus; without DISPLAY it runs itself again
under `xvfb-run -a dbus-run-session`. Every run gets a fresh temporary HOME
(so the web view's profile and caches start empty, as on a first start) and
the program's test hook to watch the page. No service is needed: the page
renders its frame before its first poll is answered.
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PROGRAM = os.path.join(HERE, "../../../build/ci/quellin-desktop/shell/quellin_desktop")


def ask(path, request):
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(path)
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def rss_kib(pid):
    name, rss = "?", 0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Name:"):
                    name = line.split()[1]
                elif line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
    except OSError:
        pass
    return name, rss


def one_run(program):
    home = tempfile.mkdtemp(prefix="quellin-bench-")
    try:
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        hook = os.path.join(home, "hook.sock")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=runtime, WEBKIT_DISABLE_COMPOSITING_MODE="1",
                   ORVANE_QUELLIN_ROOT=os.path.join(home, "root"), QUELLIN_DESKTOP_TEST_HOOK=hook)
        env.pop("APPDATA", None)
        start = time.monotonic()
        child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rendered = None
        while time.monotonic() - start < 60:
            if os.path.exists(hook):
                try:
                    answer = ask(hook, {"eval": "return document.getElementById('root')?.childElementCount > 0"})
                    if answer.get("value") is True:
                        rendered = time.monotonic() - start
                        break
                except OSError:
                    pass
            time.sleep(0.005)
        time.sleep(3)  # let the page settle before reading memory
        memory = [rss_kib(p) for p in descendants(child.pid)]
        child.terminate()
        child.wait(10)
        return rendered, memory
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "dbus-run-session", sys.executable] + sys.argv)
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_PROGRAM)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    times, totals = [], []
    for n in range(runs):
        rendered, memory = one_run(program)
        total = sum(rss for _, rss in memory)
        times.append(rendered if rendered is not None else float("nan"))
        totals.append(total)
        parts = ", ".join(f"{name} {rss / 1024:.1f}" for name, rss in memory)
        print(f"run {n + 1}: first render {rendered * 1000 if rendered else float('nan'):.0f} ms; "
              f"resident {total / 1024:.1f} MiB ({parts})")
    print(f"median first render: {statistics.median(times) * 1000:.0f} ms over {runs} runs")
    print(f"median resident memory, program + web processes: {statistics.median(totals) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
