#!/usr/bin/env python3
"""MAILCONV benchmark: lines per second and peak memory of a built converter.

  run_bench.py PATH/TO/MAILCONV_BENCH --shipped PATH/TO/MAILCONV
               [--sizes 100000,1000000] [--cases a,b,c,d]
               [--repeat 3] [--work DIR] [--keep] [--tty]

MAILCONV_BENCH is the benchmark build of the converter (bench/
bench_mailconv.cc): the same sources as MAILCONV, whose main turns off the
flush to disk at the end of a run and does nothing else.

Cases (each at every size N):
  a  conversion, all N message lines new, empty pattern lists
  b  conversion, 50 wildcard entries in each of the four pattern lists,
     about 10% of the lines hit (4% exclude, 6% autoforward)
  c  /A /N rescan of an N-header BBS list holding N/100 marked headers and
     their marks in RXMSG.TPK (the list is made first by a conversion whose
     autoforward lists mark 1% of the lines; only the rescan is timed)
  d  the same rescan with N/10 marked headers: ten times the marks of c, so
     a mark search that grew with the marks would show here
  e  the rescan of d over the same capture filed without the autoforward
     lists: the rescan marks the N/10 headers itself, each mark written
     (and noted in the journal) as its header comes

Every run gets a fresh folder with its own copy of the program (the capture
state file lives beside it), a configuration with DefaultConfig = YES, and a
fresh target directory. Runs have no controlling terminal (at quiet level 0
the converter then skips the live progress line), or with --tty a
pseudo-terminal of their own on which it is drawn; standard output goes to
a file, and the totals line is read back to check the counts.

Time is the wall-clock time of the run: the best and the median of
--repeat runs are shown, and the targets are held against the medians (of
wc -l and the baseline too). CPU time is the user and system time of the
run, from its resource usage (wait4). Peak memory is
the maximum resident set size: from GNU time (/usr/bin/time) when it is
there; otherwise the peak (VmHWM) is sampled from /proc while the run lasts,
which can miss a final rise. (The resource figures of Python's own children
are no use here: they carry the parent's size from before the exec.) No
MAILCONV_* variable of the caller reaches a run.

On the largest size the script also times, on the capture of cases a and
b: `wc -l`, the awk one-pass baseline (awk_baseline.awk), the floor
(bench_floor, floor.cc: a minimal one-pass conversion), case a with
MAILCONV_THREADS=1 and under `taskset -c 0,1`, and the shipped MAILCONV as
a user runs it (with its flush) filing the capture's private mail and
filing none; it holds the converter against its targets there:
  a  at most 10 times `wc -l`, at least 5 times faster than the baseline;
     at most 10 times `wc -l` with one worker and on two processors;
     its CPU seconds at most 3 times those of the floor
  as a user runs it: the run filing 1,000 private messages (a stub each)
     at most 2 times the same run filing none
  b  at most 2 times a (and the older target, 3 times)
  c  at most 2 times a, and linear (time growing with the headers)
  every case: peak memory under 16 MB
The targets are for the conversion's own work: every timed run but those
of the stubs' target is of the benchmark build, which makes no flush to
disk at the end of the run. With MAILCONV_ONEPASS (one_pass_pipeline.cc:
the simpler design, one pass on the loop's own thread) beside the
benchmark build, its figures in a (all processors, two, one) and b are
printed beside the targets. The lines about the targets say which are
missed; a missed target is a finding, not a failure of the script.

Nothing is built here: the program is given. The script ends with exit code
1 when a run fails or a count is not what the capture holds.
"""

import argparse
import fcntl
import statistics
import os
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_capture  # noqa: E402

TOTALS = re.compile(r"Lines read: (\d+)  New mails: (\d+)  AutoFwd: (\d+)"
                    r"  Excluded: (\d+)  Private: (\d+)")
RESCAN = re.compile(r"^New mails: (\d+)  AutoFwd: (\d+)  Excluded: (\d+)",
                    re.M)
GNU_TIME = "/usr/bin/time"
WIDTH = 7  # message numbers of seven digits: a million of them fit


def have_gnu_time():
    if not os.access(GNU_TIME, os.X_OK):
        return False
    try:
        r = subprocess.run([GNU_TIME, "-f", "%M", "true"],
                           capture_output=True, text=True)
    except OSError:
        return False
    return r.returncode == 0 and r.stderr.strip().isdigit()


