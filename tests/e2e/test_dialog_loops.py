"""A page that opens dialog after dialog (print in a loop, permission questions from many frames)
neither locks its window nor lines up its dialogs: a close request closes the window at once,
and while one question is open the page's further questions and prints are refused."""

import harness

PRINT_LOOP = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><script>
report({kind: 'loaded'});
setTimeout(() => { for (;;) print(); }, 300);
</script></body></html>"""

# Forty frames, each asking for the location; the page reports what the requests came to and
# tries to print while the question is open.
QUESTION_LOOP = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><script>
const frame = `<script>
navigator.geolocation.getCurrentPosition(() => parent.postMessage('allowed', '*'),
    (e) => parent.postMessage(e.code === e.PERMISSION_DENIED ? 'denied' : 'allowed', '*'),
    {timeout: 60000});
<\\/script>`;
let answers = 0;
addEventListener('message', (e) => {
  if (++answers === 39) {
    print();
    report({kind: 'refused', answer: e.data, printed: 'returned'});
  }
});
for (let i = 0; i < 40; i++) {
  const f = document.createElement('iframe');
  f.srcdoc = frame;
  document.body.appendChild(f);
}
report({kind: 'loaded'});
</script></body></html>"""


def test_a_print_loop_does_not_keep_the_window_from_closing(launch, portal, display):
    portal.add_page("/print", PRINT_LOOP)
    app = launch(app_url=portal.url("/print"))
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "loaded")
    harness.wait_until(lambda: display.windows(name="Print"), timeout=30,
                       message="no print dialog")
    app.close()
    assert app.wait_exit(timeout=30) == 0


def test_questions_from_many_frames_ask_once_and_do_not_keep_the_window_open(
        launch, portal, display):
    portal.add_page("/ask", QUESTION_LOOP)
    app = launch(app_url=portal.url("/ask"))
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "loaded")
    harness.wait_until(lambda: display.windows(name="Allow access?"), timeout=30,
                       message="no question was asked")
    # The other frames' requests are refused while the question is open, and so is a print.
    report = portal.wait_for_report(lambda r: r.get("kind") == "refused", timeout=30)
    assert report["answer"] == "denied"
    assert len(display.windows(name="Allow access?")) == 1
    assert display.windows(name="Print") == []
    app.close()
    assert app.wait_exit(timeout=30) == 0
