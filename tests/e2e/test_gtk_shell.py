"""The GTK shell's own tests (the app handle's contract, with real windows), on a real display."""
import os
import subprocess

import harness


def test_gtk_shell_keeps_the_app_handle_contract(display, tmp_path):
    program = harness.BUILD_DIR / "gtk-shell-tests"
    env = {**os.environ, **display.env, "HOME": str(tmp_path),
           "XDG_DATA_HOME": str(tmp_path / "data"), "XDG_CACHE_HOME": str(tmp_path / "cache")}
    result = subprocess.run([str(program)], env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "[  PASSED  ]" in result.stdout
