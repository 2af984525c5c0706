#!/usr/bin/python3
"""Compares a trace of the Windows program's traffic with the WebView2 Runtime (written where
KORVANE_WEBVIEW2_TRACE names a file) with the stand-in runtime's log of the same steps
(KORVANE_FAKE_RUNTIME_LOG), or with another trace, and reports every difference: events missing
from the trace, events the trace has in addition, events in another order, and arguments that
differ.

Both files hold one JSON object a line, {"event": NAME, FIELDS...}. Only the events both sides
write are compared (see COMPARED); of each pair of events, the fields both lines have. The
bridge's request key never reaches a trace, so runs of exactly 32 hexadecimal digits are
replaced in both files before comparing.

Usage: scripts/compare-webview2-trace.py TRACE REFERENCE [--ignore EVENT]...
Exit status: 0 without differences, 1 with differences, 2 when a file cannot be read.
"""
import argparse
import difflib
import json
import re
import sys

# The program's calls on the runtime and the runtime's events with the program's answers that
# the trace and the stand-in's log both write.
COMPARED = [
    "environment", "create_controller", "setting", "allow_external_drop", "add_handler",
    "remove_handler", "add_script", "navigate", "navigate_to_string", "execute_script",
    "post_web_message", "resource_filter", "bounds", "visible", "focus", "parent_moved", "close",
    "process_failed", "permission", "new_window", "download", "resource",
]
KEY = re.compile(r"(?<![0-9A-Fa-f])[0-9A-Fa-f]{32}(?![0-9A-Fa-f])")


def read_log(path):
    """The events of a log file as (line number, event) pairs; a last line cut off while being
    written is left out."""
    events = []
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    for number, line in enumerate(lines, start=1):
        if not line.strip():
            continue
        try:
            event = json.loads(KEY.sub("<redacted>", line))
        except json.JSONDecodeError as error:
            if number == len(lines):
                break
            raise ValueError(f"{path}:{number}: not a JSON line: {error}") from None
        if not isinstance(event, dict) or "event" not in event:
            raise ValueError(f"{path}:{number}: no event name")
        events.append((number, event))
    return events


def as_call(event):
    """The stand-in logs each Navigate call of the program as "navigate_call", and each
    top-level navigation that begins (the program's or a page script's, said by "by") as
    "navigate"; a trace logs the calls as "navigate". The calls are what both sides share."""
    if event["event"] == "navigate_call":
        return {**event, "event": "navigate"}
    if event["event"] == "navigate" and "by" in event:
        return None
    return event


def comparable(events, compared):
    """The events both sides write. A request for a resource that no filter of the program
    covers never reaches the program, so the stand-in's record of one is left out."""
    calls = [(n, as_call(e)) for n, e in events]
    return [(n, e) for n, e in calls
            if e is not None and e["event"] in compared
            and not (e["event"] == "resource" and e.get("filtered") is False)]


def shared_fields(first, second):
    return sorted((set(first) & set(second)) - {"event"})


def compared_fields(trace, reference):
    """By event name, the fields both sides write for it: what two events must agree on."""
    written = ({}, {})
    for side, events in zip(written, (trace, reference)):
        for _, event in events:
            side.setdefault(event["event"], set()).update(event)
    return {name: sorted((written[0].get(name, set()) & written[1].get(name, set())) - {"event"})
            for name in set(written[0]) | set(written[1])}


def identity(event, fields):
    """What makes two events the same: the name and the fields both sides write for it."""
    return json.dumps([event["event"]] + [[k, event.get(k)] for k in fields[event["event"]]],
                      sort_keys=True)


def short(event, limit=200):
    text = json.dumps(event, ensure_ascii=False)
    return text if len(text) <= limit else text[:limit] + "..."


def argument_differences(trace_event, reference_event):
    (tn, t), (rn, r) = trace_event, reference_event
    return [f"argument: {r['event']} (trace line {tn}, reference line {rn}): {field} is "
            f"{json.dumps(t[field], ensure_ascii=False)[:200]} in the trace, "
            f"{json.dumps(r[field], ensure_ascii=False)[:200]} in the reference"
            for field in shared_fields(r, t) if r[field] != t[field]]


def compare(trace, reference):
    """The differences between two lists of (line number, event), as report lines."""
    fields = compared_fields(trace, reference)
    differences = []
    matcher = difflib.SequenceMatcher(a=[identity(e, fields) for _, e in reference],
                                      b=[identity(e, fields) for _, e in trace], autojunk=False)
    missing, extra = [], []
    for tag, r1, r2, t1, t2 in matcher.get_opcodes():
        if tag == "equal":
            continue
        unmatched = list(trace[t1:t2])
        for reference_event in reference[r1:r2]:
            # Where both sides have an event of that name here, it is the same event with other
            # arguments.
            same = next((t for t in unmatched if t[1]["event"] == reference_event[1]["event"]),
                        None)
            if same:
                unmatched.remove(same)
                differences += argument_differences(same, reference_event)
            else:
                missing.append(reference_event)
        extra += unmatched
    # An event on both sides, only not in the same place, is one of order.
    for rn, r in list(missing):
        match = next(((tn, t) for tn, t in extra
                      if identity(t, fields) == identity(r, fields)), None)
        if match:
            missing.remove((rn, r))
            extra.remove(match)
            differences.append(f"order: {r['event']} is at trace line {match[0]}, out of the "
                               f"order of reference line {rn}: {short(r)}")
    differences += [f"missing: reference line {n} has no counterpart in the trace: {short(e)}"
                    for n, e in missing]
    differences += [f"extra: trace line {n} has no counterpart in the reference: {short(e)}"
                    for n, e in extra]
    return differences


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("trace", help="the trace the program wrote (KORVANE_WEBVIEW2_TRACE)")
    parser.add_argument("reference", help="the stand-in's log of the same steps, or a trace")
    parser.add_argument("--ignore", action="append", default=[], metavar="EVENT",
                        help="leave the events of this name out (may be given again)")
    args = parser.parse_args(argv)
    try:
        trace, reference = read_log(args.trace), read_log(args.reference)
    except (OSError, ValueError) as error:
        print(f"compare-webview2-trace: {error}", file=sys.stderr)
        return 2
    compared = [name for name in COMPARED if name not in args.ignore]
    differences = compare(comparable(trace, compared), comparable(reference, compared))
    for line in differences:
        print(line)
    if differences:
        print(f"{len(differences)} difference(s)")
        return 1
    print(f"no differences in {len(comparable(trace, compared))} events")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
