#!/usr/bin/python3
"""What a user gets from starting quellin_desktop, beside a bare WebKitGTK
window (the anchor) measured in the same run. The anchor shows a copy of the
program's settled page (its markup and stylesheet, no script) with the
panels' backdrop blur left out: a page of the same weight, drawn the plain
way. The same copy with its blur ("page copy") is started too, to tell how
much of a gap the page's look makes and how much the program's own work:

- start: from exec until the settled page is on the screen (the first screen
  the user meets, painted and no longer changing), with a fresh web profile
  and with a second start over the same profile;
- memory: PSS of the whole process tree (the program or the anchor and the
  web processes they start) 10 s after exec;
- CPU of the program's whole process tree per minute with a session running,
  against the same window with no session: as a user lives with it (the
  what's-new notes dismissed once), beside what one text changing once a
  second costs the bare window, and with the notes left open; the two
  cases take turns for as many runs as the starts, and their medians count;
- memory after a long time open on a store of 100k patterns against its own
  figure at 1 minute.

Each figure is printed beside its floor and the goal ratio.

    /usr/bin/python3 quellin-desktop/shell/bench/startup.py [options]

      --build DIR         build folder (default: build/ci of this tree)
      --program PATH      the program to time (default: the build's quellin_desktop)
      --hook-program PATH a build of the program with the test hook, used once
                          to copy the settled page for the anchor (default: the
                          build's test build when it has one, else --program)
      --runs N            starts of each kind, and CPU windows of each case
                          (default 3; medians are reported)
      --cpu-seconds S     length of each CPU window (default 60)
      --long-minutes M    how long the program stays open on the big store
                          (default 10; 0 leaves that part out)
      --patterns N        size of the big store (default 100000)
      --shots DIR         keep the settled screen of every start there as PNG

Everything runs on a display and session bus of its own (it starts itself
again under `xvfb-run -a dbus-run-session` when DISPLAY is unset), in
WebKit's default mode (WEBKIT_DISABLE_COMPOSITING_MODE unset), with the real
service running in console mode over a temporary ORVANE_QUELLIN_ROOT and a
signed-in account, so the settled page is Home. The screen is read with
GDK (root window captures); the settled time is the first capture from
which every capture up to the end of the watch equals the last one.

Needs Debian's python3-gi and gir1.2-gtk-3.0 for the screen captures
(apt-get install python3-gi gir1.2-gtk-3.0); the anchor is built from the C
program below with cc and libwebkit2gtk-4.1-dev, which the build needs anyway.
"""
import argparse
import hashlib
import json
import os
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.abspath(os.path.join(HERE, "../../.."))
WINDOW = (980, 700)
SCREEN = "1280x900x24"
WATCH_SECONDS = 20.0
PSS_AT = 10.0
GOAL_START = 1.3
GOAL_PSS = 1.3
GOAL_LONG_PSS = 1.2
GOAL_CPU = 2.0


# --- the anchor: a bare WebKitGTK window showing one page -------------------

ANCHOR_C = r"""
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gchar* data = g_build_filename(g_get_user_data_dir(), "anchor", NULL);
  gchar* cache = g_build_filename(data, "cache", NULL);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Orvane Quellin");
  gtk_window_set_default_size(GTK_WINDOW(window), 980, 700);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
"""


def build_anchor(folder):
    """The anchor program, compiled from the C above against WebKitGTK 4.1."""
    source, program = os.path.join(folder, "anchor.c"), os.path.join(folder, "anchor")
    with open(source, "w") as f:
        f.write(ANCHOR_C)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", program, source] + flags, check=True)
    return program


# --- processes --------------------------------------------------------------

def tree(pid):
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


def pss_mib(pid):
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def cpu_ticks(pid):
    ticks = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[p] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks


def cpu_seconds_over(pid, seconds):
    """CPU time the tree spends in `seconds` (processes that start meanwhile count from 0)."""
    before = cpu_ticks(pid)
    time.sleep(seconds)
    after = cpu_ticks(pid)
    used = sum(t - before.get(p, 0) for p, t in after.items())
    return used / os.sysconf("SC_CLK_TCK")


