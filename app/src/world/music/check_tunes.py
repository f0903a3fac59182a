#!/usr/bin/env python3
"""Checks rendered world tunes offline, as a listener would hear a fault: each <tune>.wav in a
folder against the <tune>.json that render_tune wrote beside it.

  format    mono, 22050 Hz, 16 bits, exactly floor(bars * beats * 60 / bpm * 22050) frames;
  level     no sample beyond +-16384 (the +-0.5 soft limit), an RMS within 0.055 ... 0.060;
  tuning    at least 95 % of the energy of the spectral peaks between 90 and 2100 Hz within
            20 cents of equal temperament at A4 = 440 Hz, under 1 % on pitch classes that are
            neither in the tune's chords nor in its melody;
  tempo     the strongest autocorrelation peak of the onset envelope within 0.2 ... 4 s on a whole
            number of eighth-note steps (within 1 %), and a peak within 2 % of the beat;
  seamless  the step from the last sample to the first no larger than the 99.9th percentile of
            all steps.
sox reads format, length, peak and RMS again as a second reader, and must agree.

  check_tunes.py <folder>    prints "<tune>: ok" and its measures per tune; exits 1 on any failure,
                             each named on standard error
  check_tunes.py --can-run   exits 0 when numpy and sox are both there
"""

import json
import math
import multiprocessing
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
PITCH_CLASSES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def read_wav(path):
    with wave.open(str(path), "rb") as reader:
        form = {"channels": reader.getnchannels(), "bits": 8 * reader.getsampwidth(), "rate": reader.getframerate()}
        frames = reader.readframes(reader.getnframes())
    return form, np.frombuffer(frames, dtype="<i2").astype(np.int64)


def sox_reading(path):
    def info(flag):
        return subprocess.run(["sox", "--i", flag, str(path)], check=True, capture_output=True, text=True).stdout
    stat = subprocess.run(["sox", str(path), "-n", "stat"], check=True, capture_output=True, text=True).stderr
    values = {}
    for line in stat.splitlines():
        name, _, value = line.partition(":")
        values[" ".join(name.split())] = value.strip()
    return {
        "channels": int(info("-c")), "rate": int(float(info("-r"))), "bits": int(info("-b")),
        "frames": int(info("-s")), "read": int(values["Samples read"]),
        "peak": max(abs(float(values["Maximum amplitude"])), abs(float(values["Minimum amplitude"]))),
        "rms": float(values["RMS amplitude"]),
    }