def sample_hwm(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PseudoTerminal:
    """A pseudo-terminal to run the program on, as from a terminal window:
    it becomes the run's controlling terminal, and what the program draws
    there is read and dropped."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                if not os.read(self.master, 65536):
                    return
            except OSError:
                return

    def take_as_controlling(self):
        # In the child, before the exec: a session of its own whose
        # controlling terminal is the slave (standard input).
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def close(self):
        os.close(self.slave)
        os.close(self.master)


def run_once(prog, args, cwd, use_gnu_time, tty=False, env_add=None,
             prefix=()):
    """Runs the program; returns (seconds, peak KB, exit code, stdout, CPU
    seconds). env_add: variables added to the environment; prefix: a
    command that starts the program (taskset)."""
    # None of the caller's own MAILCONV_* settings reach a run.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("MAILCONV_")}
    env.update(env_add or {})
    out_path = os.path.join(cwd, "stdout.txt")
    report = os.path.join(cwd, "rusage.txt")
    cmd = list(prefix) + [prog] + args
    if use_gnu_time:
        cmd = [GNU_TIME, "-f", "%M", "-o", report] + cmd
    term = PseudoTerminal() if tty else None
    # The files of the setup go to disk now, not while the run is timed.
    os.sync()
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        if term:
            p = subprocess.Popen(cmd, cwd=cwd, stdin=term.slave, stdout=out,
                                 stderr=subprocess.STDOUT, env=env,
                                 preexec_fn=term.take_as_controlling)
        else:
            p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT,
                                 env=env, start_new_session=True)
        peak = [0]

        def sample():
            peak[0] = max(peak[0], sample_hwm(p.pid))
        rc, cpu = wait_with_cpu(p, None if use_gnu_time else sample)
        peak = peak[0]
        seconds = time.perf_counter() - start
    if term:
        term.close()
    if use_gnu_time:
        with open(report) as f:
            lines = [x for x in f.read().split() if x.isdigit()]
        peak = int(lines[-1]) if lines else 0
    with open(out_path, "rb") as f:
        text = f.read().decode("cp437")
    return seconds, peak, rc, text, cpu


def wait_with_cpu(p, sample=None):
    """Waits for the child, calling sample() every 2 ms meanwhile when
    given; (exit code, CPU seconds: user + system of the child and of the
    children it waited for, GNU time's own few included)."""
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG if sample else 0)
        if pid:
            break
        sample()
        time.sleep(0.002)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, usage.ru_utime + usage.ru_stime


# Folders of runs that are over, removed at the end of the benchmark: on
# ext4 a file is made more slowly while many inodes near it were freed
# in the last minutes (the allocator passes over them), so removing each
# run's files (a thousand stubs among them) right before the next run
# would slow down the next run's stubs, by up to a third of a run.
DONE = []


def set_aside(path):
    DONE.append(path)


def remove_set_aside():
    for path in DONE:
        shutil.rmtree(path, ignore_errors=True)
    DONE.clear()


def fresh_run_dir(work, prog, config_text):
    run = tempfile.mkdtemp(prefix="run-", dir=work)
    shutil.copy2(prog, os.path.join(run, "MAILCONV"))
    lists = os.path.join(run, "lists")
    os.mkdir(lists)
    with open(os.path.join(run, "MAILCONV.CFG"), "w", encoding="cp437",
              newline="\r\n") as f:
        f.write(config_text.replace("@LISTS@", lists))
    return run, lists


def make_capture(work, name, messages, **kw):
    path = os.path.join(work, name)
    t = time.perf_counter()
    with open(path, "wb") as f:
        lines, msgs, last = gen_capture.generate(f, messages, WIDTH, **kw)
    print(f"  generated {name}: {lines} lines, {msgs} message lines "
          f"({time.perf_counter() - t:.1f} s)", flush=True)
    return path, lines


def fail(msg):
    print("FAILED: " + msg, flush=True)
    sys.exit(1)


def bench_conversion(work, prog, capture, lines, messages, kind, repeat,
                     use_gnu_time, expect, tty, env_add=None, prefix=(),
                     my_call=None):
    """Runs a conversion repeat times; (best s, median s, peak KB, totals,
    median CPU s). my_call: the station's own call in place of the
    capture's (a call no line is addressed to: no private mail)."""
    cfg = gen_capture.config_text(kind, capture, "@LISTS@", WIDTH)
    if my_call:
        cfg = cfg.replace(f'MyCall = "{gen_capture.MY_CALL}"',
                          f'MyCall = "{my_call}"')
    times = []
    cpus = []
    peak = 0
    totals = None
    for _ in range(repeat):
        run, _lists = fresh_run_dir(work, prog, cfg)
        seconds, kb, rc, text, cpu = run_once(
            os.path.join(run, "MAILCONV"), [], run, use_gnu_time, tty,
            env_add, prefix)
        if rc != 0:
            fail(f"exit code {rc}:\n{text}")
        m = TOTALS.search(text)
        if not m:
            fail("no totals line:\n" + text)
        totals = tuple(int(x) for x in m.groups())
        if totals[0] != lines or totals[1] != messages:
            fail(f"counted {totals[:2]}, the capture holds "
                 f"{lines} lines, {messages} messages")
        expect(totals)
        times.append(seconds)
        cpus.append(cpu)
        peak = max(peak, kb)
        set_aside(run)
    return (min(times), statistics.median(times), peak, totals,
            statistics.median(cpus))


def bench_floor(work, floor, capture, messages, repeat):
    """The minimal one-pass conversion (floor.cc) repeat times; (median
    wall s, median CPU s)."""
    out = os.path.join(work, "floor.lst")
    times = []
    cpus = []
    for _ in range(repeat):
        os.sync()
        with open(os.path.join(work, "floor.txt"), "wb") as text:
            start = time.perf_counter()
            p = subprocess.Popen([floor, capture, out, str(WIDTH)],
                                 stdin=subprocess.DEVNULL, stdout=text)
            rc, cpu = wait_with_cpu(p)
            times.append(time.perf_counter() - start)
        with open(os.path.join(work, "floor.txt")) as text:
            said = text.read().strip()
        if rc != 0 or said != str(messages) or \
                os.path.getsize(out) != 80 * messages:
            fail(f"the floor ended with {rc}, wrote {said} records of "
                 f"{messages} messages")
        cpus.append(cpu)
        os.remove(out)
    return statistics.median(times), statistics.median(cpus)


def time_command(cmd, repeat, check):
    """Best wall-clock time of a command over repeat runs (its output to a
    file); check(stdout) tests what it printed."""
    times = []
    for _ in range(repeat):
        os.sync()
        start = time.perf_counter()
        r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True)
        seconds = time.perf_counter() - start
        if r.returncode != 0:
            fail(f"{cmd[0]} ended with exit code {r.returncode}:\n"
                 + r.stderr.decode(errors="replace"))
        check(r.stdout)
        times.append(seconds)
    return min(times), statistics.median(times)


