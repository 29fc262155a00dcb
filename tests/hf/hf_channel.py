#!/usr/bin/python3
"""Sends a recording of the fax tone through a model of an HF channel, with GNU Radio's blocks.

The broadcast (a mono WAV, as faxgen writes it) is what a station's transmitter sends on upper
sideband. Its analytic signal (GNU Radio's Hilbert filter) is the RF channel seen from the
receiver's dial; on it act, as chosen, the multipath fading of GNU Radio's selective fading model
(two Rayleigh paths of equal power, the ITU-R F.1487 / CCIR 520 channels), a slow frequency drift and
a steady carrier. The receiver's product detector takes the real part; white noise is added and
the whole passes the radio's 300-3300 Hz filter. The same arguments and seed give the same file.

    hf_channel.py IN.wav OUT.wav [--channel clean|awgn|good|moderate|poor] [--snr DB]
                  [--seed N] [--drift FROM:TO] [--carrier HZ:DB] [--iq]

  --channel  clean: the radio's filter only; awgn: white noise only; good, moderate, poor: two
             paths 0.5, 1 and 2 ms apart with 0.1, 0.5 and 1 Hz Doppler spread, and noise
  --snr      tone power over noise power in the 300-3300 Hz band, in dB (default 10; not used
             by clean)
  --drift    the signal's frequency moves linearly from FROM to TO Hz over the recording
  --carrier  a steady carrier at HZ, DB below the tone's power (a negative DB: -10)
  --iq       write the channel's complex output (I left, Q right) instead of the real audio: the
             receiver's baseband before its product detector, for an SDR's channel

The output is 16-bit PCM at the input's rate, scaled to peak at -1 dBFS.
"""

import argparse
import sys
import wave

import numpy as np
from gnuradio import analog, blocks, channels, filter, gr

PATHS = {  # channel: (path spacing in seconds, Doppler spread in Hz)
    "good": (0.5e-3, 0.1),
    "moderate": (1.0e-3, 0.5),
    "poor": (2.0e-3, 1.0),
}
BAND = (300.0, 3300.0)
HILBERT_TAPS = 129
BAND_TAPS_TRANSITION = 150.0


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: 16-bit PCM only")
        rate, channels_, frames = w.getframerate(), w.getnchannels(), w.readframes(w.getnframes())
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float32) / 32768.0
    return rate, samples[::channels_]


def write_wav(path, rate, columns):
    data = np.stack(columns, axis=1) if len(columns) > 1 else columns[0][:, None]
    peak = float(np.max(np.abs(data))) or 1.0
    pcm = np.round(data * (10 ** (-1 / 20) / peak) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(data.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def analytic(samples):
    """The broadcast's analytic signal, its delay taken off."""
    top = gr.top_block()
    src = blocks.vector_source_f(samples.tolist() + [0.0] * HILBERT_TAPS)
    hil = filter.hilbert_fc(HILBERT_TAPS)
    sink = blocks.vector_sink_c()
    top.connect(src, hil, sink)
    top.run()
    delay = (HILBERT_TAPS - 1) // 2
    return np.array(sink.data())[delay:delay + len(samples)]


def faded(signal, rate, channel, seed):
    spacing, doppler = PATHS[channel]
    top = gr.top_block()
    src = blocks.vector_source_c(signal.tolist())
    # The model's taps start at the first path: they must reach past the last one.
    taps = int(np.ceil(spacing * rate)) + 8
    model = channels.selective_fading_model(8, doppler / rate, False, 4.0, seed,
                                            [0.0, spacing * rate], [np.sqrt(0.5), np.sqrt(0.5)], taps)
    sink = blocks.vector_sink_c()
    top.connect(src, model, sink)
    top.run()
    return np.array(sink.data())


def noise(count, rate, power, seed, complex_):
    """White Gaussian noise of the given power in the radio's band, from GNU Radio's source."""
    top = gr.top_block()
    if complex_:
        src = analog.noise_source_c(analog.GR_GAUSSIAN, 1.0, seed)
        head = blocks.head(gr.sizeof_gr_complex, count)
        taps = filter.firdes.complex_band_pass(1.0, rate, BAND[0], BAND[1], BAND_TAPS_TRANSITION)
        band = filter.fir_filter_ccc(1, taps)
        sink = blocks.vector_sink_c()
    else:
        src = analog.noise_source_f(analog.GR_GAUSSIAN, 1.0, seed)
        head = blocks.head(gr.sizeof_float, count)
        taps = filter.firdes.band_pass(1.0, rate, BAND[0], BAND[1], BAND_TAPS_TRANSITION)
        band = filter.fir_filter_fff(1, taps)
        sink = blocks.vector_sink_f()
    top.connect(src, head, band, sink)
    top.run()
    out = np.array(sink.data())
    return out * np.sqrt(power / np.mean(np.abs(out) ** 2))


def radio_filter(samples, rate):
    top = gr.top_block()
    taps = filter.firdes.band_pass(1.0, rate, BAND[0], BAND[1], BAND_TAPS_TRANSITION)
    src = blocks.vector_source_f(samples.tolist() + [0.0] * len(taps))
    band = filter.fir_filter_fff(1, taps)
    sink = blocks.vector_sink_f()
    top.connect(src, band, sink)
    top.run()
    delay = (len(taps) - 1) // 2
    return np.array(sink.data())[delay:delay + len(samples)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--channel", choices=["clean", "awgn"] + sorted(PATHS), default="awgn")
    parser.add_argument("--snr", type=float, default=10.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--drift", default=None)
    parser.add_argument("--carrier", default=None)
    parser.add_argument("--iq", action="store_true")
    args = parser.parse_args()

    rate, samples = read_wav(args.input)
    sent = analytic(samples)
    # Power of the tone as sent: the channel's paths share it, so it is also the mean received power.
    power = float(np.mean(np.abs(sent) ** 2))
    received = faded(sent, rate, args.channel, args.seed) if args.channel in PATHS else sent
    t = np.arange(len(received)) / rate
    if args.drift:
        start, end = (float(v) for v in args.drift.split(":"))
        offset = start + (end - start) * t / max(t[-1], 1e-9)
        received = received * np.exp(2j * np.pi * np.cumsum(offset) / rate)
    if args.carrier:
        hz, db = (float(v) for v in args.carrier.split(":"))
        received = received + np.sqrt(power * 10 ** (db / 10)) * np.exp(2j * np.pi * hz * t)

    if args.iq:
        out = received
        if args.channel != "clean":
            out = out + noise(len(out), rate, power / 10 ** (args.snr / 10), args.seed + 1000, True)
        write_wav(args.output, rate, [out.real.astype(np.float32), out.imag.astype(np.float32)])
        return
    # The product detector: the real part carries half the analytic signal's power.
    audio = received.real
    if args.channel != "clean":
        audio = audio + noise(len(audio), rate, power / 2 / 10 ** (args.snr / 10), args.seed + 1000,
                              False)
    write_wav(args.output, rate, [radio_filter(audio, rate).astype(np.float32)])


if __name__ == "__main__":
    main()
