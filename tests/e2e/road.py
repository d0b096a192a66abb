#!/usr/bin/python3
"""The whole road, as a user drives it: the real quorvane binary against quorvane-fakeservice on
a real desktop stack (Xvfb, a tray host, a notification server, gnome-keyring, a private D-Bus
session). Controls are found through the accessibility tree and driven with the X pointer and
keyboard, as a person would. Every wait is on something observable (a log line, the tree, the
stand-in's request log), bounded by a deadline; a failure names its step and leaves a
screenshot.

  road.py --build BUILD --port PORT --shots DIR

BUILD is a build folder whose quorvane was configured for http://127.0.0.1:PORT (scripts/test
makes one); DIR receives one PNG per step.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

KEYRING_PASSWORD = "quorvane-road"
ADDRESS = "road@example.com"
# The credential-store service the road's build is configured with (scripts/test).
KEYRING_SERVICE = "app.quorvane.credentials.road"


DUNST_CONFIG = """[global]
    monitor = 0
    follow = none
    width = 380
    height = 160
    origin = top-left
    offset = 16x16
    notification_limit = 0
    padding = 12
    horizontal_padding = 14
    frame_width = 1
    font = Inter 11
    format = "<b>%s</b>\\n%b"
    icon_position = left
    max_icon_size = 56
    mouse_left_click = do_action, close_current
    mouse_right_click = close_current
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
"""
# Where dunst draws the first notification (origin top-left, offset 16x16, 380 wide).
NOTIFICATION_AT = (16 + 190, 16 + 30)


# The role under which AT-SPI shows Qt's static text.
STATIC_TEXT = "label"


class StepFailed(Exception):
    pass


def inner_environment(args):
    """Re-runs this script inside its own D-Bus session with an unlocked keyring and fresh XDG
    folders, so that nothing it does meets another test or the developer's desktop."""
    if os.environ.get("QUORVANE_ROAD_INNER"):
        return
    scratch = tempfile.mkdtemp(prefix="quorvane-road.")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "QT_"))}
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for sub in ("home", "config", "data", "state", "cache", "runtime"):
        os.makedirs(os.path.join(scratch, sub), mode=0o700)
    env.update(
        HOME=os.path.join(scratch, "home"),
        XDG_CONFIG_HOME=os.path.join(scratch, "config"),
        XDG_DATA_HOME=os.path.join(scratch, "data"),
        XDG_STATE_HOME=os.path.join(scratch, "state"),
        XDG_CACHE_HOME=os.path.join(scratch, "cache"),
        XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"),
        QUORVANE_ROAD_INNER="1",
        QUORVANE_ROAD_SCRATCH=scratch,
    )
    script = (
        'printf %s "$0" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;'
        ' exec "$@"'
    )
    command = ["dbus-run-session", "--", "bash", "-c", script, KEYRING_PASSWORD,
               sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    code = subprocess.call(command, env=env, stdin=subprocess.DEVNULL)
    shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(code)


class Output:
    """Collects a child's output lines as they come, for waits and for the failure report."""

    def __init__(self, process, name):
        self.lines = []
        self.name = name
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(process.stdout,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def mark(self):
        with self.lock:
            return len(self.lines)

    def find(self, pattern, since=0):
        regex = re.compile(pattern)
        for line in self.snapshot()[since:]:
            match = regex.search(line)
            if match:
                return match
        return None


class Road:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.port = args.port
        self.shots = os.path.abspath(args.shots)
        os.makedirs(self.shots, exist_ok=True)
        for old in os.listdir(self.shots):
            if old.endswith(".png"):
                os.remove(os.path.join(self.shots, old))
        self.children = []
        self.outputs = []
        self.app = None
        self.app_out = None
        self.service_out = None
        self.notifications_out = None
        self.step_number = 0
        self.step_title = ""

    # --- processes -------------------------------------------------------------------------

    def spawn(self, command, env=None, name="", stdin=subprocess.DEVNULL):
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=stdin, env=env or os.environ.copy(),
                                   start_new_session=True)
        self.children.append(process)
        out = Output(process, name)
        self.outputs.append(out)
        return process, out

    def stop(self, process, timeout=5):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def stop_all(self):
        for process in reversed(self.children):
            self.stop(process)

    def start_desktop(self):
        number = self.start_x_server()
        os.environ["DISPLAY"] = f":{number}"
        # A tray host along the top edge, as a panel would have it.
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                    "--width", "120", "--heighttype", "pixel", "--height", "28",
                    "--transparent", "false", "--tint", "0xdddddd", "--expand", "false"],
                   name="trayer")
        self.wait(lambda: self.window_ids("trayer"), 10, "the tray host to appear")
        # A real notification server that draws on this display, top left (the popover opens
        # top right); a left click runs a notification's default action.
        config = os.path.join(os.environ.get("QUORVANE_ROAD_SCRATCH", tempfile.gettempdir()),
                              "dunstrc")
        with open(config, "w") as file:
            file.write(DUNST_CONFIG)
        _, self.notifications_out = self.spawn(["dunst", "-config", config], name="dunst")
        self.wait(self.notification_server_up, 10, "the notification server")

    def start_service(self):
        exe = os.path.join(self.build, "tests", "fakeservice", "quorvane-fakeservice")
        self.service, self.service_out = self.spawn(
            [exe, "--port", str(self.port), "--print-requests", "--scripted"], name="service",
            stdin=subprocess.PIPE)
        self.wait(lambda: self.service_out.find(r"listening on"), 10,
                  "quorvane-fakeservice to listen")

    def start_app(self):
        exe = os.path.join(self.build, "src", "app", "quorvane")
        env = os.environ.copy()
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_QUICK_BACKEND="software", QT_ACCESSIBILITY="1")
        self.app, self.app_out = self.spawn([exe], env=env, name="app")
        self.wait(lambda: self.app_out.find(r"\[MENUBAR\] Popover configured"), 20,
                  "the app to start")

    def script(self, command, answer):
        """A command to the stand-in service, waited for until it says it has taken effect."""
        mark = self.service_out.mark()
        self.service.stdin.write(command.encode() + b"\n")
        self.service.stdin.flush()
        self.wait(lambda: self.service_out.find(re.escape(answer), mark), 10,
                  f'the stand-in service to take "{command}"')

    def announce_job(self):
        """The stand-in service finds a new job and pushes it over the socket."""
        mark = self.service_out.mark()
        self.service.stdin.write(b"announce\n")
        self.service.stdin.flush()
        match = self.wait(lambda: self.service_out.find(r"\[feed\] new job (\d+): (.*)", mark),
                          10, "the stand-in service to announce a job")
        return match.group(1), match.group(2)

    # --- waiting ---------------------------------------------------------------------------

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = predicate()
            except Exception:  # the tree or a window may be changing under us
                value = None
            if value:
                return value
            if self.app is not None and self.app.poll() is not None:
                raise StepFailed(f"the app exited (status {self.app.returncode}) while waiting"
                                 f" for {what}")
            if time.monotonic() > deadline:
                raise StepFailed(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.1)

    def start_x_server(self):
        """An Xvfb of our own: it takes a free display itself (other tests run theirs) and says
        which once it accepts clients. -noreset: without it the server resets whenever its last
        client leaves, and a client that connects meanwhile is refused."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-noreset", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(write_end)
        self.children.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise StepFailed("Xvfb did not start")
        return int(number)

    def notification_server_up(self):
        owner = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.Notifications"],
                               capture_output=True, text=True).stdout
        return "boolean true" in owner

    # --- the X display ---------------------------------------------------------------------

    def window_ids(self, wm_class):
        result = subprocess.run(["xdotool", "search", "--class", wm_class],
                                capture_output=True, text=True)
        return [w for w in result.stdout.split() if w]

    def tray_icon_center(self):
        """The tray icon: the app's small window inside the tray host."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                              text=True).stdout
        for line in tree.splitlines():
            if '"quorvane"' not in line.lower():
                continue
            match = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            if not match:
                continue
            w, h, x, y = (int(v) for v in match.groups())
            if 8 <= w <= 64 and 8 <= h <= 64 and y < 40:
                return x + w // 2, y + h // 2
        return None

    def click_at(self, x, y, button=1):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)],
                       check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], check=True)

    def screenshot(self, name):
        path = os.path.join(self.shots, f"{self.step_number:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], capture_output=True)
        return path

    # --- the accessibility tree ------------------------------------------------------------

    def app_root(self):
        import pyatspi

        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name == "Quorvane":
                return child
        return None

    def elements(self, root=None):
        import pyatspi

        root = root or self.app_root()
        if root is None:
            return
        stack = [root]
        while stack:
            node = stack.pop()
            try:
                states = node.getState()
                if node is not root and not states.contains(pyatspi.STATE_SHOWING):
                    continue
                yield node
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount - 1, -1, -1))
            except Exception:
                continue

    def find(self, name, role=None, exact=True, within=None):
        for node in self.elements(within):
            try:
                label = node.name or ""
                hit = label == name if exact else name.lower() in label.lower()
                if hit and (role is None or node.getRoleName() == role):
                    return node
            except Exception:
                continue
        return None

    def center_of(self, node):
        import pyatspi

        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise StepFailed(f'"{node.name}" has no area on screen')
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def press(self, name, role=None, timeout=10, exact=True):
        node = self.wait(lambda: self.find(name, role, exact), timeout, f'"{name}" on screen')
        self.click_at(*self.center_of(node))
        return node

    def popover_shown(self):
        root = self.app_root()
        if root is None:
            return False
        return any(n.getRoleName() == "frame" for n in self.elements(root) if n is not root)

    # --- the road --------------------------------------------------------------------------

    def step(self, title, action):
        self.step_number += 1
        self.step_title = title
        print(f"STEP {self.step_number}: {title}", flush=True)
        started = time.monotonic()
        action()
        path = self.screenshot(re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-")[:40])
        print(f"  ok in {time.monotonic() - started:.1f} s ({os.path.basename(path)})",
              flush=True)

    def first_launch(self):
        self.start_app()
        # The first launch opens the popover by itself; a click on the icon closes it (there is
        # no window manager here to take the focus away), and the next one opens it again.
        self.wait(self.popover_shown, 10, "the first-launch popover")
        center = self.wait(self.tray_icon_center, 15, "the tray icon")
        self.click_at(*center)
        self.wait(lambda: not self.popover_shown(), 5, "the popover to close")
        self.open_from_tray(center)
        self.wait(lambda: self.find("CONTINUE WITH EMAIL"), 10, "the sign-in screen")

    def open_from_tray(self, center):
        # A click just after the popover lost the focus counts as the same dismissal, so the
        # click is repeated until the popover shows.
        for _ in range(5):
            self.click_at(*center)
            try:
                self.wait(self.popover_shown, 2, "the popover after a click on the tray icon")
                return
            except StepFailed:
                continue
        raise StepFailed("the popover did not open from the tray icon")

    def requests_since(self, mark, pattern):
        return [m for m in (re.search(pattern, line)
                            for line in self.service_out.snapshot()[mark:]) if m]

    def press_in(self, node, name, timeout=10, exact=True):
        target = self.wait(lambda: self.find(name, exact=exact, within=node), timeout,
                           f'"{name}" in "{node.name}"')
        self.click_at(*self.center_of(target))
        return target

    def card(self, name):
        return self.find(name, role="list item")

    def scroll_feed(self, clicks=8, up=False):
        feed = self.wait(lambda: self.find("Job matches", role="list"), 10, "the job list")
        x, y = self.center_of(feed)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(clicks),
                        "--delay", "15", "4" if up else "5"], check=True)

    def answer_survey(self):
        # The stand-in asks every new account its one question; once answered, it is not asked
        # again.
        self.wait(lambda: self.find("Quick question", role="dialog"), 15, "the survey card")
        self.press("Not yet")
        mark = self.service_out.mark()
        self.press("Submit")
        self.wait(lambda: self.requests_since(mark, r"POST /api/survey/submit"), 10,
                  "the survey answer to reach the service")
        self.wait(lambda: not self.find("Quick question", role="dialog"), 10,
                  "the survey card to go")

    def sign_in(self, first=True):
        self.press("Email address")
        self.type_text(ADDRESS)
        mark = self.service_out.mark()
        self.press("CONTINUE WITH EMAIL")
        code = self.wait(lambda: self.service_out.find(r"\[mail\] sign-in code for "
                                                       + re.escape(ADDRESS) + r".*: (\d+)", mark),
                         15, "the sign-in code in the stand-in's output").group(1)
        self.press("Verification code")
        self.type_text(code)
        self.press("VERIFY CODE")
        self.wait(self.signed_in_screen, 20, "the signed-in screen")
        self.wait(lambda: "refreshToken" in self.keyring_accounts(), 10,
                  "the tokens in the keyring")
        if not first:
            return
        self.answer_survey()
        # The first tab is auto-apply's, with its counts per stage.
        self.wait(lambda: self.find("Applied, ", exact=False), 15,
                  "the auto-apply tab's counts")

    def keyring_accounts(self, accounts=("idToken", "accessToken", "refreshToken",
                                          "apnsDeviceToken")):
        """Which of these accounts our credential-store service holds in the Secret Service (the
        values are read but never shown)."""
        held = set()
        for account in accounts:
            lookup = subprocess.run(["secret-tool", "lookup", "server", KEYRING_SERVICE,
                                     "user", account], capture_output=True)
            if lookup.returncode == 0 and lookup.stdout:
                held.add(account)
        return held

    def signed_in_screen(self):
        return self.find("Settings")

    def feed_pages(self):
        mark = self.service_out.mark()
        self.press("Notifications", role="page tab")
        self.wait(lambda: self.find("Job matches", role="list"), 10, "the job list")
        self.wait(lambda: self.requests_since(mark, r"GET /logos/"), 15, "the cards' logos")
        pages = len(self.requests_since(mark, r"GET /api/jobs/feed$"))
        # Scroll down until the list asks for its next page.
        deadline = time.monotonic() + 40
        while True:
            self.scroll_feed()
            try:
                self.wait(lambda: len(self.requests_since(mark, r"GET /api/jobs/feed$")) > pages,
                          1.5, "the next page")
                return
            except StepFailed:
                if time.monotonic() > deadline:
                    raise StepFailed("scrolling to the end did not load the next page")

    def pushed_job(self):
        mark = self.service_out.mark()
        job_id, title = self.announce_job()
        self.pushed_title = title
        self.wait(lambda: self.requests_since(mark, r"GET /logos/"), 15,
                  "the notification's logo download")
        self.wait(lambda: self.notification_count() > 0, 15, "the desktop notification")
        # The feed refreshes on the push; scroll back up to its top.
        deadline = time.monotonic() + 40
        while not self.find(title + ", ", role="list item", exact=False):
            if time.monotonic() > deadline:
                raise StepFailed(f'the pushed job "{title}" did not appear in the feed')
            self.scroll_feed(clicks=30, up=True)
        # Its card is in the tree a little before the list has come back to its top: scroll on
        # until nothing is above it (at the top, more scrolling changes nothing).
        while True:
            first = self.wait(lambda: self.first_card(), 5, "the first card")
            if (first.name or "").startswith(title + ", "):
                break
            if time.monotonic() > deadline:
                raise StepFailed(f'the pushed job is not at the top (the top is "{first.name}")')
            self.scroll_feed(clicks=30, up=True)

    def first_card(self):
        """The topmost card on screen (the tree's order is not the list's)."""
        import pyatspi

        cards = []
        for node in self.elements():
            if node.getRoleName() == "list item":
                extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if extents.height > 0:
                    cards.append((extents.y, node))
        return min(cards, key=lambda c: c[0])[1] if cards else None

    def notification_count(self):
        counted = subprocess.run(["dunstctl", "count", "displayed"], capture_output=True,
                                 text=True).stdout.strip()
        return int(counted) if counted.isdigit() else 0

    def click_notification(self):
        # Close the popover first, so that the click is seen to open it.
        center = self.wait(self.tray_icon_center, 10, "the tray icon")
        self.click_at(*center)
        self.wait(lambda: not self.popover_shown(), 5, "the popover to close")
        mark = self.service_out.mark()
        self.click_at(*NOTIFICATION_AT)
        self.wait(self.popover_shown, 10, "the popover after the click on the notification")
        # The popover opens on its first tab, as at every appearance; the job is on the feed's.
        self.press("Notifications", role="page tab")
        self.wait(lambda: self.find(self.pushed_title + ", ", role="list item", exact=False), 10,
                  "the pushed job on the feed")
        self.wait(lambda: self.service_out.find(r"\[capture\] Job Opened", mark), 10,
                  '"Job Opened" at the analytics service')
        self.wait(lambda: self.requests_since(mark, r"POST /api/notifications/\d+/read"), 10,
                  "the notification marked read at the service")
        self.wait(lambda: self.notification_count() == 0, 10, "the notification to close")

    def apply_with_resume(self):
        card = self.first_card_with("Apply for me", exact=False)
        if card is None:
            raise StepFailed("no card on screen offers to apply")
        name = card.name
        mark = self.service_out.mark()
        self.press_in(card, "Apply for me", exact=False)
        item = self.wait(lambda: self.find_role("menu item"), 5, "the resume menu")
        self.click_at(*self.center_of(item))
        self.wait(lambda: self.requests_since(mark, r"POST /api/apply/\d+$"), 10,
                  "the apply request")
        self.wait(lambda: self.find_in_card(name, "..."), 20, "a progress text on the card")
        self.wait(lambda: self.find_in_card(name, "Applied", exact=True), 60,
                  "the applied pill")

    def first_card_with(self, control, exact=True):
        for node in self.elements():
            if node.getRoleName() == "list item" and \
                    self.find(control, exact=exact, within=node):
                return node
        return None

    def find_role(self, role):
        for node in self.elements():
            if node.getRoleName() == role:
                return node
        return None

    def find_in_card(self, card_name, text, exact=False):
        card = self.card(card_name)
        return card is not None and self.find(text, exact=exact, within=card)

    def downvote_and_feedback(self):
        card = self.first_card_with("Not interested")
        if card is None:
            raise StepFailed("no card on screen can be marked not interested")
        mark = self.service_out.mark()
        self.press_in(card, "Not interested")
        self.wait(lambda: self.requests_since(mark, r"POST /api/jobs/\d+/not-interested"), 10,
                  "the not-interested request")
        self.screenshot("feedback-glow")
        self.press("Feedback to the team")
        self.type_text("The road says hello.")
        self.press("Send feedback")
        self.wait(lambda: self.requests_since(mark, r"POST /api/feedback/report"), 10,
                  "the feedback at the service")

    def pause_and_resume(self):
        self.press("Tovrak", role="page tab", exact=False)
        mark = self.service_out.mark()
        self.press("Turn Tovrak on")
        self.wait(lambda: self.find("Pause Tovrak"), 10, "the switch to show Pause")
        self.press("Pause Tovrak")
        self.wait(lambda: self.find("Turn Tovrak on"), 10, "the switch to show Turn on")
        toggles = self.requests_since(mark, r"POST /api/apply/autonomous/toggle")
        if len(toggles) != 2:
            raise StepFailed(f"{len(toggles)} toggle requests reached the service, not 2")

    def quit_and_restore(self):
        # The feed is in trouble as the app comes back, so that nothing of it is held.
        self.script("fail-feed", "[script] feed failing")
        self.press("Settings")
        self.press("Quit Quorvane", timeout=5)
        self.wait(lambda: self.app.poll() is not None, 10, "the app to quit")
        if self.app.returncode != 0:
            raise StepFailed(f"the app quit with status {self.app.returncode}")
        mark = self.service_out.mark()
        self.start_app()
        center = self.wait(self.tray_icon_center, 15, "the tray icon after the restart")
        if not self.popover_shown():
            self.open_from_tray(center)
        self.wait(self.signed_in_screen, 20, "the restored signed-in screen")
        if self.service_out.find(r"\[mail\]", mark):
            raise StepFailed("the restart asked for a new sign-in code")
        self.press("Notifications", role="page tab")
        # A screen reader announces the failure: it is an alert in the tree.
        self.wait(lambda: self.find("Failed to load jobs", role="alert"), 20,
                  'the alert "Failed to load jobs"')
        self.screenshot("feed-error")
        self.script("restore-feed", "[script] feed restored")
        self.press("Retry")
        self.wait(self.first_card, 15, "the feed after the restart")

    def log_out(self):
        mark = self.app_out.mark()
        self.press("Settings")
        self.press("Log Out", timeout=5)
        self.wait(lambda: self.find("CONTINUE WITH EMAIL"), 15, "the sign-in screen after Log Out")
        self.wait(lambda: self.app_out.find(r"\[WS\].*(isconnect|losed)", mark), 10,
                  "the socket to close")
        left = self.keyring_accounts()
        if left:
            raise StepFailed(f"tokens are still in the keyring after Log Out: {sorted(left)}")

    def forced_sign_out(self):
        self.sign_in(first=False)
        # The service ends the session (signed out everywhere): the next request is refused and
        # so is the refresh; the sign-in screen says why, as text a screen reader reads.
        self.script("end-sessions", "[script] sessions ended")
        # The popover checks the session each time it opens.
        center = self.wait(self.tray_icon_center, 10, "the tray icon")
        self.click_at(*center)
        self.wait(lambda: not self.popover_shown(), 5, "the popover to close")
        self.open_from_tray(center)
        notice = "You were signed out. Sign in again to pick up where you left off."
        self.wait(lambda: self.find(notice, role=STATIC_TEXT), 20,
                  f'the notice "{notice}"')
        self.wait(lambda: self.find("CONTINUE WITH EMAIL"), 5, "the sign-in screen")
        self.wait(lambda: not self.keyring_accounts(), 10, "the keyring to be emptied")

    def run(self):
        try:
            self.step("desktop and stand-in service start", self.start_all)
            self.step("first launch: tray icon, click opens the sign-in screen",
                      self.first_launch)
            self.step("e-mail sign-in typed into the popover", self.sign_in)
            self.step("the feed: first page with logos, scrolling loads the next",
                      self.feed_pages)
            self.step("a pushed job: desktop notification and the top of the feed",
                      self.pushed_job)
            self.step("clicking the notification opens the feed and marks it read",
                      self.click_notification)
            self.step("apply with a resume: progress, then the applied pill",
                      self.apply_with_resume)
            self.step("downvote, the feedback box glows, feedback sent",
                      self.downvote_and_feedback)
            self.step("auto-apply turned on and paused again", self.pause_and_resume)
            self.step("quit and start again: the session is restored, a failed feed says so",
                      self.quit_and_restore)
            self.step("log out: keyring emptied, socket closed, sign-in screen", self.log_out)
            self.step("signed in again, the service ends the session: the sign-in screen says so",
                      self.forced_sign_out)
        except StepFailed as failure:
            self.report(str(failure))
            return 1
        except Exception as failure:  # a fault of the driver itself still names its step
            self.report(f"{type(failure).__name__}: {failure}")
            return 1
        finally:
            self.stop_all()
            if os.environ.get("QUORVANE_ROAD_VERBOSE"):
                for out in self.outputs:
                    for line in out.snapshot():
                        print(f"  [{out.name}] {line}", flush=True)
        print(f"road: {self.step_number} passed, 0 failed", flush=True)
        return 0

    def start_all(self):
        self.start_desktop()
        self.start_service()

    def tree_lines(self):
        lines = []
        try:
            for node in self.elements():
                name = (node.name or "").replace("\n", " ")[:60]
                if name:
                    lines.append(f"{node.getRoleName()} \"{name}\"")
        except Exception as error:
            lines.append(f"(the accessibility tree could not be read: {error})")
        return lines

    def report(self, reason):
        shot = self.screenshot("FAILED")
        print(f"STEP {self.step_number} FAILED ({self.step_title}): {reason}", flush=True)
        print(f"  screenshot: {shot}", flush=True)
        print("  --- what the popover shows (accessibility tree) ---", flush=True)
        for line in self.tree_lines()[:80]:
            print("  " + line, flush=True)
        for out in self.outputs:
            if out.snapshot():
                print(f"  --- last lines of {out.name} ---", flush=True)
                for line in out.snapshot()[-25:]:
                    print("  " + line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()
    inner_environment(args)
    sys.exit(Road(args).run())


if __name__ == "__main__":
    main()
