"""The web view's own dialogs work as in a browser window, answered with the real keyboard:
script dialogs (alert, prompt, confirm), HTTP sign-in, the file picker of an upload field and
the print dialog."""

import base64
import time

import harness

SCRIPT_DIALOGS = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
addEventListener('click', () => {
  for (let n = 1; n <= 3; n++) { alert('Alert ' + n); report({alert: n}); }
  report({prompt: prompt('Your name?', '')});
  report({confirm: confirm('Go on?')});
}, {once: true});
</script></body></html>"""


def test_three_alerts_a_prompt_and_a_confirm_are_answered(launch, portal):
    portal.add_page("/dialogs", SCRIPT_DIALOGS)
    app = launch(app_url=portal.url("/dialogs"))
    app.wait_window()
    portal.wait_for_request("/dialogs")
    time.sleep(1)
    app.click(400, 300)
    for n in (1, 2, 3):
        time.sleep(0.5)
        app.key("Return")
        portal.wait_for_report(lambda r, n=n: r.get("alert") == n)
    time.sleep(0.5)
    app.type("Ada Lovelace")
    app.key("Return")
    assert portal.wait_for_report("prompt")["prompt"] == "Ada Lovelace"
    time.sleep(0.5)
    app.key("Escape")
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
    time.sleep(1.5)
    app.type("ada")
    app.key("Tab")
    app.type("analytical engine")
    app.key("Return")
    portal.wait_for_report("signed_in")

    # Upload: the file picker opens; the user types the file's path.
    app.click(150, 20)
    picker = harness.wait_until(lambda: display.windows(name="Select File"), timeout=15,
                                message="no file picker")[0]
    display.run(["xdotool", "windowactivate", "--sync", str(picker)], check=False)
    time.sleep(0.5)
    display.run(["xdotool", "key", "ctrl+l"])
    time.sleep(0.3)
    display.run(["xdotool", "type", "--delay", "20", str(upload)])
    time.sleep(0.3)
    display.run(["xdotool", "key", "Return"])
    report = portal.wait_for_report("file")
    assert (report["file"], report["text"]) == ("timesheet.csv", "week,hours\n12,38\n")

    # Printing: the print dialog opens; the user closes it and the page goes on.
    app.click(600, 400)
    app.key("p")
    dialog = harness.wait_until(lambda: display.windows(name="Print"), timeout=15,
                                message="no print dialog")[0]
    display.run(["xdotool", "windowactivate", "--sync", str(dialog)], check=False)
    time.sleep(0.5)
    display.run(["xdotool", "key", "Escape"])
    portal.wait_for_report("printed")
