import os
import pathlib
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

SHARED = "shared_program"


def pytest_configure(config):
    config.addinivalue_line(
        "markers", f"{SHARED}: the case needs no fresh start of the program and runs on one that "
        "other cases of its file share (see harness.SharedProgram); its `launch` sends that "
        "program's window to the case's page, and its `portal` and `home` are the shared ones")


def pytest_collection_modifyitems(items):
    """Runs the cases of each file that share a program before the others, so that the shared
    program is started once and is gone before a case starts a program of its own (two programs
    on one display would take each other's input)."""
    first = {}
    for index, item in enumerate(items):
        first.setdefault(item.fspath, index)

    def key(indexed):
        index, item = indexed
        return (first[item.fspath], item.get_closest_marker(SHARED) is None, index)
    items[:] = [item for _index, item in sorted(enumerate(items), key=key)]


def shares(request):
    return request.node.get_closest_marker(SHARED) is not None


@pytest.fixture(scope="session")
def display():
    if not harness.have_display_tools():
        pytest.skip("Xvfb, openbox, xdotool, xprop and wmctrl are needed")
    if not harness.PROGRAM.exists():
        pytest.fail(f"the program is not built: {harness.PROGRAM}")
    display = harness.Display().start()
    yield display
    display.stop()


class SharedPrograms:
    """The shared program of one test file, started when its first case needs it and again
    after a case left it unable to go on."""

    def __init__(self, display, folders):
        self._display, self._folders = display, folders
        self.program = None

    def get(self):
        if self.program and not self.program.running():
            self.stop()
        if self.program is None:
            self.program = harness.SharedProgram(self._display, self._folders.mktemp("shared"))
        return self.program

    def stop(self):
        if self.program:
            self.program.stop()
            self.program = None


@pytest.fixture(scope="module")
def shared_programs(display, tmp_path_factory):
    programs = SharedPrograms(display, tmp_path_factory)
    yield programs
    programs.stop()


@pytest.fixture
def portal(request):
    if shares(request):
        program = request.getfixturevalue("shared_programs").get()
        program.begin_case()
        yield program.portal
        return
    stop_shared(request)
    server = harness.Portal().start()
    yield server
    server.stop()


@pytest.fixture
def session_bus():
    if not harness.shutil.which("dbus-daemon"):
        pytest.skip("dbus-daemon is needed")
    bus = harness.SessionBus().start()
    yield bus
    bus.stop()


@pytest.fixture
def home(request, tmp_path):
    if shares(request):
        return request.getfixturevalue("shared_programs").get().home
    return harness.make_home(tmp_path / "home")


@pytest.fixture
def launch(request, display, home):
    if shares(request):
        programs = request.getfixturevalue("shared_programs")
        program = programs.get()

        def visit(app_url=None, env=None, home=home, binary=None, args=()):
            if binary is not None or args or home != program.home or \
                    not set((env or {}).items()) <= set(harness.SHARED_ENV.items()):
                raise RuntimeError("a case that starts the program its own way cannot share it")
            return program.visit(app_url)

        yield visit
        if not program.leave():
            programs.stop()
            raise RuntimeError("the shared program did not come back to its waiting page")
        return

    # A case of its own: the file's shared program, if any, is gone before it starts (see
    # pytest_collection_modifyitems).
    stop_shared(request)
    apps = []

    def start(app_url=None, env=None, home=home, binary=None, args=()):
        app = harness.App(display, home, app_url=app_url, env=env, binary=binary, args=args)
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.cleanup()


def stop_shared(request):
    """Stops the file's shared program if one was started."""
    try:
        programs = request.getfixturevalue("shared_programs")
    except pytest.FixtureLookupError:
        return
    programs.stop()
