#!/usr/bin/env python3
"""Writes chords.mid: four bars of held four-note chords, a bass note under a triad (C, A minor, F, G), at 120 bpm in 4/4.

Format 1, 480 ticks per quarter note: a tempo track, then one track of chords on channel 1,
each held for a whole bar. Run from anywhere: python3 examples/make_chords.py
"""
import os
import struct

TICKS_PER_QUARTER = 480
BAR = 4 * TICKS_PER_QUARTER
CHORDS = [(48, 60, 64, 67), (45, 60, 64, 69), (41, 60, 65, 69), (43, 59, 62, 67)]
VELOCITY = 96


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in time order; adds the end of the track."""
    data = b""
    last = 0
    for tick, message in events + [(events[-1][0], b"\xff\x2f\x00")]:
        data += variable_length(tick - last) + message
        last = tick
    return b"MTrk" + struct.pack(">I", len(data)) + data


def main():
    conductor = [
        (0, b"\xff\x03" + bytes([len(b"Tempo")]) + b"Tempo"),
        (0, b"\xff\x58\x04\x04\x02\x18\x08"),  # 4/4
        (0, b"\xff\x51\x03" + (500000).to_bytes(3, "big")),  # 120 bpm
    ]

    notes = [(0, b"\xff\x03" + bytes([len(b"Chords")]) + b"Chords")]
    for bar, chord in enumerate(CHORDS):
        start = bar * BAR
        notes += [(start, bytes([0x90, n, VELOCITY])) for n in chord]
        notes += [(start + BAR - 1, bytes([0x80, n, 0])) for n in chord]

    header = b"MThd" + struct.pack(">IHHH", 6, 1, 2, TICKS_PER_QUARTER)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "chords.mid")
    with open(path, "wb") as f:
        f.write(header + track(conductor) + track(notes))
    print(f"{path}: {sum(len(c) for c in CHORDS)} notes in {len(CHORDS)} bars")


if __name__ == "__main__":
    main()
