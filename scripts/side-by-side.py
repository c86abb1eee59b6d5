#!/usr/bin/env python3
"""Measures Tolm beside Debian's japa (a lean JACK analyser) on the same pink noise.

A tool, not a test: it needs an idle machine to mean much and takes a few minutes.

One dummy JACK server (48 kHz, 256-sample periods), jnoise's pink output connected to the
analysers' first input, and one X server (Xvfb) are started for the run. Then, for each
round, each program is started alone, pinned to one core (taskset), its window 1440 x 900:
  - Tolm through its start-up as a user does it (the manual mode card), then either left on
    its first screen ("idle": main window shown, JACK running, no screen measuring) or
    taken to the analyser screen (the "4" tab) with Play pressed ("rta");
  - japa with its default analysis.
After a settling time its threads are read from /proc over an interval:
  CPU %        utime + stime of all threads over the interval, in % of one core;
  wake-ups/s   voluntary context switches of all threads (each is a sleep that ends in a
               wake-up), and the same without the JACK callback thread (the libjack thread
               that switched most; libjack's threads are found from their stacks with gdb
               before the interval starts);
  memory       RssAnon + RssFile from /proc/<pid>/status a few seconds after start (MB);
  threads      the number of threads at the end of the interval.
The rounds alternate which program goes first. The figures of every interval are printed,
then the median of each and the least (other work on the machine only adds to a figure).

  scripts/side-by-side.py --tolm build/release/Tolm [--mode rta|idle|both] [--rounds 3]
                          [--seconds 20] [--cpu N] [--shots DIR]

Needs: xvfb, xdotool, imagemagick, jackd2, gdb, japa, jnoise (apt-get install japa jnoise).
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
WIDTH, HEIGHT = 1440, 900


def run(args, env=None, check=True):
    return subprocess.run(args, env=env, check=check, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def wait_until(what, seconds, probe):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


class Threads:
    """One reading of a process's threads from /proc."""

    def __init__(self, pid):
        self.when = time.monotonic()
        self.ticks = {}
        self.switches = {}
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    voluntary = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
            except (FileNotFoundError, ProcessLookupError, AttributeError):
                continue  # the thread ended meanwhile
            # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
            self.ticks[int(tid)] = int(fields[11]) + int(fields[12])
            self.switches[int(tid)] = voluntary


def memory_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        text = f.read()
    kib = sum(int(re.search(rf"^{k}:\s+(\d+)", text, re.M).group(1)) for k in ("RssAnon", "RssFile"))
    return kib / 1024.0


def jack_threads(pid):
    """The thread ids whose stacks run in libjack."""
    out = run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 30"], check=False)
    found, current = set(), None
    for line in out.splitlines():
        m = re.match(r"^Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", line)
        if m:
            current = int(m.group(1))
        elif current is not None and "libjack" in line:
            found.add(current)
    return found


def windows_of(display_env, pid):
    out = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "."], env=display_env, check=False)
    result = []
    for w in out.split():
        geometry = run(["xdotool", "getwindowgeometry", "--shell", w], env=display_env, check=False)
        size = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if "WIDTH" in size:
            name = run(["xdotool", "getwindowname", w], env=display_env, check=False).strip()
            result.append((w, int(size["WIDTH"]), int(size["HEIGHT"]), name))
    return result


