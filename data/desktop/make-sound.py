#!/usr/bin/python3
"""Writes the default new-mail sound: a soft two-note chime as a 16-bit mono WAV.

    make-sound.py OUTPUT.wav
"""
import math
import struct
import sys
import wave

RATE = 22050


def note(frequency, seconds, volume):
    """One note with a quick attack and an exponential fade, with a quiet octave above."""
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, t / 0.005) * math.exp(-t * 9.0)
        sample = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
        yield volume * envelope * sample / 1.3


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    samples = list(note(880.0, 0.16, 0.45)) + list(note(1318.5, 0.34, 0.45))
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))
    return 0


if __name__ == "__main__":
    sys.exit(main())