def stop(child):
    if child.poll() is None:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


# --- the screen -------------------------------------------------------------

class Screen:
    def __init__(self):
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        self.gdk = Gdk
        self.root = Gdk.get_default_root_window()

    def capture(self):
        w, h = self.root.get_width(), self.root.get_height()
        self.last = self.gdk.pixbuf_get_from_window(self.root, 0, 0, w, h)
        return hashlib.blake2b(self.last.get_pixels(), digest_size=16).digest()

    def save(self, path):
        self.last.savev(path, "png", [], [])

    def settle(self, start, child, seconds=WATCH_SECONDS, blank=None):
        """Seconds from `start` until the screen stopped changing (None if it
        never showed anything, or still changed at the end), and the PSS at
        PSS_AT seconds."""
        shots, pss = [], None
        while time.monotonic() - start < max(seconds, PSS_AT + 0.2):
            now = time.monotonic() - start
            if pss is None and now >= PSS_AT:
                pss = pss_mib(child.pid)
            if now < seconds:
                shots.append((now, self.capture()))
            time.sleep(0.02)
        final = shots[-1][1]
        if final == blank:
            return None, pss
        settled = shots[-1][0]
        for at, shot in reversed(shots):
            if shot != final:
                break
            settled = at
        # Still changing in the last second of the watch: not settled.
        return (settled if settled < seconds - 1.0 else None), pss


# --- the service ------------------------------------------------------------

