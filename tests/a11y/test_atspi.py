#!/usr/bin/env python3
"""What a screen reader reads, and the keyboard alone, on the real program against the stand-in.

Run inside a private D-Bus session (dbus-run-session) on an X display: starts the accessibility
bus, the stand-in service with an account of its own and the program; walks the accessible tree
of the login window, the main window and every dialog on the way and fails on a focusable control
without a name or a role; and goes the keyboard road with `xdotool key` alone: log in, write a
text, add a recipient by hand, send, accept.

usage: test_atspi.py <build/bin>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

Atspi = None  # imported once the accessibility bus is up: the library asks for it only once

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
ACCOUNT, PASSWORD, SENDER = "kbuser", "pw-12345", "01023456789"
RECIPIENT = "01011112222"
failures = []
processes = []


def fail(text):
    print("FAIL: " + text, flush=True)
    failures.append(text)


def note(text):
    print(text, flush=True)


def wait_for(predicate, timeout=30.0, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = predicate()
        except Exception:  # the tree changes while it is read
            value = None
        if value:
            return value
        time.sleep(step)
    return None


def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    processes.append(p)
    return p


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)
    time.sleep(0.25)


main_window = None  # the X window of the main window, once it is there


def give_focus(title, dialog=True):
    """What a window manager does when a window appears or another closes: the X input focus goes to
    it. The display of the test has no window manager; nothing is typed or clicked here. Notices
    share the main window's title: a dialog is any such window but the main one."""
    global main_window
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid), "--name",
                            "^%s$" % title], capture_output=True, text=True).stdout.split()
    if title == "Plumora":
        if main_window is None and found:
            main_window = found[0]
        others = [w for w in found if w != main_window]
        found = others if dialog and others else [main_window] if main_window else []
    if found:
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], capture_output=True)
        time.sleep(0.3)


def type_keys(text):
    names = {"-": "minus", " ": "space", ".": "period"}
    key(*[names.get(c, c) for c in text])


# ---- the accessible tree ---------------------------------------------------------------------------

def app():
    desktop = Atspi.get_desktop(0)
    # Read afresh: a list cached before the program registered may never learn of it.
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and a.get_process_id() == program.pid:
            return a
    return None


def windows():
    a = app()
    if a is None:
        return []
    out = []
    for i in range(a.get_child_count()):
        w = a.get_child_at_index(i)
        if w is not None and w.get_state_set().contains(Atspi.StateType.SHOWING):
            out.append(w)
    return out


def window_named(name):
    for w in windows():
        if w.get_name() == name:
            return w
    return None


def walk(node, seen, path=""):
    """Every focusable, showing control below node without a name or role."""
    missing = []
    try:
        role = node.get_role()
        name = node.get_name() or ""
        states = node.get_state_set()
    except Exception:
        return missing
    here = path + "/" + (name or node.get_role_name())
    if states.contains(Atspi.StateType.FOCUSABLE) and states.contains(Atspi.StateType.SHOWING):
        seen.append(name)
        if not name.strip() or role in (Atspi.Role.INVALID, Atspi.Role.UNKNOWN):
            box = node.get_extents(Atspi.CoordType.WINDOW)
            missing.append("%s [%s] at %d,%d %dx%d, %d children" % (here, node.get_role_name(), box.x, box.y,
                                                                  box.width, box.height, node.get_child_count()))
    # A service page is the service's own markup: its inside is not this program's to name.
    if role in (Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME):
        return missing
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            missing += walk(child, seen, here)
    return missing


def check_window(title, timeout=20):
    w = wait_for(lambda: window_named(title), timeout)
    if w is None:
        d = Atspi.get_desktop(0)
        apps = [(d.get_child_at_index(i).get_name(), d.get_child_at_index(i).get_process_id()) for i in range(d.get_child_count())]
        fresh = subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Atspi','2.0'); from gi.repository import Atspi; d=Atspi.get_desktop(0); print([d.get_child_at_index(i).get_name() for i in range(d.get_child_count())])"], capture_output=True, text=True).stdout
        fail("no window '%s' (windows: %s; apps %s; program %d; fresh %s)" % (title, [x.get_name() for x in windows()], apps, program.pid, fresh))
        return None
    give_focus(title)
    seen = []
    missing = walk(w, seen)
    note("%s: %d focusable controls, %d without a name or role" % (title, len(seen), len(missing)))
    for m in missing:
        fail("%s: unnamed focusable %s" % (title, m))
    return w


