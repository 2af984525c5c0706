import os
import pathlib
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


@pytest.fixture(scope="session")
def display():
    if not harness.have_display_tools():
        pytest.skip("Xvfb, openbox, xdotool, xprop and wmctrl are needed")
    if not harness.PROGRAM.exists():
        pytest.fail(f"the program is not built: {harness.PROGRAM}")
    display = harness.Display().start()
    yield display
    display.stop()


@pytest.fixture
def portal():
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
def home(tmp_path):
    return harness.make_home(tmp_path / "home")


@pytest.fixture
def launch(display, home):
    apps = []

    def start(app_url=None, env=None, home=home, binary=None, args=()):
        app = harness.App(display, home, app_url=app_url, env=env, binary=binary, args=args)
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.cleanup()
