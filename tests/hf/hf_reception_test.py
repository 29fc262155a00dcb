#!/usr/bin/python3
"""A short broadcast through one of GNU Radio's HF channels, received by the built skyrx.

The broadcast (station polarity: the start tone, 16 phasing lines, 120 rows of the sample chart
sent twice each, the stop tone) is made and sent through the channel at test time, in a scratch
folder; skyrx receives it on the fast clock with the operator and the archive, as a station runs
it. The operator's grab is laid over the chart sent: its shares of pixels exact and within one
level must stay above the channel's floors, and the operator must have done what it does on that
channel. A full-resolution chart filed beside the screen (NAME-full.png) is scored the same way
against its own floors, where the channel states them.

    hf_reception_test.py BUILD CHANNEL [--keep DIR]

Exits 77 (skipped) when GNU Radio is missing, unless CI is set: there it must run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
PYTHON = "/usr/bin/python3"  # Debian's, which has gnuradio
SEED = 3
PHASED_WITHIN_PX = 2  # of the screen's 625 a line
SCREEN_LINE_START = 10 / 5000  # pixel x is measured from sample 8 x + 7 of the line's 5000


class Case:
    def __init__(self, arguments, screen, acts, filter_share=None, full=None, seed=SEED):
        self.arguments = arguments        # of hf_channel.py
        self.seed = seed                  # of the channel's fading and noise
        self.screen = screen              # floors (exact, within one) of the operator's grab
        self.acts = acts                  # what the operator must have done: cleared, phased, grabbed
        self.filter_share = filter_share  # least and most of the lines the fax-band filter was on
        self.full = full                  # floors of NAME-full.png, once the station files one


# Floors a few points under what was measured (see the figures printed).
CASES = {
    "clean": Case(["--channel", "clean"], (0.80, 0.90), ("cleared", "phased", "grabbed"),
                  (0, 0), full=(0.9, 0.95)),
    "awgn": Case(["--channel", "awgn", "--snr", "10"], (0.50, 0.80),
                 ("cleared", "phased", "grabbed"), (0.9, 1), full=(0.55, 0.86)),
    "good": Case(["--channel", "good", "--snr", "20"], (0.58, 0.80),
                 ("cleared", "phased", "grabbed"), full=(0.73, 0.88)),
    "moderate": Case(["--channel", "moderate", "--snr", "20"], (0.55, 0.76),
                     ("cleared", "phased", "grabbed"), full=(0.68, 0.74)),
    # The start tone, and with another seed the stop tone and the phasing's
    # beginning, through a fade at 5 dB.
    "moderate5": Case(["--channel", "moderate", "--snr", "5"], (0.29, 0.52),
                      ("cleared", "phased", "grabbed")),
    "moderate5_stop": Case(["--channel", "moderate", "--snr", "5"], (0.29, 0.52),
                           ("cleared", "phased", "grabbed"), seed=7),
    "poor": Case(["--channel", "poor", "--snr", "20"], (0.50, 0.70), ("cleared", "grabbed"),
                 full=(0.64, 0.7)),
    "carrier": Case(["--channel", "awgn", "--snr", "20", "--carrier", "1900:-10"],
                    (0.42, 0.80), ("cleared", "phased", "grabbed"), (0, 0.05), full=(0.35, 0.82)),
    "drift": Case(["--channel", "awgn", "--snr", "20", "--drift", "3:6"], (0.68, 0.88),
                  ("cleared", "phased", "grabbed"), (0, 0.05), full=(0.74, 0.92)),
}


def gnuradio_present():
    return subprocess.run([PYTHON, "-c", "import gnuradio.channels"],
                          capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("channel", choices=sorted(CASES))
    parser.add_argument("--keep", default=None, help="receive in this folder and leave it")
    args = parser.parse_args()
    if not gnuradio_present():
        if os.environ.get("CI"):
            sys.exit("GNU Radio is missing (python3-gnuradio): under CI this test must run")
        print("skipped: GNU Radio is missing")
        sys.exit(77)
    case = CASES[args.channel]
    build = os.path.abspath(args.build)
    folder = args.keep or tempfile.mkdtemp(prefix="hf-reception-")
    os.makedirs(folder, exist_ok=True)
    try:
        failures = receive_and_check(build, folder, args.channel, case)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


def receive_and_check(build, folder, name, case):
    sys.path.insert(0, HERE)
    import charts_filed
    import fax_score

    def at(f):
        return os.path.join(folder, f)

    subprocess.run([PYTHON, os.path.join(HERE, "make_broadcast.py"), os.path.join(build, "faxgen"),
                    at("broadcast.wav"), at("sent.pgm"), "--phasing", "16", "--rows", "100:120"],
                   check=True)
    subprocess.run([PYTHON, os.path.join(HERE, "hf_channel.py"), at("broadcast.wav"),
                    at("input.wav"), "--seed", str(case.seed)] + case.arguments, check=True)
    shutil.copy(os.path.join(SOURCE, "skyrx-broadcast.cfg"), at("skyrx.cfg"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("SKYRX_")}
    env.update({"SKYRX_AUDIO": "input.wav", "SKYRX_CLOCK": "fast", "SKYRX_DISPLAY": "none",
                "SKYRX_TIME": "2026-12-22T12:00:00", "TZ": "UTC", "SKYRX_ARCHIVE": "charts",
                "SKYRX_OPERATOR": "on", "SKYRX_KEYS": "end:G end+1:Esc"})
    run = subprocess.run([os.path.join(build, "skyrx")], cwd=folder, env=env,
                         capture_output=True, text=True)
    print(run.stderr, end="")
    failures = []
    if run.returncode != 0:
        return [f"skyrx ended with {run.returncode}"]
    name, record = charts_filed.first_filed(at("charts"))
    acts = " / ".join(a.get("act", "") for a in record.get("operator", []))
    done = {"cleared": "screen cleared" in run.stderr,
            "phased": "phased by" in acts,
            "grabbed": bool(record.get("grab_file")) and "written" in acts}
    for act in case.acts:
        if not done[act]:
            failures.append(f"the operator has not {act} the chart")

    if case.filter_share:
        share = record.get("input", {}).get("filter_share")
        least, most = case.filter_share
        print(f"the fax-band filter was on {share} of the lines")
        if share is None or not least <= share <= most:
            failures.append(f"the fax-band filter was on {share} of the lines, not {least}..{most}")

    sent = fax_score.read_sent(at("sent.pgm"))
    # The operator's grab; where it took none, the screen at the recording's end.
    grabs = sorted(f for f in os.listdir(folder) if f.endswith(".raw"))
    grab = at(record["grab_file"] if done["grabbed"] else grabs[-1]) if grabs else None
    if not grab or not os.path.exists(grab):
        failures.append("no grab")
    else:
        screen = fax_score.fit(sent, fax_score.read_received(grab, "screen"), "screen")
        failures += floors("screen", screen, case.screen)
        landed = ((screen["dx_line"] - SCREEN_LINE_START + 0.5) % 1.0 - 0.5) * 625
        print(f"the line start landed {landed:+.1f} px from the left edge")
        if "phased" in case.acts and abs(landed) > PHASED_WITHIN_PX:
            failures.append(f"phased {landed:+.1f} px off the left edge")
    full = at(os.path.join("charts", name + "-full.png")) if name else None
    if case.full:
        if not full or not os.path.exists(full):
            failures.append("no full-resolution chart filed")
        else:
            chart = fax_score.fit(sent, fax_score.read_received(full, "full"), "full")
            failures += floors("full chart", chart, case.full)
    return failures


def floors(what, result, floor):
    print(f"{what}: {result['exact']:.3f} exact (floor {floor[0]}), {result['within_one']:.3f} "
          f"within one (floor {floor[1]}), line start at {result['dx_line']:.4f} of the line")
    failures = []
    if result["exact"] < floor[0]:
        failures.append(f"{what}: {result['exact']:.3f} exact, below {floor[0]}")
    if result["within_one"] < floor[1]:
        failures.append(f"{what}: {result['within_one']:.3f} within one, below {floor[1]}")
    return failures


if __name__ == "__main__":
    main()
