"""The calendar that a date field pops up closes once a day is picked in it, as a browser's
does, so the next click lands on the page; turning to another month keeps it open, and a click
elsewhere on the page closes it."""

from PIL import Image

import harness

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<input type="date" id="day" value="2026-03-10" style="font-size:24px;width:300px;height:40px">
<div id="pad" style="width:1200px;height:700px;background:#eef"></div><script>
day.addEventListener('input', () => report({value: day.value}));
pad.addEventListener('click', (e) => report({pad: [e.clientX, e.clientY]}));
report({ready: true});
</script></body></html>"""

# Where the calendar shows its parts under the field, in the page's coordinates: the arrow to the
# next month, and two days of the grid's fourth row (17 and 18 March 2026, 21 and 22 April).
FIELD = (150, 20)
NEXT_MONTH = (145, 73)
FOURTH_ROW_TUESDAY = (125, 166)
FOURTH_ROW_WEDNESDAY = (153, 166)
# A point inside the calendar, below its last row of days.
INSIDE = (200, 210)


def start(launch, portal):
    portal.add_page("/date", PAGE)
    app = launch(app_url=portal.url("/date"))
    app.wait_window()
    portal.wait_for_report("ready")
    return app


def values(portal):
    return [r["value"] for r in portal.reports if "value" in r]


def pad_clicks(portal):
    return [r for r in portal.reports if "pad" in r]


def calendar_shown(app, tmp_path):
    """Whether the calendar covers the page under the field: the page is light blue there, the
    calendar white."""
    left, top, _, _ = app.client_geometry()
    shot = app.screenshot(tmp_path / "screen.png")
    with Image.open(shot) as image:
        red, green, blue = image.convert("RGB").getpixel((left + INSIDE[0], top + INSIDE[1]))
    return red > 245 and green > 245 and blue > 245


def open_calendar(app, tmp_path):
    app.click(*FIELD)
    harness.wait_until(lambda: calendar_shown(app, tmp_path), timeout=20,
                       message="the calendar did not open")


def test_picking_a_day_closes_the_calendar(launch, portal, tmp_path):
    app = start(launch, portal)
    open_calendar(app, tmp_path)
    app.click(*FOURTH_ROW_TUESDAY)
    portal.wait_for_report(lambda r: r.get("value") == "2026-03-17")
    harness.wait_until(lambda: not calendar_shown(app, tmp_path), timeout=10,
                       message="the calendar stayed open")
    # The next click at the same place of the screen is the page's; the date stays as picked.
    app.click(*FOURTH_ROW_WEDNESDAY)
    portal.wait_for_report(lambda r: r.get("pad") == list(FOURTH_ROW_WEDNESDAY))
    assert values(portal)[-1] == "2026-03-17"


def test_another_month_keeps_it_open_and_a_click_elsewhere_closes_it(launch, portal, tmp_path):
    app = start(launch, portal)
    open_calendar(app, tmp_path)
    # Turning the month is no pick: the calendar stays for the day, which is then in April.
    app.click(*NEXT_MONTH)
    portal.wait_for_report(lambda r: r.get("value") == "2026-04-10")
    assert calendar_shown(app, tmp_path)
    app.click(*FOURTH_ROW_WEDNESDAY)
    portal.wait_for_report(lambda r: r.get("value") == "2026-04-22")
    harness.wait_until(lambda: not calendar_shown(app, tmp_path), timeout=10,
                       message="the calendar stayed open")

    # Open again and click the page beside it: the calendar goes and picks nothing, and the
    # page has the next click.
    open_calendar(app, tmp_path)
    before = values(portal)
    app.click(600, 400)
    harness.wait_until(lambda: not calendar_shown(app, tmp_path), timeout=10,
                       message="a click beside the calendar left it open")
    app.click(*FOURTH_ROW_TUESDAY)
    portal.wait_for_report(lambda r: r.get("pad") == list(FOURTH_ROW_TUESDAY))
    assert values(portal) == before
