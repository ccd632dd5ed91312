#!/usr/bin/env python3
"""Checks the structure of a trace-event file written by ovrel read --timeline.

Usage: check_timeline.py FILE [MIN_EVENTS]. The file must be one JSON object
with a traceEvents list in which: every event has a known phase; every
slice is closed (complete events with a duration >= 0, and any begin/end
pairs balanced per track); every track that has events is named (its
process by process_name, its thread by thread_name); times never go back
within a track; at least MIN_EVENTS (default 1) non-metadata events. Exits
1 with the faults found.
"""
import json
import sys
from collections import defaultdict


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    want = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    faults = []
    events = doc.get("traceEvents")
    if not isinstance(events, list):
        print("check_timeline: no traceEvents list")
        return 1
    proc_names, thread_names = set(), set()
    last_ts = {}
    open_slices = defaultdict(list)
    counts = defaultdict(int)
    for i, e in enumerate(events):
        ph = e.get("ph")
        track = (e.get("pid"), e.get("tid"))
        if not isinstance(track[0], int) or not isinstance(track[1], int):
            faults.append(f"event {i}: pid and tid must be integers")
            continue
        if ph == "M":
            name = e.get("args", {}).get("name")
            if e.get("name") == "process_name" and name:
                proc_names.add(track[0])
            elif e.get("name") == "thread_name" and name:
                thread_names.add(track)
            continue
        if ph not in ("X", "i", "I", "B", "E"):
            faults.append(f"event {i}: unknown phase {ph!r}")
            continue
        ts = e.get("ts")
        if not isinstance(ts, (int, float)) or ts < 0:
            faults.append(f"event {i}: bad ts {ts!r}")
            continue
        counts[ph] += 1
        if track in last_ts and ts < last_ts[track]:
            faults.append(f"event {i}: time goes back on track {track}: {ts} after {last_ts[track]}")
        last_ts[track] = ts
        if not e.get("name"):
            faults.append(f"event {i}: no name")
        if ph == "X":
            dur = e.get("dur")
            if not isinstance(dur, (int, float)) or dur < 0:
                faults.append(f"event {i}: slice without a duration >= 0")
        elif ph == "B":
            open_slices[track].append(i)
        elif ph == "E":
            if not open_slices[track]:
                faults.append(f"event {i}: end without a begin on track {track}")
            else:
                open_slices[track].pop()
    for track, opened in open_slices.items():
        for i in opened:
            faults.append(f"event {i}: slice never closed on track {track}")
    for track in last_ts:
        if track[0] not in proc_names:
            faults.append(f"process {track[0]} has no name")
        if track not in thread_names:
            faults.append(f"thread track {track} has no name")
    total = sum(counts.values())
    if total < want:
        faults.append(f"only {total} events, at least {want} expected")
    for f in faults[:10]:
        print("check_timeline:", f)
    print(f"check_timeline: {total} events ({dict(counts)}), {len(last_ts)} tracks, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
