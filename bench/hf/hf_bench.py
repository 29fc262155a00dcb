#!/usr/bin/python3
"""skyrx beside fldigi on a station's broadcast through GNU Radio's models of HF channels.

One broadcast (station polarity: the start tone, 60 phasing lines, the sample chart of text, grid
and isobars, each row twice, the stop tone) goes through each channel with a fixed seed. skyrx
receives every recording on the fast clock with the operator and the archive, as a station runs
it (skyrx-broadcast.cfg); fldigi (WEFAX576, its automatic start and phasing, its pictures saved to
a folder) hears the same recording played into a PulseAudio null sink, under Xvfb, in real time.
Each picture is laid over the chart sent (tests/hf/fax_score.py): the share of its pixels exact
and within one of 16 levels. Then the operators' acts: whether the start tone cleared the screen,
how far from where it belongs the line start landed (in the screen's pixels, 625 a line; fldigi's
from where it lands on the clean recording) and whether the chart was grabbed (fldigi: whether it
saved a picture, at the stop tone or at its most lines).

    bench/hf/hf_bench.py [--build DIR] [--work DIR] [--channels NAME,...] [--no-fldigi]
                         [--skyrx-env VAR=VALUE ...] [--markdown]

Recordings and fldigi's pictures are kept in the work folder (default BUILD/hf-bench) and used
again on the next run; skyrx is run afresh every time. fldigi takes the broadcast's length
(about 8.5 minutes) for all channels together, the first time.
"""

import argparse
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xmlrpc.client

# One thread a scoring process: the pool runs several.
os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "hf"))
import charts_filed  # noqa: E402
import fax_score  # noqa: E402

PYTHON = "/usr/bin/python3"  # Debian's, which has gnuradio
CHANNEL = os.path.join(SOURCE, "tests", "hf", "hf_channel.py")
BROADCAST = os.path.join(SOURCE, "tests", "hf", "make_broadcast.py")

# name: (label, SNR shown, hf_channel.py arguments)
CHANNELS = [
    ("clean", "band-pass only", "-", ["--channel", "clean"]),
    ("awgn20", "white noise", "20", ["--channel", "awgn", "--snr", "20"]),
    ("awgn10", "white noise", "10", ["--channel", "awgn", "--snr", "10"]),
    ("awgn5", "white noise", "5", ["--channel", "awgn", "--snr", "5"]),
    ("good20", "good (0.5 ms, 0.1 Hz)", "20", ["--channel", "good", "--snr", "20"]),
    ("good10", "good (0.5 ms, 0.1 Hz)", "10", ["--channel", "good", "--snr", "10"]),
    ("good5", "good (0.5 ms, 0.1 Hz)", "5", ["--channel", "good", "--snr", "5"]),
    ("moderate20", "moderate (1 ms, 0.5 Hz)", "20", ["--channel", "moderate", "--snr", "20"]),
    ("moderate10", "moderate (1 ms, 0.5 Hz)", "10", ["--channel", "moderate", "--snr", "10"]),
    ("moderate5", "moderate (1 ms, 0.5 Hz)", "5", ["--channel", "moderate", "--snr", "5"]),
    ("poor20", "poor (2 ms, 1 Hz)", "20", ["--channel", "poor", "--snr", "20"]),
    ("poor10", "poor (2 ms, 1 Hz)", "10", ["--channel", "poor", "--snr", "10"]),
    ("poor5", "poor (2 ms, 1 Hz)", "5", ["--channel", "poor", "--snr", "5"]),
    ("carrier", "carrier 1900 Hz 10 dB down", "20",
     ["--channel", "awgn", "--snr", "20", "--carrier", "1900:-10"]),
    ("drift", "drift 3 to 6 Hz", "20", ["--channel", "awgn", "--snr", "20", "--drift", "3:6"]),
]
SEED = 7

# Where the line start belongs, as a share of the line from the picture's left edge: the screen's
# pixel x is measured from sample 8 x + 7 of 5000 on; fldigi starts its line at the phasing
# pulse's centre, half a twentieth of a line into a station's line.
SCREEN_LINE_START = 10 / 5000
FULL_LINE_START = 0.0
FLDIGI_LINE_START = 0.025
SCREEN_PIXELS_A_LINE = 625
FLDIGI_MAX_LINES = 1000  # the chart's 960 and 40 more


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def line_start_error(dx, expected):
    """In the screen's pixels: how far the line start landed from where it belongs."""
    off = (dx - expected + 0.5) % 1.0 - 0.5
    return off * SCREEN_PIXELS_A_LINE