def power_spectrum(x, size=8192):
    """The Hann-windowed power spectrum averaged over half-overlapping segments."""
    window = np.hanning(size)
    hop = size // 2
    total = np.zeros(size // 2 + 1)
    count = 0
    for start in range(0, len(x) - size + 1, hop):
        total += np.abs(np.fft.rfft(x[start:start + size] * window)) ** 2
        count += 1
    return np.fft.rfftfreq(size, 1 / RATE), total / count


def tuning(x, allowed):
    """The shares of peak energy in tune and in tune on a pitch class outside `allowed`. A peak is a
    local maximum within 50 dB of the strongest and ten times the median power within 54 Hz of it:
    tonal, where the maxima of a noise bed barely stand above their surroundings."""
    freqs, power = power_spectrum(x)
    band = np.nonzero((freqs >= 90) & (freqs <= 2100))[0]
    strongest = power[band].max()
    in_tune = outside = total = 0.0
    for k in band:
        if not (power[k] > power[k - 1] and power[k] >= power[k + 1]) or power[k] < strongest * 1e-5:
            continue
        if power[k] < 10 * np.median(power[k - 20:k + 21]):
            continue
        # The peak's frequency from a parabola through the log powers of its bin and neighbours.
        a, b, c = np.log(power[k - 1:k + 2])
        offset = 0.5 * (a - c) / (a - 2 * b + c)
        f = (k + offset) * RATE / (2 * (len(freqs) - 1))
        energy = power[k - 2:k + 3].sum()
        cents = 1200 * math.log2(f / 440)
        semitones = round(cents / 100)
        total += energy
        if abs(cents - 100 * semitones) <= 20:
            in_tune += energy
            if PITCH_CLASSES[(semitones + 9) % 12] not in allowed:
                outside += energy
    return in_tune / total, outside / total


def autocorrelation_peaks(x, step):
    """The onset envelope's autocorrelation peaks in 0.2 ... 4 s: (lag in seconds, height)."""
    size, hop = 512, 128
    looped = np.concatenate([x, x[:size]])  # the loop runs on into its start
    windows = np.lib.stride_tricks.sliding_window_view(looped, size)[:len(x):hop]
    frames = np.abs(np.fft.rfft(windows * np.hanning(size), axis=1))
    flux = np.maximum(frames - np.roll(frames, 1, axis=0), 0).sum(axis=1)
    flux -= flux.mean()
    spectrum = np.fft.rfft(flux)
    correlation = np.fft.irfft(np.abs(spectrum) ** 2, len(flux))  # circular: the loop is seamless
    seconds = hop / RATE
    peaks = []
    for lag in range(int(0.2 / seconds), int(4 / seconds) + 1):
        a, b, c = correlation[lag - 1:lag + 2]
        if b > a and b >= c:
            offset = 0.5 * (a - c) / (a - 2 * b + c)
            peaks.append(((lag + offset) * seconds, b))
    return peaks


def check(wav_path):
    """The failures of one tune, and its measures."""
    tune = wav_path.stem
    facts = json.loads(wav_path.with_suffix(".json").read_text())
    form, samples = read_wav(wav_path)
    failures, measures = [], {}

    frames = math.floor(facts["bars"] * facts["beats"] * 60 / facts["bpm"] * RATE)
    if form != {"channels": 1, "bits": 16, "rate": RATE} or len(samples) != frames:
        failures.append(f"format {form} with {len(samples)} frames, not mono 16-bit {RATE} Hz with {frames}")

    peak = int(np.abs(samples).max())
    rms = float(np.sqrt(np.mean((samples / 32767.0) ** 2)))
    measures["peak"], measures["rms"] = peak, round(rms, 5)
    if peak > 16384:
        failures.append(f"a sample of {peak} beyond the soft limit 16384")
    if not 0.055 <= rms <= 0.060:
        failures.append(f"RMS {rms:.5f} outside 0.055 ... 0.060")

    sox = sox_reading(wav_path)
    if (sox["channels"], sox["rate"], sox["bits"], sox["frames"], sox["read"]) != (1, RATE, 16, len(samples),
                                                                                    len(samples)):
        failures.append(f"sox reads {sox}, not what the wave module reads")
    if abs(sox["peak"] - peak / 32768) > 1e-4 or abs(sox["rms"] - float(np.sqrt(np.mean((samples / 32768) ** 2)))) > 1e-4:
        failures.append(f"sox reads peak {sox['peak']} and RMS {sox['rms']}, numpy {peak / 32768:.6f} and {rms:.6f}")

    x = samples / 32767.0
    allowed = set(facts["chordPitchClasses"]) | set(facts["melodyPitchClasses"])
    in_tune, outside = tuning(x, allowed)
    measures["in tune"], measures["outside"] = round(in_tune, 4), round(outside, 4)
    if in_tune < 0.95:
        failures.append(f"only {in_tune:.1%} of the peak energy within 20 cents of equal temperament")
    if outside >= 0.01:
        failures.append(f"{outside:.1%} of the peak energy on pitch classes outside {sorted(allowed)}")

    step = 60 / facts["bpm"] / 2
    beat = 2 * step
    peaks = autocorrelation_peaks(x, step)
    lag = max(peaks, key=lambda p: p[1])[0]
    steps = max(1, round(lag / step))
    measures["strongest lag in steps"] = round(lag / step, 3)
    if abs(lag - steps * step) > 0.01 * steps * step:
        failures.append(f"the strongest onset period {lag:.4f} s is no whole number of {step:.4f} s steps")
    if not any(abs(p[0] - beat) <= 0.02 * beat for p in peaks):
        failures.append(f"no onset period within 2 % of the beat {beat:.4f} s")

    jumps = np.abs(np.diff(x))
    wrap = abs(x[0] - x[-1])
    limit = float(np.percentile(jumps, 99.9))
    measures["wrap"], measures["99.9th step"] = round(float(wrap), 5), round(limit, 5)
    if wrap > limit:
        failures.append(f"the step from the end to the start {wrap:.5f} beyond the 99.9th percentile {limit:.5f}")
    return tune, failures, measures


def main():
    if sys.argv[1:] == ["--can-run"]:
        sys.exit(0 if np is not None and shutil.which("sox") else 1)
    folder = pathlib.Path(sys.argv[1])
    failed = False
    with multiprocessing.Pool() as pool:
        results = pool.map(check, sorted(folder.glob("*.wav")))
    for tune, failures, measures in results:
        for failure in failures:
            print(f"{tune}: {failure}", file=sys.stderr)
        failed = failed or bool(failures)
        print(f"{tune}: {'FAILED' if failures else 'ok'} " + ", ".join(f"{k} {v}" for k, v in measures.items()))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