def bench_wc(capture, lines, repeat):
    def check(out):
        if int(out.split()[0]) != lines:
            fail(f"wc -l counted {out!r}, the capture holds {lines} lines")
    return time_command(["wc", "-l", capture], repeat, check)


def bench_awk(work, capture, messages, repeat):
    out = os.path.join(work, "awk-baseline.lst")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "awk_baseline.awk")
    year = time.strftime("%y")
    cmd = ["awk", "-v", "format=" + gen_capture.list_format(WIDTH), "-v",
           "out=" + out, "-v", "year=" + year, "-f", script, capture]

    def check(_):
        size = os.path.getsize(out)
        if size != 80 * messages:
            fail(f"the awk baseline wrote {size} bytes for {messages} "
                 "messages")
    times = time_command(cmd, repeat, check)
    os.remove(out)
    return times


def bench_side(work, prog, shipped, floor, capture, lines, n, repeat,
               use_gnu_time, no_hits, tty):
    """The runs the targets hold case a against, on its capture: wc -l, the
    awk baseline, the floor, case a with one worker and on two processors,
    and the shipped program as a user runs it (with its flush), filing the
    capture's private mail (a stub each) and filing none, in turns."""
    side = {}
    side["wc"] = bench_wc(capture, lines, repeat)
    side["awk"] = bench_awk(work, capture, n, repeat)
    side["floor"] = bench_floor(work, floor, capture, n, repeat)
    side["one worker"] = bench_conversion(
        work, prog, capture, lines, n, "none", repeat, use_gnu_time,
        no_hits, tty, env_add={"MAILCONV_THREADS": "1"})
    if shutil.which("taskset"):
        side["two processors"] = bench_conversion(
            work, prog, capture, lines, n, "none", repeat, use_gnu_time,
            no_hits, tty, prefix=("taskset", "-c", "0,1"))
    stubs, plain = [], []
    for _ in range(repeat):
        got = bench_conversion(work, shipped, capture, lines, n, "none", 1,
                               use_gnu_time, no_hits, tty)
        if got[3][4] == 0:
            fail("the capture holds no private mail")
        stubs.append(got[1])
        got = bench_conversion(work, shipped, capture, lines, n, "none", 1,
                               use_gnu_time, no_hits, tty, my_call="QQ9NO")
        if got[3][4] != 0:
            fail(f"{got[3][4]} private messages for a call no line has")
        plain.append(got[1])
    side["peak"] = max(side[k][2] for k in ("one worker", "two processors")
                       if k in side)
    side["stubs"] = statistics.median(stubs)
    side["no stubs"] = statistics.median(plain)
    print(f"  wc -l {side['wc'][1]:.3f} s, awk baseline "
          f"{side['awk'][1]:.3f} s, the floor {side['floor'][0]:.3f} s "
          f"({side['floor'][1]:.3f} s CPU), one worker "
          f"{side['one worker'][1]:.3f} s"
          + (f", two processors {side['two processors'][1]:.3f} s"
             if "two processors" in side else "")
          + f"; the shipped program (with the flush to disk) "
          f"{side['stubs']:.3f} s, {side['no stubs']:.3f} s filing no "
          "private mail (medians)", flush=True)
    return side


