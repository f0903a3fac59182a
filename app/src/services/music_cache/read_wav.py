#!/usr/bin/env python3
"""Prints what Python's wave module reads from a WAV file, as an oracle independent of
synth::wav: channels, sample width, frame rate, frame count and compression on the first line,
then every frame as a signed 16-bit integer on the second.

  read_wav.py <file.wav>
"""

import struct
import sys
import wave

with wave.open(sys.argv[1], "rb") as reader:
    print(reader.getnchannels(), reader.getsampwidth(), reader.getframerate(), reader.getnframes(),
          reader.getcomptype())
    frames = reader.readframes(reader.getnframes())
print(*struct.unpack("<%dh" % (len(frames) // 2), frames))