def focused_name():
    def find(node):
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                return node
            # A list's current cell says "focused" whether or not the list has the keyboard.
            if node.get_role() == Atspi.Role.TABLE:
                return None
            for i in range(node.get_child_count()):
                c = node.get_child_at_index(i)
                if c is not None:
                    r = find(c)
                    if r is not None:
                        return r
        except Exception:
            return None
        return None

    for w in windows():
        if w.get_state_set().contains(Atspi.StateType.ACTIVE):
            w.clear_cache()  # states read afresh: a cached "focused" may be one the focus has left
            f = find(w)
            return f.get_name() if f is not None else None
    return None


def tab_to(name, limit=70, back=False):
    for _ in range(limit):
        if focused_name() == name:
            return True
        key("shift+Tab" if back else "Tab")
    fail("Tab never reached '%s' (last: %r)" % (name, focused_name()))
    return False


def alert_with(text, timeout=30):
    def found():
        for w in windows():
            if w.get_role() == Atspi.Role.ALERT and text in (w.get_description() or ""):
                return w
        return None

    w = wait_for(found, timeout)
    if w is None:
        fail("no alert saying '%s' (windows: %s)" % (text, [(x.get_name(), x.get_role_name(), x.get_description()) for x in windows()]))
    return w


def dialog_round(button, title, close_key="Escape"):
    """Tab to `button`, open its dialog with Space, walk it, close it with the keyboard."""
    if not tab_to(button):
        return
    key("space")
    if check_window(title) is not None:
        key(close_key)
        if wait_for(lambda: window_named(title) is None, 10) is None:
            fail("%s did not close with %s" % (title, close_key))
        give_focus("Plumora", dialog=False)


# ---- the road ------------------------------------------------------------------------------------

