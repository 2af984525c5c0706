"""The web view's own dialogs work as in a browser window, answered with the real keyboard:
script dialogs (alert, prompt, confirm), HTTP sign-in, the file picker of an upload field and
the print dialog."""

import base64

import harness

# Before each dialog the page takes on a colour of its own, so the test sees which dialog is
# open: the web view dims the page under its dialogs.
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255)]
SCRIPT_DIALOGS = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
const colours = COLOURS;
// Resolves once the page shows the colour of dialog `step`.
const painted = (step) => {
  document.body.style.background = `rgb(${colours[step].join(',')})`;
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
};
addEventListener('click', async () => {
  for (let n = 1; n <= 3; n++) { await painted(n - 1); alert('Alert ' + n); report({alert: n}); }
  await painted(3);
  report({prompt: prompt('Your name?', '')});
  await painted(4);
  report({confirm: confirm('Go on?')});
}, {once: true});
addEventListener('load', () => report({kind: 'loaded'}));
</script></body></html>""".replace("COLOURS", str([list(c) for c in COLOURS]))


def dimmed(colour):
    return tuple(c // 2 for c in colour)


def wait_dialog(app, colour=(255, 255, 255)):
    """Waits until a dialog of the web view is open over the page in `colour`."""
    def shown():
        return all(abs(a - b) <= 4 for a, b in zip(app.pixel(5, 5), dimmed(colour)))
    harness.wait_until(shown, timeout=30, message=f"no dialog over the page in {colour}")


def wait_script_dialog(display, portal, seen, colour, app):
    """Waits for the next of the program's script dialogs (one not in `seen`), named after the
    site, over the page in `colour`, and gives it the keyboard."""
    title = f"127.0.0.1:{portal.port} says"
    window = harness.wait_until(
        lambda: [w for w in display.windows(name=title) if w not in seen], timeout=30,
        message=f"no new dialog titled {title!r}")[0]
    seen.add(window)
    # The page painted its colour for this dialog before asking.
    harness.wait_until(lambda: all(abs(a - b) <= 4 for a, b in zip(app.pixel(5, 5), colour)),
                       timeout=10, message=f"the page under the dialog is not {colour}")
    display.focus(window)
    return window


def test_three_alerts_a_prompt_and_a_confirm_are_answered(launch, portal, display):
    portal.add_page("/dialogs", SCRIPT_DIALOGS)
    app = launch(app_url=portal.url("/dialogs"))
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "loaded")
    app.click(400, 300)
    seen = set()
    for n in (1, 2, 3):
        wait_script_dialog(display, portal, seen, COLOURS[n - 1], app)
        display.run(["xdotool", "key", "Return"])
        portal.wait_for_report(lambda r, n=n: r.get("alert") == n)
    wait_script_dialog(display, portal, seen, COLOURS[3], app)
    display.run(["xdotool", "type", "--delay", "30", "Ada Lovelace"])
    display.run(["xdotool", "key", "Return"])
    assert portal.wait_for_report("prompt")["prompt"] == "Ada Lovelace"
    wait_script_dialog(display, portal, seen, COLOURS[4], app)
    display.run(["xdotool", "key", "Escape"])
    assert portal.wait_for_report("confirm")["confirm"] is False


UPLOAD_AND_PRINT = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<input type="file" id="file" style="width:300px;height:40px"><script>
report({signed_in: true});
file.addEventListener('change', async () =>
    report({file: file.files[0].name, text: await file.files[0].text()}));
addEventListener('keydown', (e) => {
  if (e.key === 'p') { print(); report({printed: true}); }
});
</script></body></html>"""


def test_http_sign_in_file_picker_and_print_dialog(launch, portal, home, display):
    expected = "Basic " + base64.b64encode(b"ada:analytical engine").decode()

    def protected(request):
        if request.headers.get("authorization") == expected:
            return 200, {"Content-Type": "text/html; charset=utf-8"}, UPLOAD_AND_PRINT.encode()
        return 401, {"WWW-Authenticate": 'Basic realm="Portal"',
                     "Content-Type": "text/plain"}, b"sign in first"

    portal.add_route("/protected", protected)
    upload = home / "timesheet.csv"
    upload.write_text("week,hours\n12,38\n")
    app = launch(app_url=portal.url("/protected"))
    app.wait_window()

    # HTTP sign-in: the web view asks for the user name and password.
    portal.wait_for_request("/protected")
    wait_dialog(app)
    app.type("ada")
    app.key("Tab")
    app.type("analytical engine")
    app.key("Return")
    portal.wait_for_report("signed_in")

    # Upload: the file picker opens; the user types the file's path.
    app.click(150, 20)
    picker = harness.wait_until(lambda: display.windows(name="Select File"), timeout=15,
                                message="no file picker")[0]
    # The picker may still be filling itself in when the typing starts (its location field can
    # lose what was typed, or Return only take a completion), so the user tries again until the
    # picker goes with the file.
    for _attempt in range(3):
        display.focus(picker)
        display.run(["xdotool", "key", "ctrl+l", "ctrl+a"])
        display.run(["xdotool", "type", "--delay", "20", str(upload)])
        display.run(["xdotool", "key", "Return"])
        try:
            harness.wait_until(lambda: picker not in display.windows(name="Select File"),
                               timeout=10)
            break
        except TimeoutError:
            pass
    report = portal.wait_for_report("file")
    assert (report["file"], report["text"]) == ("timesheet.csv", "week,hours\n12,38\n")

    # Printing: the print dialog opens; the user closes it and the page goes on.
    app.click(600, 400)
    app.key("p")
    dialog = harness.wait_until(lambda: display.windows(name="Print"), timeout=15,
                                message="no print dialog")[0]
    display.focus(dialog)
    display.run(["xdotool", "key", "Escape"])
    portal.wait_for_report("printed")