def ask(path, request):
    """One JSON line to a socket and its one line of answer."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(path)
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(1 << 16)
            if not chunk:
                break
            data += chunk
    return json.loads(data)


class Service:
    def __init__(self, program, root):
        self.program, self.root = program, root
        os.makedirs(os.path.join(root, "etc"), exist_ok=True)
        with open(os.path.join(root, "etc/hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n")
        self.socket = os.path.join(root, "run/orvanequellin/orvanequellin.sock")
        self.child = None

    def start(self):
        env = dict(os.environ, ORVANE_QUELLIN_ROOT=self.root, NO_COLOR="1",
                   ORVANE_QUELLIN_API_URL="http://127.0.0.1:9")
        for name in ("ProgramData", "NOTIFY_SOCKET"):
            env.pop(name, None)
        self.log = open(os.path.join(self.root, "service.log"), "ab")
        self.child = subprocess.Popen([self.program, "console"], env=env, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                self.call("status.get")
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the service did not answer on " + self.socket)

    def stop(self):
        stop(self.child)
        self.log.close()

    def call(self, method, params=None):
        reply = ask(self.socket, {"id": 1, "method": method, "params": params})
        if not reply.get("ok"):
            raise SystemExit(f"{method}: {reply}")
        return reply.get("data")

    def plant(self, list_id, patterns):
        """Gives the list `patterns` domain items, written straight into the store while the service is stopped."""
        self.stop()
        db = sqlite3.connect(os.path.join(self.root, "var/lib/orvanequellin/quellin.db"))
        db.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?2) "
            "INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, created_at) "
            "SELECT printf('item%06d', i), ?1, printf('site%06d.example.com', i), 'domain', "
            "'2025-01-01T00:00:00+00:00' FROM n", (list_id, patterns))
        db.commit()
        db.close()
        self.start()


# --- starts -----------------------------------------------------------------

def session_env(home, root):
    env = dict(os.environ)
    for name in ("APPDATA", "WAYLAND_DISPLAY", "WEBKIT_DISABLE_COMPOSITING_MODE", "QUELLIN_DESKTOP_TEST_HOOK"):
        env.pop(name, None)
    runtime = os.path.join(home, "run")
    for folder in ("data", "config", "cache", "state"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    os.makedirs(runtime, 0o700, exist_ok=True)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1", GDK_BACKEND="x11", ORVANE_QUELLIN_ROOT=root)
    return env


def launch(command, env, log):
    start = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=log, stderr=log)
    return start, child


def timed_start(screen, command, env, log, blank, shot=None):
    start, child = launch(command, env, log)
    try:
        settled = screen.settle(start, child, blank=blank)
        if shot:
            screen.save(shot)
        return settled
    finally:
        stop(child)


# The settled page as a static document: its markup and its stylesheet, no
# script, so the anchor paints the same thing without the program's work.
COPY_PAGE = """
const copy = document.documentElement.cloneNode(true);
const css = [];
for (const link of document.querySelectorAll('link[rel=stylesheet]')) css.push(await (await fetch(link.href)).text());
copy.querySelectorAll('script, link').forEach((e) => e.remove());
const style = document.createElement('style');
style.textContent = css.join('\\n');
copy.querySelector('head').append(style);
return '<!doctype html>' + copy.outerHTML;
"""


def copy_settled_page(program, home, root, log, out):
    with open(out, "w") as f:
        f.write(with_hook(program, home, root, log, COPY_PAGE, wait=5))


# Presses "Got it" on the what's-new notes, as a user does once per version.
DISMISS_NOTES = """
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Got it');
if (button) button.click();
return button !== undefined;
"""


def with_hook(program, home, root, log, script, wait=2):
    """Starts the program with its test hook over `home`, waits for Home and
    `wait` seconds more, and gives what `script` returns in the page."""
    env = session_env(home, root)
    hook = os.path.join(home, "hook.sock")
    env["QUELLIN_DESKTOP_TEST_HOOK"] = hook
    start, child = launch([program], env, log)
    try:
        while time.monotonic() - start < 60:
            time.sleep(0.2)
            if not os.path.exists(hook):
                continue
            try:
                shown = ask(hook, {"eval": "return document.body.innerText"})
            except OSError:
                continue
            if child.poll() is not None:
                break
            if shown.get("ok") and "Home" in shown.get("value", ""):
                time.sleep(wait)
                answer = ask(hook, {"eval": script})
                if not answer.get("ok"):
                    raise SystemExit(f"the page refused the script: {answer}")
                # Local storage reaches the disk a moment later.
                time.sleep(2)
                return answer.get("value")
        raise SystemExit(f"{program} did not show Home with its test hook")
    finally:
        stop(child)


def cpu_with_and_without_session(program, env, log, screen, blank, service, work_list, seconds):
    """CPU seconds of the program's tree over `seconds`, first with no session, then with one."""
    start, child = launch([program], env, log)
    try:
        screen.settle(start, child, blank=blank)
        idle = cpu_seconds_over(child.pid, seconds)
        session = service.call("session.start", {"minutes": 60, "blocklist_ids": [work_list], "strict": False})
        time.sleep(3)
        running = cpu_seconds_over(child.pid, seconds)
        service.call("session.stop", {"session_id": session["session"]["id"]})
    finally:
        stop(child)
    return idle, running


def anchor_cpu(anchor, page, env, log, seconds):
    """CPU seconds of the anchor's tree over `seconds` showing `page`, after it settled."""
    start, child = launch([anchor, "file://" + page], env, log)
    try:
        time.sleep(8)
        return cpu_seconds_over(child.pid, seconds)
    finally:
        stop(child)


# The bare copy without its dialog, its heading still, or changing once a
# second: what one changed text a second costs a bare window.
STILL_TEXT = "<script>document.querySelector('.fixed.inset-0')?.remove();</script></body>"
TICKING_TEXT = ("<script>document.querySelector('.fixed.inset-0')?.remove(); let n = 0;"
                "const h = document.querySelector('h2');"
                "setInterval(() => { h.textContent = 'Free for ' + (++n) + ' s'; }, 1000);</script></body>")