# ---- the recordings ----------------------------------------------------------------------------

def make_recordings(build, work, channels):
    broadcast = os.path.join(work, "broadcast.wav")
    sent = os.path.join(work, "sent.pgm")
    if not os.path.exists(broadcast):
        run([PYTHON, BROADCAST, os.path.join(build, "faxgen"), broadcast, sent])
    pending = [c for c in channels if not os.path.exists(recording(work, c[0]))]
    with multiprocessing.Pool(min(8, max(1, len(pending)))) as pool:
        pool.starmap(make_recording, [(broadcast, work, c) for c in pending])
    return sent


def recording(work, name):
    return os.path.join(work, "recordings", name + ".wav")


def make_recording(broadcast, work, channel):
    name, _, _, arguments = channel
    os.makedirs(os.path.join(work, "recordings"), exist_ok=True)
    out = recording(work, name)
    run([PYTHON, CHANNEL, broadcast, out + ".part", "--seed", str(SEED)] + arguments)
    os.replace(out + ".part", out)


# ---- skyrx ---------------------------------------------------------------------------------------

def skyrx(build, work, channel, sent, extra_env):
    name = channel[0]
    folder = os.path.join(work, "skyrx", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(os.path.join(SOURCE, "skyrx-broadcast.cfg"), os.path.join(folder, "skyrx.cfg"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("SKYRX_")}
    env.update({"SKYRX_AUDIO": recording(work, name), "SKYRX_CLOCK": "fast",
                "SKYRX_DISPLAY": "none", "SKYRX_TIME": "2026-12-22T12:00:00", "TZ": "UTC",
                "SKYRX_ARCHIVE": "charts", "SKYRX_OPERATOR": "on",
                "SKYRX_KEYS": "end:G end+1:Esc"})
    env.update(extra_env)
    result = subprocess.run([os.path.join(build, "skyrx")], cwd=folder, env=env,
                            capture_output=True, text=True)
    out = {"status": result.returncode, "errors": result.stderr}
    base, record = charts_filed.first_filed(os.path.join(folder, "charts"))
    acts = " / ".join(a.get("act", "") for a in record.get("operator", []))
    out["cleared"] = "screen cleared" in result.stderr
    out["phased"] = "phased by" in acts or "phased by" in result.stderr
    out["grabbed"] = bool(record.get("grab_file")) and "written" in acts
    out["filter_share"] = record.get("input", {}).get("filter_share")
    summary = [line for line in result.stderr.splitlines() if line.startswith("input:")]
    out["input"] = summary[-1] if summary else ""
    # The screen as the operator grabbed it, or at the recording's end when it did not.
    grab = os.path.join(folder, record["grab_file"]) if out["grabbed"] else None
    if not grab or not os.path.exists(grab):
        grabs = sorted(f for f in os.listdir(folder) if f.endswith(".raw"))
        grab = os.path.join(folder, grabs[-1]) if grabs else None
    sent_levels = fax_score.read_sent(sent)
    if grab:
        out["screen"] = fax_score.fit(sent_levels, fax_score.read_received(grab, "screen"),
                                      "screen")
        out["line_start_px"] = line_start_error(out["screen"]["dx_line"], SCREEN_LINE_START)
    full = os.path.join(folder, "charts", base + "-full.png") if base else None
    if full and os.path.exists(full):
        out["full"] = fax_score.fit(sent_levels, fax_score.read_received(full, "full"), "full")
        out["full_line_start_px"] = line_start_error(out["full"]["dx_line"], FULL_LINE_START)
    return name, out


# ---- fldigi --------------------------------------------------------------------------------------

FLDIGI_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<FLDIGI_DEFS>
<FLDIGI_VERSION>4.1.23</FLDIGI_VERSION>
<MYCALL>N0CALL</MYCALL>
<AUDIOIO>2</AUDIOIO>
<PULSESERVER>unix:{pulse}/native</PULSESERVER>
<WEFAXSAVEDIR>{save}/</WEFAXSAVEDIR>
</FLDIGI_DEFS>
"""

PULSE_CONFIG = """load-module module-native-protocol-unix auth-anonymous=1 socket={pulse}/native
load-module module-null-sink sink_name=fax rate=11025 channels=1
set-default-sink fax
set-default-source fax.monitor
"""


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def fldigi(work, name, display):
    """One recording through fldigi; its saved picture goes to work/fldigi/NAME.png."""
    target = os.path.join(work, "fldigi", name + ".png")
    facts_path = os.path.join(work, "fldigi", name + ".json")
    with tempfile.TemporaryDirectory(prefix="hfbench-fldigi-") as scratch:
        pulse, config, home, save = (os.path.join(scratch, d) for d in ("p", "c", "h", "s"))
        for d in (pulse, config, home, save):
            os.makedirs(d)
        with open(os.path.join(pulse, "default.pa"), "w") as f:
            f.write(PULSE_CONFIG.format(pulse=pulse))
        with open(os.path.join(config, "fldigi_def.xml"), "w") as f:
            f.write(FLDIGI_CONFIG.format(pulse=pulse, save=save))
        # The server's own runtime folder, whatever the caller has exported.
        penv = {k: v for k, v in os.environ.items() if not k.startswith(("PULSE_", "XDG_"))}
        penv.update({"HOME": pulse, "XDG_RUNTIME_DIR": pulse, "PULSE_RUNTIME_PATH": pulse})
        server = subprocess.Popen(["pulseaudio", "-n", "-F", os.path.join(pulse, "default.pa"),
                                   "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no"],
                                  env=penv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program = None
        states = []
        try:
            for _ in range(50):
                if os.path.exists(os.path.join(pulse, "native")):
                    break
                time.sleep(0.1)
            port = free_port()
            fenv = dict(penv, DISPLAY=display, PULSE_SERVER="unix:" + pulse + "/native")
            program = subprocess.Popen(
                ["fldigi", "--config-dir", config + "/", "--home-dir", home + "/",
                 "--xmlrpc-server-port", str(port), "--arq-server-port", str(free_port()),
                 "--kiss-server-port-io", str(free_port()), "--kiss-server-port-o",
                 str(free_port())], env=fenv, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            rpc = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}")
            for _ in range(100):
                try:
                    rpc.fldigi.version()
                    break
                except (ConnectionError, OSError):
                    time.sleep(0.2)
            rpc.modem.set_by_name("WEFAX576")
            # fldigi ends a reception at its stop tone or after this many lines, saving the
            # picture; where it missed the stop tone, at 20 s past the chart's end.
            rpc.wefax.set_max_lines(FLDIGI_MAX_LINES)
            time.sleep(1)
            player = subprocess.Popen(["paplay", "--device=fax", recording(work, name)],
                                      env=fenv)
            while player.poll() is None:
                state = rpc.wefax.state_string()
                if not states or states[-1] != state:
                    states.append(state)
                time.sleep(1)
            for _ in range(120):
                if os.listdir(save):
                    break
                time.sleep(0.5)
            # Taken once fldigi has finished writing it.
            sizes = []
            for _ in range(60):
                sizes.append(sum(os.path.getsize(os.path.join(save, p)) for p in os.listdir(save)))
                if len(sizes) > 4 and sizes[-1] == sizes[-5] and sizes[-1] > 0:
                    break
                time.sleep(0.5)
            states.append(rpc.wefax.state_string())
            pictures = sorted(os.listdir(save))
            if pictures:
                shutil.copy(os.path.join(save, pictures[-1]), target)
            with open(facts_path, "w") as f:
                json.dump({"states": states, "saved": pictures}, f)
        finally:
            stop(program)
            stop(server)
    return name


def run_fldigi(work, names):
    os.makedirs(os.path.join(work, "fldigi"), exist_ok=True)
    pending = [n for n in names if not os.path.exists(os.path.join(work, "fldigi", n + ".json"))]
    if not pending:
        return
    display = ":%d" % (100 + os.getpid() % 800)
    screen = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten",
                               "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        print(f"fldigi: {len(pending)} recordings in real time ...", file=sys.stderr)
        with multiprocessing.Pool(len(pending)) as pool:
            pool.starmap(fldigi, [(work, n, display) for n in pending])
    finally:
        stop(screen)


def score_fldigi(work, name, sent):
    picture = os.path.join(work, "fldigi", name + ".png")
    out = {}
    with open(os.path.join(work, "fldigi", name + ".json")) as f:
        facts = json.load(f)
    states = " ".join(facts["states"])
    out["started"] = "phasing" in states.lower() or "receiving" in states.lower() or bool(
        facts["saved"])
    out["saved"] = bool(facts["saved"])
    # Its file name ends in _ok at the stop tone, _max at the most lines.
    out["stopped"] = out["saved"] and facts["saved"][-1].endswith("_ok.png")
    if os.path.exists(picture):
        out["full"] = fax_score.fit(fax_score.read_sent(sent),
                                    fax_score.read_received(picture, "full", "tones"), "full")
        out["line_start_px"] = line_start_error(out["full"]["dx_line"], FLDIGI_LINE_START)
    return name, out


# ---- the table -----------------------------------------------------------------------------------

def figures(result, key):
    if key not in result:
        return "–"
    return f"{result[key]['exact']:.3f} / {result[key]['within_one']:.3f}"


def acts_skyrx(r):
    phased = f"{r['line_start_px']:+.1f} px" if "line_start_px" in r else "–"
    return (f"{'cleared' if r['cleared'] else 'NOT cleared'}, "
            f"{'phased' if r['phased'] else 'NOT phased'} {phased}, "
            f"{'grabbed' if r['grabbed'] else 'NOT grabbed'}")


def acts_fldigi(r):
    if not r:
        return "–"
    phased = f"{r['line_start_px']:+.1f} px" if "line_start_px" in r else "–"
    saved = "NOT saved" if not r["saved"] else "saved at the stop tone" if r["stopped"] else \
        "saved at the most lines"
    return f"{'started' if r['started'] else 'NOT started'}, phased {phased}, {saved}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--work", default=None)
    parser.add_argument("--channels", default=None)
    parser.add_argument("--no-fldigi", action="store_true")
    parser.add_argument("--skyrx-env", action="append", default=[])
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "hf-bench"))
    os.makedirs(work, exist_ok=True)
    channels = CHANNELS
    if args.channels:
        wanted = args.channels.split(",")
        channels = [c for c in CHANNELS if c[0] in wanted]
    extra_env = dict(e.split("=", 1) for e in args.skyrx_env)

    sent = make_recordings(build, work, channels)
    names = [c[0] for c in channels]
    with multiprocessing.Pool(8) as pool:
        ours = dict(pool.starmap(skyrx, [(build, work, c, sent, extra_env) for c in channels]))
    theirs = {}
    if not args.no_fldigi:
        run_fldigi(work, names)
        with multiprocessing.Pool(8) as pool:
            theirs = dict(pool.starmap(score_fldigi, [(work, n, sent) for n in names]))
        # fldigi's line start on the clean recording is where it puts it: the others against it.
        clean = theirs.get("clean", {}).get("full")
        if clean:
            print(f"fldigi's line start on the clean recording: "
                  f"{line_start_error(clean['dx_line'], FLDIGI_LINE_START):+.1f} px from the "
                  "phasing pulse's centre", file=sys.stderr)
            for t in theirs.values():
                if "full" in t:
                    t["line_start_px"] = line_start_error(t["full"]["dx_line"], clean["dx_line"])

    if args.markdown:
        print("| channel | SNR | skyrx screen | skyrx full chart | fldigi | skyrx operator | "
              "fldigi |")
        print("|---|---|---|---|---|---|---|")
        for name, label, snr, _ in channels:
            r, t = ours[name], theirs.get(name, {})
            print(f"| {label} | {snr} | {figures(r, 'screen')} | {figures(r, 'full')} | "
                  f"{figures(t, 'full')} | {acts_skyrx(r)} | {acts_fldigi(t)} |")
    else:
        print(f"{'channel':<12} {'screen':>13} {'full chart':>13} {'fldigi':>13}  filter  "
              "skyrx operator / fldigi")
        for name, label, snr, _ in channels:
            r, t = ours[name], theirs.get(name, {})
            share = r.get("filter_share")
            share_text = f"{100 * share:4.0f} %" if share is not None else "    –"
            print(f"{name:<12} {figures(r, 'screen'):>13} {figures(r, 'full'):>13} "
                  f"{figures(t, 'full'):>13}  {share_text}  {acts_skyrx(r)} / {acts_fldigi(t)}")
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump({"skyrx": ours, "fldigi": theirs}, f, indent=1, default=str)


if __name__ == "__main__":
    main()