class Session:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="side-by-side-")
        # One name for every run: a server of a run that was killed leaves its place taken
        # (a machine runs only a few), and the next server of the same name takes it back.
        self.server = "tolm-side-by-side"
        self.procs = []
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(w)
        display = os.read(r, 16).decode().strip()
        os.close(r)
        self.env = dict(os.environ, DISPLAY=":" + display, JACK_DEFAULT_SERVER=self.server, JACK_NO_START_SERVER="1")
        self.env.pop("JACK_PROMISCUOUS_SERVER", None)
        # A machine runs only a few JACK servers at once: wait for a free place.
        jack_log = os.path.join(self.work, "jackd.log")
        for attempt in range(60):
            with open(jack_log, "w") as log:
                jackd = subprocess.Popen(["jackd", "-r", "-S", "-t", "2000", "-n", self.server, "-d", "dummy",
                                          "-r", "48000", "-p", "256", "-C", "2", "-P", "2"],
                                         env=self.env, stdout=log, stderr=log, start_new_session=True)
            if run(["jack_wait", "-s", self.server, "-w", "-t", "10"], env=self.env, check=False).strip().endswith("available"):
                break
            jackd.terminate()
            jackd.wait()
            print("waiting for a JACK server's place: " + open(jack_log).read().strip().splitlines()[0], file=sys.stderr)
            time.sleep(10)
        else:
            sys.exit("no JACK server could start:\n" + open(jack_log).read())
        self.procs.append(jackd)
        self.procs.append(subprocess.Popen(["jnoise"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until("jnoise", 10, lambda: "jnoise:pink" in run(["jack_lsp", "-s", self.server], env=self.env, check=False))
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    def connect(self, port):
        wait_until(port, 20, lambda: port in run(["jack_lsp", "-s", self.server], env=self.env, check=False))
        run(["jack_connect", "-s", self.server, "jnoise:pink", port], env=self.env, check=False)

    def click(self, window, x, y):
        run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], env=self.env)

    def start_tolm(self, mode, pinned=True):
        env = dict(self.env, HOME=self.home, XDG_RUNTIME_DIR=os.path.join(self.home, "run"),
                   TOLM_UPDATE_SERVER="http://127.0.0.1:9/")
        log = open(os.path.join(self.work, "tolm.log"), "a")
        pin = ["taskset", "-c", str(self.args.cpu)] if pinned else []
        p = subprocess.Popen(pin + [self.args.tolm], env=env, stdout=log, stderr=log)

        def main_or_mode():
            ws = windows_of(self.env, p.pid)
            main = [w for w in ws if w[3] == "Tolm - Pelvano" and w[1] >= 1100]
            if main:
                return ("main", main[0][0])
            cards = [w for w in ws if (w[1], w[2]) == (900, 620)]
            return ("mode", cards[0][0]) if cards else None

        kind, window = wait_until("Tolm's mode window", 300, main_or_mode)
        if kind == "mode":
            self.click(window, 659, 521)  # "메뉴얼 모드로 시작"
            kind, window = wait_until("Tolm's main window", 30, lambda: (lambda r: r if r and r[0] == "main" else None)(main_or_mode()))
        run(["xdotool", "windowsize", window, str(WIDTH), str(HEIGHT)], env=self.env)
        time.sleep(3)
        start_memory = memory_mb(p.pid)
        if mode == "rta":
            self.connect("JUCEJack:in_1")
            self.click(window, 934, 857)  # the "4" tab: the analyser screen
            time.sleep(1)
            self.click(window, 293, 104)  # Play
            # The device may open again meanwhile (dropping the connection), and a click may
            # come before the screen is there: measure only once the curve is drawn.
            for attempt in range(10):
                time.sleep(2)
                run(["jack_connect", "-s", self.server, "jnoise:pink", "JUCEJack:in_1"], env=self.env, check=False)
                time.sleep(1)
                if self.curve_shown():
                    break
                if attempt % 3 == 2:
                    self.click(window, 293, 104)  # Play (again)
            else:
                raise RuntimeError("the analyser screen shows no curve")
        return p, start_memory

    def curve_shown(self):
        """Whether the analyser's plot (below -40 dB, where pink noise's shade lies) is shaded."""
        shot = os.path.join(self.work, "check.png")
        run(["import", "-window", "root", shot], env=self.env, check=False)
        blue = run(["convert", shot, "-crop", "900x300+420+450", "-format", "%[fx:mean.b]", "info:"], check=False)
        try:
            return float(blue) > 0.12  # the empty plot: 0.08
        except ValueError:
            return False

    def start_japa(self):
        p = subprocess.Popen(["taskset", "-c", str(self.args.cpu), "japa", "-J", "-s", self.server], env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_until("japa's window", 30, lambda: run(["xdotool", "search", "--onlyvisible", "--name", "Perceptual Analyser"],
                                                             env=self.env, check=False).split())[0]
        run(["xdotool", "windowsize", window, str(WIDTH), str(HEIGHT)], env=self.env)
        self.connect("japa:in_1")
        time.sleep(3)
        return p, memory_mb(p.pid)

    def measure(self, program, mode):
        p, start_memory = self.start_tolm(mode) if program == "tolm" else self.start_japa()
        try:
            time.sleep(self.args.settle)
            jack = set()
            for _ in range(5):  # the audio device may still be opening
                jack = jack_threads(p.pid)
                if jack:
                    break
                time.sleep(2)
            time.sleep(2)
            a = Threads(p.pid)
            time.sleep(self.args.seconds)
            b = Threads(p.pid)
            if self.args.shots:
                os.makedirs(self.args.shots, exist_ok=True)
                run(["import", "-window", "root", os.path.join(self.args.shots, f"{mode}-{program}-{time.time():.0f}.png")],
                    env=self.env, check=False)
            seconds = b.when - a.when
            ticks = sum(b.ticks.get(t, 0) - a.ticks.get(t, 0) for t in b.ticks)
            wakes = {t: b.switches[t] - a.switches.get(t, 0) for t in b.switches}
            callback = max((t for t in wakes if t in jack), key=lambda t: wakes[t], default=None)
            total = sum(wakes.values())
            return {
                "cpu": 100.0 * ticks / CLK_TCK / seconds,
                "wakes": total / seconds,
                "wakes_no_jack": (total - (wakes[callback] if callback else 0)) / seconds,
                "memory": start_memory,
                "threads": len(b.ticks),
            }
        finally:
            p.send_signal(signal.SIGINT if program == "tolm" else signal.SIGTERM)
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            time.sleep(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tolm", required=True)
    parser.add_argument("--mode", choices=("rta", "idle", "both"), default="both")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--shots", help="a folder for a screenshot at the end of each interval")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    args = parser.parse_args()
    args.tolm = os.path.abspath(args.tolm)

    for tool in ("Xvfb", "xdotool", "jackd", "jack_wait", "jack_connect", "gdb", "japa", "jnoise", "taskset"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (apt-get install xvfb xdotool jackd2 gdb japa jnoise)")

    modes = ("idle", "rta") if args.mode == "both" else (args.mode,)
    session = Session(args)
    results = {}
    try:
        # One start first, so that Tolm's first-start work (its FFT plans) is not measured.
        p, _ = session.start_tolm("idle", pinned=False)
        p.send_signal(signal.SIGINT)
        p.wait(30)
        for mode in modes:
            for r in range(args.rounds):
                order = ("tolm", "japa") if r % 2 == 0 else ("japa", "tolm")
                for program in order:
                    m = session.measure(program, mode)
                    results.setdefault((mode, program), []).append(m)
                    print(f"{mode:4} round {r + 1} {program:4}: CPU {m['cpu']:5.2f} %  wake-ups {m['wakes']:7.1f}/s  "
                          f"without JACK callback {m['wakes_no_jack']:6.1f}/s  memory {m['memory']:5.1f} MB  "
                          f"threads {m['threads']}", flush=True)
    except Exception:
        log = os.path.join(session.work, "tolm.log")
        if os.path.exists(log):
            print("--- Tolm's output ---\n" + open(log).read()[-3000:], file=sys.stderr)
        raise
    finally:
        session.close()

    print(f"\nmedians of {args.rounds} rounds, {args.seconds:.0f} s each, on CPU {args.cpu}:")
    for mode in modes:
        t, j = results[(mode, "tolm")], results[(mode, "japa")]
        for key, label in (("cpu", "CPU %"), ("wakes", "wake-ups/s"), ("wakes_no_jack", "wake-ups/s without JACK callback"),
                           ("memory", "memory after start, MB"), ("threads", "threads")):
            tv = statistics.median(m[key] for m in t)
            jv = statistics.median(m[key] for m in j)
            ratio = f"{tv / jv:.2f}x" if jv else "-"
            # The least of the rounds too: on a busy machine the noise only adds.
            tl, jl = min(m[key] for m in t), min(m[key] for m in j)
            print(f"{mode:4} {label:34} Tolm {tv:8.2f}  japa {jv:8.2f}  {ratio:>6}   least: Tolm {tl:8.2f}  japa {jl:8.2f}")


if __name__ == "__main__":
    main()