def ratio_line(name, figure, floor, goal, unit):
    if figure is None or floor is None or floor == 0:
        print(f"{name:<44} {fmt(figure, unit):>10}  floor {fmt(floor, unit):>10}  ratio   n/a  (goal <= {goal}x)  NOT MEASURED")
        return
    ratio = figure / floor
    verdict = "holds" if ratio <= goal else "FAILS"
    print(f"{name:<44} {fmt(figure, unit):>10}  floor {fmt(floor, unit):>10}  ratio {ratio:5.2f}x (goal <= {goal}x)  {verdict}")


def fmt(value, unit):
    return "n/a" if value is None else f"{value:.2f} {unit}"


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(TREE, "build/ci"))
    parser.add_argument("--program")
    parser.add_argument("--hook-program")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=60)
    parser.add_argument("--long-minutes", type=float, default=10)
    parser.add_argument("--patterns", type=int, default=100000)
    parser.add_argument("--shots")
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}", "dbus-run-session", "--",
                               sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    program = os.path.abspath(args.program or os.path.join(args.build, "quellin-desktop/shell/quellin_desktop"))
    hook_program = args.hook_program
    if hook_program is None:
        test_build = os.path.join(args.build, "quellin-desktop/shell/quellin_desktop_with_test_hook")
        hook_program = test_build if os.path.exists(test_build) else program
    service_program = os.path.join(args.build, "quellin-service/quellin_service")

    work = tempfile.mkdtemp(prefix="quellin-startup-")
    root = os.path.join(work, "root")
    log = open(os.path.join(work, "programs.log"), "ab")
    service = Service(service_program, root)
    try:
        service.start()
        service.call("account.set_session", {"user_ulid": "01JBENCH000000000000000000", "email": "bench@example.com",
                                             "access_token": "a", "refresh_token": "r"})
        work_list = service.call("blocklist.create", {"name": "Work", "color": None, "icon": None})["blocklist"]["id"]
        for pattern in ("news.example.com", "video.example.com", "social.example.com"):
            service.call("item.add", {"blocklist_id": work_list, "pattern": pattern, "note": None})

        screen = Screen()
        blank = screen.capture()
        copy = os.path.join(work, "copy.html")
        copy_settled_page(hook_program, os.path.join(work, "copy"), root, log, copy)
        bare = os.path.join(work, "anchor.html")
        with open(copy) as f, open(bare, "w") as out:
            out.write(f.read().replace("</head>", "<style>* { backdrop-filter: none !important; "
                                                  "-webkit-backdrop-filter: none !important; }</style></head>", 1))

        anchor = build_anchor(work)
        kinds = (("program", [program]), ("anchor", [anchor, "file://" + bare]), ("page copy", [anchor, "file://" + copy]))
        figures = {}
        for run in range(args.runs):
            # The three take turns, so all see the same load.
            for name, command in kinds:
                home = os.path.join(work, f"{name.replace(' ', '-')}-{run}")
                env = session_env(home, root)
                shot = (lambda kind: os.path.join(args.shots, f"{name.replace(' ', '-')}-{run + 1}-{kind}.png")
                        if args.shots else None)
                fresh, pss = timed_start(screen, command, env, log, blank, shot("fresh"))
                second, second_pss = timed_start(screen, command, env, log, blank, shot("second"))
                figures.setdefault((name, "fresh"), []).append(fresh)
                figures.setdefault((name, "second"), []).append(second)
                figures.setdefault((name, "pss"), []).extend([pss, second_pss])
                print(f"run {run + 1} {name:<9}: fresh {fmt(fresh, 's')}, second {fmt(second, 's')}, "
                      f"PSS at {PSS_AT:.0f} s {fmt(pss, 'MiB')} / {fmt(second_pss, 'MiB')}", flush=True)

        print()
        print(f"medians over {args.runs} runs; exec until the settled page; PSS of the whole process tree")
        for what, label, goal, unit in (("fresh", "start, fresh profile", GOAL_START, "s"),
                                        ("second", "start, second start", GOAL_START, "s"),
                                        ("pss", f"PSS {PSS_AT:.0f} s after start", GOAL_PSS, "MiB")):
            program_figure = median(figures[("program", what)])
            ratio_line(label, program_figure, median(figures[("anchor", what)]), goal, unit)
            ratio_line("  (against the page copy with its blur)", program_figure,
                       median(figures[("page copy", what)]), goal, unit)

        # CPU: the same window, first with no session, then with one; as a
        # user lives with it (the what's-new notes dismissed once), and with
        # the notes still open over it (a first start left alone).
        per_minute = 60 / args.cpu_seconds
        lived = os.path.join(work, "program-0")
        if not with_hook(hook_program, lived, root, log, DISMISS_NOTES):
            raise SystemExit("the what's-new notes did not show on the first start")
        env = session_env(lived, root)
        # One window of each swings by a few tenths of a second per minute
        # from one run to the next: the two take turns for as many runs as
        # the starts, and the medians are reported.
        cpu = {"notes dismissed": ([], []), "notes open": ([], [])}
        for run in range(args.runs):
            for name, run_env in (("notes dismissed", env),
                                  ("notes open", session_env(os.path.join(work, f"program-notes-{run}"), root))):
                idle, running = cpu_with_and_without_session(program, run_env, log, screen, blank, service,
                                                             work_list, args.cpu_seconds)
                cpu[name][0].append(idle * per_minute)
                cpu[name][1].append(running * per_minute)
                print(f"run {run + 1} CPU per minute, {name:<15}: "
                      f"no session {fmt(idle * per_minute, 's')}, session {fmt(running * per_minute, 's')}, "
                      f"ratio {running / idle:.2f}x", flush=True)
        print()
        print(f"CPU: medians over {args.runs} runs")
        idle, running = median(cpu["notes dismissed"][0]), median(cpu["notes dismissed"][1])
        ratio_line("CPU per minute, session running", running, idle, GOAL_CPU, "s")
        # The least a session adds: its countdown changes once a second, and
        # a bare window pays this much for one changed text a second.
        still_page, ticking_page = os.path.join(work, "still.html"), os.path.join(work, "ticking.html")
        with open(bare) as f:
            page = f.read()
        for path, script in ((still_page, STILL_TEXT), (ticking_page, TICKING_TEXT)):
            with open(path, "w") as out:
                out.write(page.replace("</body>", script, 1))
        anchor_env = session_env(os.path.join(work, "anchor-cpu"), root)
        still = anchor_cpu(anchor, still_page, anchor_env, log, args.cpu_seconds)
        ticking = anchor_cpu(anchor, ticking_page, anchor_env, log, args.cpu_seconds)
        print(f"{'  what the session adds':<44} {fmt(running - idle, 's'):>10}  "
              f"a bare window's text changing once a second adds {fmt((ticking - still) * per_minute, 's')} "
              f"(over {fmt(still * per_minute, 's')} still)")
        ratio_line("  the same with the what's-new notes open", median(cpu["notes open"][1]), median(cpu["notes open"][0]),
                   GOAL_CPU, "s")

        if args.long_minutes > 0:
            service.plant(work_list, args.patterns)
            start, child = launch([program], env, log)
            try:
                time.sleep(max(0, 60 - (time.monotonic() - start)))
                at_one = pss_mib(child.pid)
                # What the polls of a big store cost, beside the small store's window above.
                window = max(1.0, min(args.cpu_seconds, args.long_minutes * 60 - 61))
                polls = cpu_seconds_over(child.pid, window) * 60 / window
                time.sleep(max(0, args.long_minutes * 60 - (time.monotonic() - start)))
                at_end = pss_mib(child.pid)
            finally:
                stop(child)
            print(f"{'CPU per minute, ' + str(args.patterns) + ' patterns, no session':<44} "
                  f"{fmt(polls, 's'):>10}  small store {fmt(idle * per_minute, 's'):>10}  (no goal)")
            ratio_line(f"PSS after {args.long_minutes:g} min, {args.patterns} patterns", at_end, at_one,
                       GOAL_LONG_PSS, "MiB")
    finally:
        if service.child is not None:
            service.stop()
        log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