def bench_one_pass(work, one_pass, capture, lines, n, repeat, use_gnu_time,
                   tty, with_b):
    """The simpler design on the capture of a and b: the one-pass build
    (bench/one_pass_pipeline.cc) in case a, on two processors and on one,
    and in case b; each (best s, median s, peak KB, totals, median CPU s)."""
    no_hits = lambda t: t[2] == 0 and t[3] == 0 or fail(f"hits {t}")
    got = {"a": bench_conversion(work, one_pass, capture, lines, n, "none",
                                 repeat, use_gnu_time, no_hits, tty)}
    if shutil.which("taskset"):
        for name, cpus in (("two processors", "0,1"), ("one processor", "0")):
            got[name] = bench_conversion(
                work, one_pass, capture, lines, n, "none", repeat,
                use_gnu_time, no_hits, tty, prefix=("taskset", "-c", cpus))
    if with_b:
        got["b"] = bench_conversion(work, one_pass, capture, lines, n,
                                    "mixed", repeat, use_gnu_time,
                                    lambda t: None, tty)
    print("  one pass: " + ", ".join(
        f"{k} {v[1]:.3f} s ({v[4]:.3f} s CPU)" for k, v in got.items()),
        flush=True)
    return got


def bench_rescan(work, prog, capture, messages, repeat, use_gnu_time, tty,
                 fresh=False):
    """The /A /N rescan with the autoforward lists of a list of messages
    headers with their marks; fresh: of the list filed without them, so
    that the rescan makes every mark (written one at a time). Either way
    the rescan must leave what the conversion with those lists left."""
    cfg = gen_capture.config_text("fwd", capture, "@LISTS@", WIDTH)
    # What the rescan must leave: one conversion with the lists.
    run, lists = fresh_run_dir(work, prog, cfg)
    _, _, rc, text, _ = run_once(os.path.join(run, "MAILCONV"), [], run,
                                 use_gnu_time)
    m = TOTALS.search(text)
    if rc != 0 or not m:
        fail(f"making the list: exit code {rc}:\n{text}")
    lst = os.path.join(lists, gen_capture.BBS_CALL + ".LST")
    headers = os.path.getsize(lst) // 80
    marks = os.path.getsize(os.path.join(lists, "RXMSG.TPK")) // 27
    with open(lst, "rb") as f:
        before = f.read()
    marked = sum(1 for i in range(0, len(before), 80) if before[i] == 4)
    if headers != messages or marked != marks:
        fail(f"list of {headers} headers with {marked} marked and "
             f"{marks} marks; wanted {messages} headers, one mark each")
    with open(os.path.join(lists, "RXMSG.TPK"), "rb") as f:
        marks_before = f.read()
    if fresh:
        # The list to rescan: the same capture filed without the lists.
        set_aside(run)
        plain = gen_capture.config_text("none", capture, "@LISTS@", WIDTH)
        run, lists = fresh_run_dir(work, prog, plain)
        _, _, rc, text, _ = run_once(os.path.join(run, "MAILCONV"), [], run,
                                     use_gnu_time)
        if rc != 0 or not TOTALS.search(text):
            fail(f"making the list: exit code {rc}:\n{text}")
    seed = os.path.join(tempfile.mkdtemp(prefix="seed-", dir=work), "lists")
    shutil.copytree(lists, seed)
    set_aside(run)
    times = []
    peak = 0
    for _ in range(repeat):
        run, lists = fresh_run_dir(work, prog, cfg)
        shutil.rmtree(lists)
        shutil.copytree(seed, lists)
        seconds, kb, rc, text, _ = run_once(os.path.join(run, "MAILCONV"),
                                            ["/A", "/N"], run, use_gnu_time,
                                            tty)
        if rc != 0:
            fail(f"rescan exit code {rc}:\n{text}")
        m = RESCAN.search(text)
        if not m or int(m.group(1)) != headers:
            fail("rescan did not go through every header:\n" + text)
        if "not found" in text:
            fail("rescan lost a mark:\n" + text)
        with open(os.path.join(lists, gen_capture.BBS_CALL + ".LST"),
                  "rb") as f:
            if f.read() != before:
                fail("the rescan left another list than the conversion "
                     "with the lists")
        with open(os.path.join(lists, "RXMSG.TPK"), "rb") as f:
            if f.read() != marks_before:
                fail("the rescan left other marks than the conversion "
                     "with the lists")
        times.append(seconds)
        peak = max(peak, kb)
        set_aside(run)
    set_aside(os.path.dirname(seed))
    return min(times), statistics.median(times), peak, headers, marks


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("mailconv", help="the benchmark build, MAILCONV_BENCH")
    ap.add_argument("--shipped", required=True,
                    help="the shipped MAILCONV, for one run as a user runs "
                    "it (with the flush to disk)")
    ap.add_argument("--floor", help="the minimal one-pass conversion "
                    "(bench/floor.cc; default: bench_floor beside the "
                    "benchmark build)")
    ap.add_argument("--one-pass", help="the one-pass build, for the "
                    "figures of the simpler design beside the targets "
                    "(default: MAILCONV_ONEPASS beside the benchmark "
                    "build, when there)")
    ap.add_argument("--sizes", default="100000,1000000")
    ap.add_argument("--cases", default="a,b,c,d,e")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--work", help="folder for captures and runs "
                    "(default: a new temporary folder, removed at the end)")
    ap.add_argument("--keep", action="store_true",
                    help="keep the work folder and the captures in it")
    ap.add_argument("--tty", action="store_true",
                    help="run on a pseudo-terminal, so that the progress "
                    "line is drawn")
    args = ap.parse_args(argv)
    prog = os.path.abspath(args.mailconv)
    if not os.access(prog, os.X_OK):
        fail(prog + " is not an executable")
    shipped = os.path.abspath(args.shipped)
    if not os.access(shipped, os.X_OK):
        fail(shipped + " is not an executable")
    floor = os.path.abspath(args.floor or os.path.join(
        os.path.dirname(prog), "bench_floor"))
    if not os.access(floor, os.X_OK):
        fail(floor + " is not an executable")
    one_pass = os.path.abspath(args.one_pass or os.path.join(
        os.path.dirname(prog), "MAILCONV_ONEPASS"))
    if not os.access(one_pass, os.X_OK):
        if args.one_pass:
            fail(one_pass + " is not an executable")
        one_pass = None
    sizes = [int(s) for s in args.sizes.split(",")]
    cases = args.cases.split(",")
    work = args.work or tempfile.mkdtemp(prefix="mailconv-bench-")
    os.makedirs(work, exist_ok=True)
    use_gnu_time = have_gnu_time()
    gen_capture.check_vocabulary()
    print(f"MAILCONV benchmark: {prog} (no flush to disk), "
          f"as a user runs it: {shipped}")
    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {load[0]:.1f} {load[1]:.1f} "
          f"{load[2]:.1f} at the start")
    source = "GNU time" if use_gnu_time else "/proc VmHWM samples"
    print(f"peak memory from {source}, {args.repeat} runs of each"
          f"{', on a pseudo-terminal' if args.tty else ''}\n", flush=True)
    results = []
    target_size = max(sizes)
    side = {}  # wc, awk and the run with the flush, on the largest capture
    try:
        for n in sizes:
            print(f"size {n}:", flush=True)
            if "a" in cases or "b" in cases:
                capture, lines = make_capture(
                    work, f"capture-{n}.txt", n, exclude_hot=0.04,
                    fwd_hot=0.06, private=0.001)
            if "a" in cases:
                no_hits = lambda t: t[2] == 0 and t[3] == 0 or fail(f"hits {t}")
                s, med, kb, t, cpu = bench_conversion(
                    work, prog, capture, lines, n, "none", args.repeat,
                    use_gnu_time, no_hits, args.tty)
                results.append(("a", n, lines, s, med, kb,
                                f"private {t[4]}, CPU {cpu:.3f} s"))
                if n == target_size:
                    side["a_cpu"] = cpu
                    side["private"] = t[4]
                    side.update(bench_side(
                        work, prog, shipped, floor, capture, lines, n,
                        args.repeat, use_gnu_time, no_hits, args.tty))
            if "b" in cases:
                def hits_near_ten_percent(t):
                    share = (t[2] + t[3]) / t[1]
                    if not 0.08 <= share <= 0.12:
                        fail(f"hit share {share:.3f}, totals {t}")
                s, med, kb, t, _ = bench_conversion(
                    work, prog, capture, lines, n, "mixed", args.repeat,
                    use_gnu_time, hits_near_ten_percent, args.tty)
                results.append(("b", n, lines, s, med, kb,
                                f"autofwd {t[2]}, excluded {t[3]}, "
                                f"hits {(t[2] + t[3]) / t[1]:.1%}"))
            if one_pass and n == target_size and "a" in cases:
                side["one pass"] = bench_one_pass(
                    work, one_pass, capture, lines, n, args.repeat,
                    use_gnu_time, args.tty, "b" in cases)
            if ("a" in cases or "b" in cases) and not args.keep:
                os.remove(capture)
            for case, share in (("c", 0.01), ("d", 0.10), ("e", 0.10)):
                if case not in cases:
                    continue
                name = f"capture-{n}-{'d' if case == 'e' else case}.txt"
                if not os.path.exists(os.path.join(work, name)):
                    capture, lines = make_capture(work, name, n,
                                                  fwd_hot=share, seed=2)
                capture = os.path.join(work, name)
                s, med, kb, headers, marks = bench_rescan(
                    work, prog, capture, n, args.repeat, use_gnu_time,
                    args.tty, fresh=case == "e")
                results.append((case, n, headers, s, med, kb,
                                f"marks {marks}"))
                # d's capture serves e too.
                if not args.keep and not (case == "d" and "e" in cases):
                    os.remove(capture)
            print(flush=True)
    finally:
        remove_set_aside()
        if not args.keep and not args.work:
            shutil.rmtree(work, ignore_errors=True)

    print("case  lines/headers  best s  median s  per second (median)"
          "  peak MB  notes")
    for case, n, lines, s, med, kb, note in results:
        print(f"{case:<5} {lines:>13,} {s:>7.3f} {med:>9.3f} {lines / med:>21,.0f}"
              f" {kb / 1024:>8.1f}  {note}")
    print()
    by_case = {}
    for case, n, lines, s, med, kb, note in results:
        by_case.setdefault(case, []).append((lines, med))
    for case, rows in by_case.items():
        if len(rows) >= 2:
            (l0, s0), (l1, s1) = rows[0], rows[-1]
            print(f"case {case}: {l1 / l0:.1f}x the lines took "
                  f"{s1 / s0:.1f}x the time")
    times = {(case, n): med for case, n, _, _, med, _, _ in results}
    for n in sizes:
        if ("c", n) in times and ("d", n) in times:
            print(f"size {n}: 10x the marks (d against c) took "
                  f"{times[('d', n)] / times[('c', n)]:.1f}x the time")
    report_targets(results, side, target_size)


