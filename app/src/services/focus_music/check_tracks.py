#!/usr/bin/env python3
"""Checks the rendered focus music and sound assets offline, as a listener would hear a fault.
A folder holds each track's <track>.wav with the <track>.json that render_track wrote beside it,
and the assets focus_rain, focus_ocean, focus_fire, focus_brown and focus_chime (.wav) that
make_focus_sounds wrote.

  format    Python's wave and `sox --i` both read mono, 22050 Hz, 16 bits and the exact frames:
            the JSON's samples for a track, 15 s for an ambient loop, under 2 s for the chime;
  level     sox `stats` and numpy agree on peak and RMS (sox gives the RMS to 0.01 dB); a track's or loop's RMS within
            0.11 ... 0.12 and its peak below full scale;
  pitch     lateLantern: in every bar, the strongest peak between 60 and 130 Hz from 0.25 to
            0.75 beat after the bar's start is the JSON's chord root within 15 cents (a wrong
            A4, a semitone off or a bar out of time fails);
  seamless  the step from the last sample to the first no larger than the 99.9th percentile of
            all steps, for the tracks and the ambient loops;
  chime     sounded out: its last 50 ms below 1 % of its peak.

  check_tracks.py <folder>    prints "<name>: ok" and its measures per file; exits 1 on any
                              failure, each named on standard error
  check_tracks.py --can-run   exits 0 when numpy and sox are both there
"""

import json
import math
import pathlib
import shutil
import subprocess
import sys
import wave

try:
    import numpy as np
except ImportError:
    np = None

RATE = 22050
LOOPS = ["focus_rain", "focus_ocean", "focus_fire", "focus_brown"]
LOOP_FRAMES = 15 * RATE


def read_wav(path):
    with wave.open(str(path), "rb") as reader:
        form = (reader.getnchannels(), reader.getframerate(), 8 * reader.getsampwidth())
        frames = reader.readframes(reader.getnframes())
    return form, np.frombuffer(frames, dtype="<i2").astype(np.int64)


def sox_reading(path):
    def info(flag):
        return subprocess.run(["sox", "--i", flag, str(path)], check=True, capture_output=True, text=True).stdout
    stats = subprocess.run(["sox", str(path), "-n", "stats"], check=True, capture_output=True, text=True).stderr
    values = {}
    for line in stats.splitlines():
        words = line.split()
        if len(words) >= 2:
            values[" ".join(words[:-1])] = words[-1]
    return {
        "form": (int(info("-c")), int(float(info("-r"))), int(info("-b"))),
        "frames": int(info("-s")),
        "peak": max(abs(float(values["Min level"])), abs(float(values["Max level"]))),
        "rms": 10 ** (float(values["RMS lev dB"]) / 20),
    }


def strongest(x, low, high):
    """The frequency of the strongest peak of x's Hann-windowed spectrum between low and high Hz,
    zero-padded to a grid of about 0.04 Hz."""
    size = 1 << 19
    power = np.abs(np.fft.rfft(x * np.hanning(len(x)), size))
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    band = np.nonzero((freqs >= low) & (freqs <= high))[0]
    return float(freqs[band[int(np.argmax(power[band]))]])


def pitch_failures(x, facts, measures):
    beat = 60 / facts["bpm"]
    worst = 0.0
    failures = []
    for bar, root in enumerate(facts["chordRoots"]):
        start = 4 * bar * beat
        segment = x[round((start + 0.25 * beat) * RATE):round((start + 0.75 * beat) * RATE)]
        found = strongest(segment, 60, 130)
        cents = 1200 * math.log2(found / (440 * 2 ** ((root - 69) / 12)))
        worst = max(worst, abs(cents))
        if abs(cents) > 15:
            failures.append(f"bar {bar}: the bass peaks at {found:.2f} Hz, {cents:+.1f} cents from note {root}")
    measures["worst bass cents"] = round(worst, 2)
    return failures


def check(path):
    name = path.stem
    json_path = path.with_suffix(".json")
    facts = json.loads(json_path.read_text()) if json_path.exists() else None
    loop = facts is not None or name in LOOPS
    form, samples = read_wav(path)
    failures, measures = [], {}

    if facts is not None:
        frames_ok, wanted = len(samples) == facts["samples"], f"{facts['samples']}"
    elif name in LOOPS:
        frames_ok, wanted = len(samples) == LOOP_FRAMES, f"{LOOP_FRAMES}"
    else:
        frames_ok, wanted = 0 < len(samples) < 2 * RATE, "under 2 s"
    if form != (1, RATE, 16) or not frames_ok:
        failures.append(f"(channels, rate, bits) {form} with {len(samples)} frames, not (1, {RATE}, 16) with {wanted}")
    sox = sox_reading(path)
    if sox["form"] != form or sox["frames"] != len(samples):
        failures.append(f"sox reads {sox['form']} with {sox['frames']} frames, the wave module {form} with {len(samples)}")

    peak = int(np.abs(samples).max())
    rms = float(np.sqrt(np.mean((samples / 32768) ** 2)))
    measures["peak"], measures["rms"] = peak, round(rms, 5)
    if abs(sox["peak"] - peak / 32768) > 1e-4 or abs(sox["rms"] - rms) > 0.003 * rms:
        failures.append(f"sox reads peak {sox['peak']} and RMS {sox['rms']:.5f}, numpy {peak / 32768:.5f} and {rms:.5f}")
    if peak >= 32767:
        failures.append("a sample at full scale")

    x = samples / 32767.0
    if loop:
        if not 0.11 <= rms <= 0.12:
            failures.append(f"RMS {rms:.5f} outside 0.11 ... 0.12")
        limit = float(np.percentile(np.abs(np.diff(x)), 99.9))
        wrap = abs(x[0] - x[-1])
        measures["wrap"], measures["99.9th step"] = round(float(wrap), 5), round(limit, 5)
        if wrap > limit:
            failures.append(f"the step from the end to the start {wrap:.5f} beyond the 99.9th percentile {limit:.5f}")
    else:
        tail = np.abs(x[-RATE // 20:]).max()
        measures["seconds"], measures["tail"] = round(len(x) / RATE, 3), round(float(tail), 5)
        if tail >= 0.01 * np.abs(x).max():
            failures.append(f"still sounding at its end ({tail:.4f})")
    if name == "lateLantern":
        failures += pitch_failures(x, facts, measures)
    return name, failures, measures


def main():
    if sys.argv[1:] == ["--can-run"]:
        sys.exit(0 if np is not None and shutil.which("sox") else 1)
    folder = pathlib.Path(sys.argv[1])
    failed = False
    for path in sorted(folder.glob("*.wav")):
        name, failures, measures = check(path)
        for failure in failures:
            print(f"{name}: {failure}", file=sys.stderr)
        failed = failed or bool(failures)
        print(f"{name}: {'FAILED' if failures else 'ok'} " + ", ".join(f"{k} {v}" for k, v in measures.items()))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