def main():
    global program
    work = tempfile.mkdtemp(prefix="plumora-atspi-")
    env = dict(os.environ)
    env.update({"LOCALAPPDATA": work + "/app", "XDG_DATA_HOME": work + "/xdg", "HOME": work + "/home",
                "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_LOGGING_RULES": os.environ.get("QT_LOGGING_RULES", "")})
    os.makedirs(env["HOME"], exist_ok=True)
    try:
        # The session bus starts the accessibility bus (at-spi-bus-launcher) on the first question for it.
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.a11y.Bus.GetAddress"]
        answer = wait_for(lambda: subprocess.run(ask, capture_output=True, text=True), 20)
        address = answer.stdout.split('"')[1] if answer and answer.returncode == 0 and '"' in answer.stdout else ""
        if not address:
            fail("no accessibility bus")
            return

        def point_display_at_bus():
            # Qt and the reader take the bus named on the display before the session's: a name left
            # there by an earlier session's bus (removed or not as that bus went) would lead the
            # program to a bus nobody listens on.
            subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address], check=True)
            shown = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], capture_output=True, text=True).stdout
            return address in shown

        time.sleep(1.0)  # an earlier session's bus launcher clears the display's name as it ends
        point_display_at_bus()
        out = open(work + "/service.out", "w+")
        start([BIN + "/plumora-service", "--data", work + "/service", "--listen", "127.0.0.1:0",
               "--stop-with-parent"], stdout=out, stderr=subprocess.DEVNULL, env=env)

        def lines():
            out.seek(0)
            got = dict(l.rstrip("\n").split(": ", 1) for l in out if ": " in l)
            return got if "origin" in got and "ca" in got else None

        got = wait_for(lines, 30)
        if not got:
            fail("the stand-in service did not start")
            return
        subprocess.run([BIN + "/plumora-service", "--data", work + "/service", "admin", "add-account", "--id",
                        ACCOUNT, "--password", PASSWORD, "--sender", SENDER, "--money", "100000"],
                       check=True, stdout=subprocess.DEVNULL)
        env.update({"PLUMORA_HOME_URL": got["origin"], "PLUMORA_CA_FILE": got["ca"]})
        global Atspi
        # Qt's bridge now and then never registers with the accessibility registry (a race inside Qt
        # 5.15's start on the bus): a program that has not shown up in 15 s is started once more.
        for attempt in range(5):
            if not point_display_at_bus():
                time.sleep(1.0)
                point_display_at_bus()
            program = start([BIN + "/plumora"], env=env, stdout=open(work + "/program.log", "w"),
                            stderr=subprocess.STDOUT)
            if Atspi is None:
                # Only now: the program, not this reader, has the registry started (it asks for it
                # as it registers), and the reader's first list of programs already holds it.
                time.sleep(3)
                import gi

                gi.require_version("Atspi", "2.0")
                from gi.repository import Atspi as atspi_module

                Atspi = atspi_module
            if wait_for(lambda: window_named("Plumora 로그인"), 15):
                break
            note("the program did not register with the accessibility bus; starting it again")
            program.terminate()
            program.wait(10)

        # Login window: the id field has the keyboard from the start.
        if check_window("Plumora 로그인") is None:
            return
        if wait_for(lambda: focused_name() == "아이디", 20) is None:
            fail("the login window does not start in the id field (focus: %r)" % focused_name())
            return
        type_keys(ACCOUNT)
        key("Tab")
        type_keys(PASSWORD)
        key("Return")

        # Main window, and the dialogs its buttons open.
        if check_window("Plumora") is None:
            return
        wait_for(lambda: window_named("Plumora 로그인") is None, 20)
        dialog_round("특수문자", "Plumora 특수문자 입력")
        dialog_round("보관함", "Plumora 문자 보관함")
        dialog_round("주소록", "Plumora 주소록")
        dialog_round("엑셀붙여넣기", "Plumora 엑셀 붙여넣기")

        # Write a text.
        if not tab_to("메시지 내용"):
            return
        type_keys("hello")
        # Add a recipient by hand: the notice is read out and Enter closes it.
        if not tab_to("직접추가"):
            return
        key("space")
        if check_window("Plumora 전화번호 추가") is None:
            return
        type_keys("kim")
        key("Tab")
        type_keys(RECIPIENT)
        key("Return")
        notice = alert_with("추가 되었습니다")
        if notice is None:
            return
        give_focus("Plumora")  # the notice
        key("Return")
        if wait_for(lambda: not [w for w in windows() if w.get_role() == Atspi.Role.ALERT], 10) is None:
            fail("Enter did not close the notice")
        give_focus("Plumora", dialog=False)

        # Send from the text with Ctrl+Enter; the confirmation is read out, Enter sends.
        if not tab_to("메시지 내용", back=True):
            return
        key("ctrl+Return")
        confirm = wait_for(lambda: window_named("Plumora 발송 확인"), 20)
        if confirm is None:
            fail("Ctrl+Enter opened no confirmation")
            return
        if confirm.get_role() != Atspi.Role.ALERT or "정말 메시지를 전송하시겠습니까?" not in (confirm.get_description() or ""):
            fail("the confirmation is not read out: %s %r" % (confirm.get_role_name(), confirm.get_description()))
        check_window("Plumora 발송 확인")
        if focused_name() != "발송하기":
            fail("the confirmation does not start on 발송하기 (focus: %r)" % focused_name())
        key("Return")
        report = alert_with("건이 발송 되었습니다", 60)
        if report is not None:
            give_focus("Plumora")
            key("Return")
        jobs = subprocess.run([BIN + "/plumora-service", "--data", work + "/service", "admin", "show-jobs", "--id",
                               ACCOUNT], check=True, capture_output=True, text=True).stdout
        if RECIPIENT not in jobs or "hello" not in jobs:
            fail("the service holds no send of 'hello' to %s: %s" % (RECIPIENT, jobs[:400]))
        else:
            note("sent: the service holds the job")
    finally:
        subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], capture_output=True)
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        if failures or os.environ.get("PLUMORA_ATSPI_LOG"):
            log = os.path.join(work, "program.log")
            if os.path.exists(log):
                print("---- program log (tail) ----")
                print("".join(open(log, errors="replace").readlines()[-30:]))
        shutil.rmtree(work, ignore_errors=True)


program = None
if __name__ == "__main__":
    if not shutil.which("xdotool") or not os.environ.get("DISPLAY"):
        print("needs xdotool and an X display")
        sys.exit(1)
    main()
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)