def report_targets(results, side, n):
    """The targets, each with its figure (medians) and whether it holds."""
    times = {(case, size): med for case, size, _, _, med, _, _ in results}
    lines_of = {(case, size): lines for case, size, lines, _, _, _, _
                in results}
    rows = {case: (lines, med) for case, size, lines, _, med, _, _ in results
            if size == n}
    print(f"\ntargets at {n:,} lines, medians (the benchmark build, "
          f"no flush to disk):")
    if n != 1000000:
        print("  (the targets are set for 1,000,000 lines: --sizes "
              "1000000 for the figures that count)")
    missed = []

    def target(name, ok, text):
        print(f"  {'holds ' if ok else 'MISSED'}  {name:<37} {text}")
        if not ok:
            missed.append(name)

    if "a" in rows and "wc" in side:
        a, wc, awk = rows["a"][1], side["wc"][1], side["awk"][1]
        target("a <= 10 x wc -l", a <= 10 * wc,
               f"{a / wc:.1f} x ({a:.3f} s against {wc:.3f} s)")
        target("a >= 5 x faster than awk", awk >= 5 * a,
               f"{awk / a:.1f} x faster ({a:.3f} s against {awk:.3f} s)")
        for name in ("one worker", "two processors"):
            if name not in side:
                print(f"  (no taskset: a on {name} not run)")
                continue
            t = side[name][1]
            how = ("MAILCONV_THREADS=1" if name == "one worker"
                   else "taskset -c 0,1")
            target(f"a, {how}, <= 10 x wc -l", t <= 10 * wc,
                   f"{t / wc:.1f} x ({t:.3f} s)")
        cpu, floor = side["a_cpu"], side["floor"][1]
        target("CPU of a <= 3 x the floor", cpu <= 3 * floor,
               f"{cpu / floor:.1f} x ({cpu:.3f} s CPU against "
               f"{floor:.3f} s)")
        stubs, plain = side["stubs"], side["no stubs"]
        target(f"{side['private']} stubs <= 2 x none", stubs <= 2 * plain,
               f"{stubs / plain:.2f} x, as a user runs it, with the flush "
               f"({stubs:.3f} s against {plain:.3f} s)")
        print(f"          as a user runs it: case a took {stubs:.3f} s "
              f"with the shipped MAILCONV (with the flush to disk), "
              f"{stubs - a:+.3f} s")
    if "a" in rows and "b" in rows:
        a, b = rows["a"][1], rows["b"][1]
        target("b <= 2 x a", b <= 2 * a, f"{b / a:.2f} x ({b:.3f} s)")
        target("b <= 3 x a", b <= 3 * a, f"{b / a:.2f} x ({b:.3f} s)")
    if "a" in rows and "c" in rows:
        a, c = rows["a"][1], rows["c"][1]
        target("c <= 2 x a", c <= 2 * a, f"{c / a:.2f} x ({c:.3f} s)")
        small = [size for case, size in times if case == "c" and size < n]
        if small:
            m = max(small)
            growth = times[("c", n)] / times[("c", m)]
            wanted = lines_of[("c", n)] / lines_of[("c", m)]
            # Linear, with room for the start-up that weighs on short runs
            # and for the machine's scatter.
            target("c linear", growth <= 1.3 * wanted,
                   f"{wanted:.1f}x the headers took {growth:.1f}x the time")
    for case, (lines, med) in sorted(rows.items()):
        print(f"          {case}: {lines / med:,.0f} lines per second")
    if "one pass" in side and "wc" in side:
        one = side["one pass"]
        wc = side["wc"][1]
        print("          the simpler design (one pass, MAILCONV_ONEPASS), "
              "against the same figures:")
        for name, (_, med, kb, _, cpu) in one.items():
            line = (f"            {name:<15} {med:.3f} s, {med / wc:.1f} x "
                    f"wc -l, CPU {cpu:.3f} s")
            if "floor" in side:
                line += f" ({cpu / side['floor'][1]:.1f} x the floor)"
            if name == "b":
                line += f", {med / one['a'][1]:.2f} x its a"
            print(line + f", peak {kb / 1024:.1f} MB")
    peak = max([kb for _, _, _, _, _, kb, _ in results] +
               [side.get("peak", 0)]) / 1024
    target("peak memory < 16 MB", peak < 16, f"{peak:.1f} MB at most")
    if missed:
        print("missed: " + ", ".join(missed))
    else:
        print("all targets hold")

if __name__ == "__main__":
    main(sys.argv[1:])
