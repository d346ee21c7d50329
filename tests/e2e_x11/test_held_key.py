"""A key that another X client grabbed first: told once in a balloon from the
tray icon, and taken when the menu opens after that client has let it go."""
import os
import threading

import pytest

from driver import TEXT, X11, check, wait_until
from program_tables import key_notice

PRINT_SCREEN = TEXT["kHotKeyNames"][0]


class KeyGrabber:
    """Another X client holding Print with every lock combination, as a
    desktop's own screenshot binding does; counts the presses it gets."""

    LOCKS = (0, 0x10, 0x02, 0x12)  # none, Mod2 (Num Lock), Lock (Caps Lock), both

    def __init__(self):
        from Xlib import X, XK, display
        self.X = X
        self.x = display.Display()
        root = self.x.screen().root
        self.code = self.x.keysym_to_keycode(XK.string_to_keysym("Print"))
        for mods in self.LOCKS:
            root.grab_key(self.code, mods, False, X.GrabModeAsync, X.GrabModeAsync)
        self.x.sync()
        self.pressed = 0

    def presses(self):
        """Read without blocking, here: a reader blocked on the connection
        would keep it, and the grab, open after release."""
        while self.x is not None and self.x.pending_events():
            if self.x.next_event().type == self.X.KeyPress:
                self.pressed += 1
        return self.pressed

    def release(self):
        """Lets the key go, as a client that ends does."""
        if self.x is not None:
            self.x.close()
            self.x = None


class TooltipWatcher:
    """Every tooltip-type window of the program that gets mapped (Qt's balloons
    are such windows), each once, watched from a connection of its own."""

    def __init__(self):
        from Xlib import X, display
        self.X = X
        self.x = display.Display()
        self.root = self.x.screen().root
        self.type = self.x.intern_atom("_NET_WM_WINDOW_TYPE")
        self.tooltip = self.x.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
        self.seen = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stop.wait(0.02):
            for w in self.root.query_tree().children:
                try:
                    if w.get_attributes().map_state != self.X.IsViewable or w.id in self.seen:
                        continue
                    cls = w.get_wm_class()
                    kind = w.get_full_property(self.type, self.X.AnyPropertyType)
                except Exception:  # gone meanwhile
                    continue
                if cls and cls[1] == X11["kWindowClass"] and kind and self.tooltip in kind.value:
                    with self.lock:
                        self.seen.append(w.id)

    def shown(self):
        with self.lock:
            return len(self.seen)

    def close(self):
        self.stop.set()
        self.thread.join()
        self.x.close()


@pytest.fixture
def balloons():
    watcher = TooltipWatcher()
    yield watcher
    watcher.close()


@pytest.fixture
def grabber():
    """Grabs before the program starts; lets go at the latest when the test ends."""
    client = KeyGrabber()
    yield client
    client.release()


@pytest.fixture
def stored(desktop):
    return {"Folder": desktop.shots}


def test_a_grabbed_key_is_told_once_and_taken_at_the_menu_once_let_go(desktop, grabber, balloons, stored, program,
                                                                     picture):
    told = wait_until(desktop.balloons, 15)
    check(told, "no notice of the grabbed key")
    check([text for _, text in told] == [key_notice("desktop", PRINT_SCREEN)], "notices: %s" % told)
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: grabber.presses() == 1, 5), "the other client did not get Print")
    # Still grabbed: the menu tries again, in vain, and tells nothing new.
    desktop.open_menu()
    desktop.choose("Escape")
    check(not os.listdir(desktop.shots), "a capture while another client held Print")

    grabber.release()
    desktop.open_menu()
    desktop.choose("Escape")
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: os.listdir(desktop.shots), 10), "Print does not capture after the menu opened")
    check(balloons.shown() == 1, "%d balloons" % balloons.shown())
    check(desktop.exit_program(program) == 0, "exit code")
