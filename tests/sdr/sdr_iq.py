#!/usr/bin/python3
"""Lays recordings of one broadcast side by side in one I/Q recording, as an SDR hears them.

Each input is the broadcast as one frequency carries it: a mono WAV of the fax tone (the audio of
an upper-sideband receiver, as faxgen writes it) or a stereo WAV of its complex baseband with the
dial at 0 Hz (I left, Q right, as hf_channel.py --iq writes it), at the output's rate. Each is
placed with the tones' centre OFFSET Hz from the recording's 0 Hz (the station's listed frequency
less the SDR's centre), 1.9 kHz above its dial.

    sdr_iq.py OUT [--format wav|cf32|cu8] [--level DBFS] IN:OFFSET[:GAIN_DB] ...

  --format  wav: a stereo 16-bit WAV, I left and Q right (what paplay plays to a null sink);
            cf32: raw 32-bit float pairs; cu8: raw unsigned 8-bit pairs, 127.5 at 0, as rtl_sdr
            writes them
  --level   the sum's peak, in dB of full scale (default -3)
"""

import argparse
import sys
import wave

import numpy as np

TONE_CENTRE = 1900.0


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: 16-bit PCM only")
        rate, channels, frames = w.getframerate(), w.getnchannels(), w.readframes(w.getnframes())
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32768.0
    if channels == 2:
        return rate, samples[0::2] + 1j * samples[1::2]
    # The analytic signal of the audio: its positive frequencies, twice over.
    spectrum = np.fft.fft(samples)
    n = len(samples)
    spectrum[1:(n + 1) // 2] *= 2
    spectrum[(n + 1) // 2:] = 0
    return rate, np.fft.ifft(spectrum)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("output")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--format", choices=["wav", "cf32", "cu8"], default="wav")
    parser.add_argument("--level", type=float, default=-3.0)
    args = parser.parse_args()

    total, rate = None, None
    for item in args.inputs:
        parts = item.split(":")
        path, offset = parts[0], float(parts[1])
        gain = 10 ** (float(parts[2]) / 20) if len(parts) > 2 else 1.0
        this_rate, baseband = read_wav(path)
        if rate is not None and this_rate != rate:
            sys.exit(f"{path}: {this_rate} Hz, not {rate} as the others")
        rate = this_rate
        t = np.arange(len(baseband)) / rate
        placed = gain * baseband * np.exp(2j * np.pi * (offset - TONE_CENTRE) * t)
        if total is None:
            total = placed
        else:
            n = max(len(total), len(placed))
            total = np.pad(total, (0, n - len(total))) + np.pad(placed, (0, n - len(placed)))
    peak = max(np.max(np.abs(total.real)), np.max(np.abs(total.imag))) or 1.0
    total *= 10 ** (args.level / 20) / peak
    if args.format == "cf32":
        pairs = np.empty(2 * len(total), dtype="<f4")
        pairs[0::2], pairs[1::2] = total.real, total.imag
        pairs.tofile(args.output)
    elif args.format == "cu8":
        pairs = np.empty(2 * len(total))
        pairs[0::2], pairs[1::2] = total.real, total.imag
        np.clip(np.round(pairs * 127.5 + 127.5), 0, 255).astype(np.uint8).tofile(args.output)
    else:
        pcm = np.empty(2 * len(total), dtype="<i2")
        pcm[0::2] = np.round(total.real * 32767)
        pcm[1::2] = np.round(total.imag * 32767)
        with wave.open(args.output, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(int(rate))
            w.writeframes(pcm.tobytes())


if __name__ == "__main__":
    main()
