#!/usr/bin/env python3
"""The cost of a scan, side by side with the floor.

Builds a Release tree, starts the simulated PLC on a loopback address and
times whole processes, interleaved round by round: the sensor with its trace
(Profiler.Prf, no final wait), the sensor without the trace (timed until its
answer is complete on stdout, so the final 2000 ms wait is left out), the
floor program that makes only the library calls of one scan, and an empty
program. Then the read is grown, many sensors are started at once, and the
targets are checked. Prints Markdown; --write-readme puts it into
bench/README.md.

Usage: bench/run.py [--build-dir DIR] [--rounds N] [--warmup N]
                    [--scale-rounds N] [--no-build] [--write-readme]
"""

import argparse
import datetime
import json
import os
import platform
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)

# Targets, as ratios to the floor program measured in the same run.
WALL_TARGET = 1.10
CPU_TARGET = 1.10
RSS_TARGET = 1.20
PER_DWORD_TARGET = 1.10   # growth per DWord beyond the floor / decoding's own
LINEARITY_TARGET = 0.10   # per-DWord cost from 16 to 32 DWords vs 1 to 16

DB_NUMBER = 10
AREA_BYTES = 128          # the largest read the sensor makes per area
DB_BYTES = 64


# --------------------------------------------------------------------------
# What the simulated PLC serves and what the sensor must answer.

def area_bytes(area_index, count):
    """Asymmetric, non-zero bytes that differ between areas and offsets."""
    out = bytearray()
    for offset in range(count):
        value = (0x11 * area_index + 0x3D * offset + 7 * (offset >> 2) + 1) & 0xFF
        out.append(value or 0x5A)
    return out


def plc_image():
    inputs = area_bytes(1, AREA_BYTES)
    inputs[0:4] = bytes.fromhex("41B40000")  # a REAL: 22.5
    return {
        "ED": inputs,
        "AD": area_bytes(2, AREA_BYTES),
        "MD": area_bytes(3, AREA_BYTES),
        "DB": area_bytes(4, DB_BYTES),
    }


def data_file_text(image):
    lines = ["# Served to the benchmark's scans; every byte is set."]
    for key in ("ED", "AD", "MD"):
        lines.append("%s0: %s" % (key, " ".join("%02X" % b for b in image[key])))
    lines.append("DB%d.DBD0: %s" % (DB_NUMBER, " ".join("%02X" % b for b in image["DB"])))
    return "\n".join(lines) + "\n"


def profile_text(port):
    lines = [
        "IP-Addr....: 127.0.0.1",
        "SPS-Rack...: 0",
        "SPS-Slot...: 2",
        "SPS-Type...: S7-300",
        "SPS-Port...: %d" % port,
        "SPS-Profile: Bench.prf",
        "Description: Bench",
        "* ED0: Temperature;degC;Real",
    ]
    # Every input DWord named; outputs and flags only where the OverView
    # scan looks; the data block in full.
    for offset in range(4, AREA_BYTES, 4):
        lines.append("* ED%d: Input %d" % (offset, offset))
    for offset in range(0, 16, 4):
        lines.append("* AD%d: Output %d" % (offset, offset))
        lines.append("* MD%d: Flag %d" % (offset, offset))
    for offset in range(0, DB_BYTES, 4):
        lines.append("* DB%d.DBD%d: Block value %d" % (DB_NUMBER, offset, offset))
    return "\r\n".join(lines) + "\r\n"


class Read:
    """One read of the scaling table: the sensor's area text and what the
    floor program asks the library for."""

    def __init__(self, name, area, start, dwords, blocks, db=0):
        self.name = name
        self.area = area
        self.start = start
        self.dwords = dwords
        self.blocks = blocks      # prefixes whose DWords become channels
        self.db = db

    @property
    def request_bytes(self):
        return 4 * self.dwords

    def floor_args(self):
        return ["127.0.0.1", None, str(self.start), str(self.request_bytes), str(self.db)]


READS = [
    Read("Input, 1 DWord", "Input,Strt=0,No=1", 0, 1, ["ED"]),
    Read("Input, 8 DWords", "Input,Strt=0,No=8", 0, 8, ["ED"]),
    Read("Input, 16 DWords", "Input,Strt=0,No=16", 0, 16, ["ED"]),
    Read("Input, 32 DWords", "Input,Strt=0,No=32", 0, 32, ["ED"]),
    Read("OverView, Group=4", "OverView,Group=4", 4, 1, ["ED", "AD", "MD"]),
    Read("DBase=10, 16 DWords", "DBase=%d,Strt=0,No=16" % DB_NUMBER, 0, 16, ["DB"], DB_NUMBER),
]
MAIN_READ = READS[1]


def expected_channels(read, image):
    """(label, unit, value) of every channel the answer must hold."""
    channels = []
    for prefix in read.blocks:
        for offset in range(read.start, read.start + 4 * read.dwords, 4):
            raw = image[prefix][offset:offset + 4]
            if prefix == "DB":
                label = "DB%d.DBD%d: Block value %d" % (DB_NUMBER, offset, offset)
            elif prefix == "ED" and offset == 0:
                channels.append(("ED0: Temperature", "degC", "22.5"))
                continue
            else:
                name = {"ED": "Input", "AD": "Output", "MD": "Flag"}[prefix]
                named = prefix == "ED" or offset < 16
                label = "%s%d: %s" % (prefix, offset, "%s %d" % (name, offset) if named else "")
            channels.append((label, "DInt", str(struct.unpack(">i", bytes(raw))[0])))
    return channels


RESULT_RE = re.compile(
    r"<Result><Channel>(.*?)</Channel>\r\n"
    r"(?:<Unit>Custom</Unit>\r\n<CustomUnit>(.*?)</CustomUnit>\r\n)?"
    r"<Value>(.*?)</Value></Result>")


def check_answer(text, read, image):
    """None when the answer is complete and right, else what is wrong."""
    if "<Error>" in text:
        return "the answer reports an error"
    if not text.endswith("</Prtg>\r\n\r\n"):
        return "the answer is incomplete"
    got = [(m.group(1), m.group(2) or "", m.group(3)) for m in RESULT_RE.finditer(text)]
    want = expected_channels(read, image)
    if got != want:
        return "channels differ: got %r, want %r" % (got[:3], want[:3])
    if "<Text>(SPS) Bench:" not in text:
        return "the summary text is missing"
    return None


# --------------------------------------------------------------------------
# Processes.

def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "QUILLMEDE_FLAVOUR", "QM_PROBE_DIR")}
    env["LC_ALL"] = "C"
    if extra:
        env.update(extra)
    return env


class Tools:
    def __init__(self, build_dir, sensor=None):
        self.build = build_dir
        self.quillmede = sensor or os.path.join(build_dir, "quillmede")
        self.s7sim = os.path.join(build_dir, "s7sim")
        self.floor = os.path.join(build_dir, "bench", "scan_floor")
        self.empty = os.path.join(build_dir, "bench", "empty_main")
        self.timer = os.path.join(build_dir, "bench", "proc_timer")
        self.probe = os.path.join(build_dir, "bench", "libconn_probe.so")
        self.valgrind = shutil.which("valgrind")
        self.annotate = shutil.which("callgrind_annotate")


def measure(tools, command, cwd, answer_bytes=None, copies=1, save=None, env=None):
    """Runs `command` through proc_timer; one dict per copy."""
    args = [tools.timer, "--dir", cwd, "--copies", str(copies)]
    if answer_bytes is not None:
        args += ["--answer-bytes", str(answer_bytes)]
    if save:
        args += ["--save", save]
    done = subprocess.run(args + ["--"] + command, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env or clean_env(), check=False,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError("proc_timer failed: %s" % done.stderr.strip())
    runs = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
    for run in runs:
        if run["exit_code"] != 0:
            raise RuntimeError("%s exited with %d: %s" % (" ".join(command), run["exit_code"],
                                                          done.stderr.strip()))
        run["cpu_us"] = run["user_us"] + run["sys_us"]
    return runs


class Simulator:
    def __init__(self, tools, data_file):
        self.process = None
        for _ in range(5):
            port = free_port()
            process = subprocess.Popen(
                [tools.s7sim, "--address", "127.0.0.1", "--port", str(port),
                 "--data", data_file, "--seconds", "3600"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clean_env())
            ready, _, _ = select.select([process.stdout], [], [], 10)
            line = process.stdout.readline().decode(errors="replace") if ready else ""
            if line.startswith("s7sim: listening on"):
                self.process, self.port = process, port
                return
            process.terminate()
            process.wait()
        raise RuntimeError("s7sim did not get ready")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def callgrind(tools, command, cwd, out_file):
    """Instructions executed by the whole process (loader included)."""
    if not tools.valgrind:
        return None
    subprocess.run([tools.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file,
                    "--"] + command, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=clean_env(), check=True)
    with open(out_file) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    return None


WALK_FUNCTIONS = ("qm::ReadArea", "Cli_ReadMultiVars", "qm::DecodeValue", "qm::WriteChannel")


def inclusive_ir(tools, out_file):
    """Inclusive instruction counts of the functions that handle the bytes
    read: the walk is ReadArea without the library's read."""
    if not tools.annotate:
        return None
    text = subprocess.run([tools.annotate, "--inclusive=yes", "--threshold=100", out_file],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          check=True).stdout
    found = {}
    for name in WALK_FUNCTIONS:
        for line in text.splitlines():
            if (":" + name + "(") in line or line.rstrip().endswith(":" + name) or \
                    (":" + name + " ") in line:
                found[name] = int(line.split()[0].replace(",", ""))
                break
    if len(found) != len(WALK_FUNCTIONS):
        return None
    return {"walk": found["qm::ReadArea"] - found["Cli_ReadMultiVars"],
            "decode": found["qm::DecodeValue"], "write": found["qm::WriteChannel"]}


def probe_runs(tools, command, cwd, copies=1, answer_bytes=None, save=None):
    """Runs with the connection probe; (timer results, connection records)."""
    probe_dir = tempfile.mkdtemp(prefix="probe.", dir=cwd)
    env = clean_env({"LD_PRELOAD": tools.probe, "QM_PROBE_DIR": probe_dir})
    runs = measure(tools, command, cwd, answer_bytes=answer_bytes, copies=copies, save=save,
                   env=env)
    records = []
    for name in sorted(os.listdir(probe_dir)):
        with open(os.path.join(probe_dir, name)) as f:
            per_process = []
            for line in f:
                parts = line.split()
                if parts and parts[0] == "conn":
                    v = [int(x) for x in parts[1:]]
                    per_process.append({"connect_ns": v[0], "close_ns": v[1], "sends": v[2],
                                        "recvs": v[3], "exchanges": v[4]})
            records.append(per_process)
    shutil.rmtree(probe_dir)
    return runs, records


def most_simultaneous(records):
    events = []
    for per_process in records:
        for c in per_process:
            events.append((c["connect_ns"], 1))
            events.append((c["close_ns"], -1))
    events.sort(key=lambda e: (e[0], e[1]))  # a close before a connect at the same instant
    now = best = 0
    for _, step in events:
        now += step
        best = max(best, now)
    return best


def trace_hold_seconds(trace_file):
    """Seconds from the connection attempt to the end of the connection, as
    the trace's hh:mm:ss stamps show them."""
    stamps = {}
    with open(trace_file, encoding="latin-1") as f:
        for line in f:
            for key in ("SPS Connection-Type", "SPS Ending Connection"):
                if key in line and key not in stamps:
                    h, m, s = (int(x) for x in line[:8].split(":"))
                    stamps[key] = h * 3600 + m * 60 + s
    if len(stamps) != 2:
        raise RuntimeError("trace without connection lines: " + trace_file)
    return (stamps["SPS Ending Connection"] - stamps["SPS Connection-Type"]) % 86400


# --------------------------------------------------------------------------
# Figures.

def median(values):
    return statistics.median(values) if values else float("nan")


def ms(ns):
    return ns / 1e6


def fmt_ratio(value):
    return "%.2f" % value


def holds(ok):
    return "holds" if ok else "**missed**"


def machine_text():
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            mem = ", %.0f GiB memory" % (kb / 1048576)
    except OSError:
        pass
    compiler = subprocess.run(["c++", "--version"], stdout=subprocess.PIPE, text=True,
                              check=False).stdout.splitlines()
    return "%s, %d cores%s, Linux %s, %s" % (model, os.cpu_count() or 0, mem,
                                              platform.release(),
                                              compiler[0] if compiler else "c++")


def load_average():
    try:
        return "%.2f" % os.getloadavg()[0]
    except OSError:
        return "?"


def build(build_dir):
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    # attach.cmake adds bench/ when the top-level file does not yet.
    subprocess.run(["cmake", "--no-warn-unused-cli", "-S", SOURCE_DIR, "-B", build_dir] +
                   generator +
                   ["-DCMAKE_BUILD_TYPE=Release", "-DQM_BUILD_TESTS=OFF", "-DQM_BUILD_BENCH=ON",
                    "-DCMAKE_PROJECT_Quillmede_INCLUDE=" +
                    os.path.join(BENCH_DIR, "attach.cmake")],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "quillmede", "s7sim",
                    "scan_floor", "empty_main", "proc_timer", "conn_probe"], check=True,
                   stdout=subprocess.DEVNULL)


def log(message):
    print(message, file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build-bench"))
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--scale-rounds", type=int, default=10)
    parser.add_argument("--crowd-repeats", type=int, default=3)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--sensor", help="measure this quillmede instead of the build's "
                        "(e.g. a candidate fix built elsewhere)")
    parser.add_argument("--write-readme", action="store_true")
    opts = parser.parse_args()
    build_dir = os.path.abspath(opts.build_dir)

    if not opts.no_build:
        log("building the Release tree in %s" % build_dir)
        build(build_dir)
    tools = Tools(build_dir, os.path.abspath(opts.sensor) if opts.sensor else None)
    work = tempfile.mkdtemp(prefix="qm-bench.")
    image = plc_image()
    data_file = os.path.join(work, "plc.data")
    with open(data_file, "w") as f:
        f.write(data_file_text(image))
    sim = Simulator(tools, data_file)
    try:
        report = run_all(tools, opts, work, image, sim.port)
    finally:
        sim.stop()
    shutil.rmtree(work, ignore_errors=True)
    text = render(report)
    print(text)
    with open(os.path.join(build_dir, "bench-results.json"), "w") as f:
        json.dump(report, f, indent=1)
    if opts.write_readme:
        write_readme(text)


def run_all(tools, opts, work, image, port):
    with open(os.path.join(work, "Profiler.Prf"), "w", newline="") as f:
        f.write(profile_text(port))
    shutil.copy(os.path.join(work, "Profiler.Prf"), os.path.join(work, "Bench.prf"))

    def traced(read):
        return [tools.quillmede, "Profiler.Prf", read.area]

    def untraced(read):
        return [tools.quillmede, "Bench.prf", read.area]

    def floor(read):
        args = read.floor_args()
        args[1] = str(port)
        return [tools.floor] + args

    # The answer each read must give; its length tells when an answer that
    # is followed by the final wait is complete.
    answers = {}
    for read in READS:
        runs = measure(tools, traced(read), work, save=os.path.join(work, "ref"))
        with open(os.path.join(work, "ref.0"), encoding="latin-1", newline="") as f:
            answer = f.read()
        problem = check_answer(answer, read, image)
        if problem:
            raise RuntimeError("%s: %s\n%s" % (read.name, problem, answer))
        answers[read.name] = answer

    def timed_untraced(read, save=None):
        run = measure(tools, untraced(read), work, answer_bytes=len(answers[read.name]),
                      save=save)[0]
        if save:
            with open(save + ".0", encoding="latin-1", newline="") as f:
                if f.read() != answers[read.name]:
                    raise RuntimeError("the answer without trace differs for " + read.name)
        return run

    report = {"machine": machine_text(), "load_start": load_average(),
              "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
              "rounds": opts.rounds, "warmup": opts.warmup,
              "scale_rounds": opts.scale_rounds}

    # 1. Side by side, interleaved.
    log("side by side: %d rounds after %d warm-up rounds" % (opts.rounds, opts.warmup))
    names = ["traced", "untraced", "floor", "empty"]
    rows = {n: [] for n in names}
    trace_holds = []
    for r in range(opts.warmup + opts.rounds):
        a = measure(tools, traced(MAIN_READ), work)[0]
        hold = trace_hold_seconds(os.path.join(work, "Profiler.Trc"))
        b = timed_untraced(MAIN_READ, save=os.path.join(work, "main") if r == 0 else None)
        c = measure(tools, floor(MAIN_READ), work)[0]
        d = measure(tools, [tools.empty], work)[0]
        if r >= opts.warmup:
            a["wall_ns"] = a["exit_ns"]
            b["wall_ns"] = b["answer_ns"]
            c["wall_ns"] = c["exit_ns"]
            d["wall_ns"] = d["exit_ns"]
            for n, run in zip(names, (a, b, c, d)):
                rows[n].append(run)
            trace_holds.append(hold)
    side = {}
    for n in names:
        runs = rows[n]
        floor_runs = rows["floor"]
        side[n] = {
            "wall_ms": ms(median([x["wall_ns"] for x in runs])),
            "cpu_ms": median([x["cpu_us"] for x in runs]) / 1000,
            "rss_kb": median([x["maxrss_kb"] for x in runs]),
            "minflt": median([x["minflt"] for x in runs]),
            "wall_ratio": median([x["wall_ns"] / f["wall_ns"]
                                  for x, f in zip(runs, floor_runs)]),
            "cpu_ratio": median([x["cpu_us"] / max(f["cpu_us"], 1)
                                 for x, f in zip(runs, floor_runs)]),
            "rss_ratio": median([x["maxrss_kb"] / f["maxrss_kb"]
                                 for x, f in zip(runs, floor_runs)]),
        }
    report["side"] = side
    report["trace_hold_s"] = {"max": max(trace_holds), "median": median(trace_holds)}

    # Instruction counts of the same four, and of every read below.
    log("callgrind")
    cg_dir = os.path.join(work, "callgrind")
    os.makedirs(cg_dir)
    ir = {}
    for read in READS:
        key = read.name
        ir[key] = {
            "traced": callgrind(tools, traced(read), work, os.path.join(cg_dir, key + ".t")),
            "untraced": callgrind(tools, untraced(read), work, os.path.join(cg_dir, key + ".u")),
            "floor": callgrind(tools, floor(read), work, os.path.join(cg_dir, key + ".f")),
            "parts": inclusive_ir(tools, os.path.join(cg_dir, key + ".u"))
            if tools.valgrind else None,
        }
    ir_empty = callgrind(tools, [tools.empty], work, os.path.join(cg_dir, "empty"))
    main_ir = ir[MAIN_READ.name]
    for n, value in (("traced", main_ir["traced"]), ("untraced", main_ir["untraced"]),
                     ("floor", main_ir["floor"]), ("empty", ir_empty)):
        side[n]["ir"] = value
        side[n]["ir_ratio"] = value / main_ir["floor"] if value and main_ir["floor"] else None
    report["ir"] = ir

    # Connections, exchanges and hold time, from the probe.
    log("connections and exchanges")
    probed = (("traced", traced(MAIN_READ), None),
              ("untraced", untraced(MAIN_READ), len(answers[MAIN_READ.name])),
              ("floor", floor(MAIN_READ), None))
    seen = {n: {"holds": [], "counts": [], "exchanges": []} for n, _, _ in probed}
    for _ in range(max(10, opts.rounds // 2)):
        for n, command, answer in probed:
            _, records = probe_runs(tools, command, work, answer_bytes=answer)
            per_process = records[0] if records else []
            seen[n]["counts"].append(len(per_process))
            seen[n]["exchanges"].append(sum(c["exchanges"] for c in per_process))
            seen[n]["holds"].extend(c["close_ns"] - c["connect_ns"] for c in per_process)
    report["conn"] = {
        n: {"connections": max(v["counts"]), "exchanges": max(v["exchanges"]),
            "hold_ms": ms(median(v["holds"])), "hold_max_ms": ms(max(v["holds"]))}
        for n, v in seen.items()}

    # 2. Scaling: the read grows.
    log("scaling: %d rounds per read" % opts.scale_rounds)
    scale = {}
    for read in READS:
        s_runs, f_runs = [], []
        for r in range(opts.scale_rounds + 1):
            s = timed_untraced(read, save=os.path.join(work, "scale") if r == 0 else None)
            f = measure(tools, floor(read), work)[0]
            if r > 0:  # the first round warms up
                s_runs.append(s)
                f_runs.append(f)
        scale[read.name] = {
            "wall_ms": ms(median([x["answer_ns"] for x in s_runs])),
            "floor_wall_ms": ms(median([x["exit_ns"] for x in f_runs])),
            "wall_ratio": median([x["answer_ns"] / y["exit_ns"] for x, y in zip(s_runs, f_runs)]),
            "cpu_ms": median([x["cpu_us"] for x in s_runs]) / 1000,
            "floor_cpu_ms": median([x["cpu_us"] for x in f_runs]) / 1000,
            "cpu_ratio": median([x["cpu_us"] / max(y["cpu_us"], 1)
                                 for x, y in zip(s_runs, f_runs)]),
            "rss_kb": median([x["maxrss_kb"] for x in s_runs]),
            "floor_rss_kb": median([x["maxrss_kb"] for x in f_runs]),
        }
    report["scale"] = scale

    # Many sensors at once against one PLC.
    log("many at once")
    crowd = {}
    for copies in (1, 10, 50):
        totals, floor_totals, peaks, floor_peaks, cpu = [], [], [], [], []
        correct = True
        for _ in range(opts.crowd_repeats):
            save = os.path.join(work, "crowd")
            runs, records = probe_runs(tools, untraced(MAIN_READ), work, copies=copies,
                                       answer_bytes=len(answers[MAIN_READ.name]), save=save)
            for i in range(copies):
                with open("%s.%d" % (save, i), encoding="latin-1", newline="") as f:
                    correct = correct and f.read() == answers[MAIN_READ.name]
            correct = correct and len(records) == copies and all(
                len(r) == 1 for r in records)
            totals.append(max(x["answer_ns"] for x in runs))
            peaks.append(most_simultaneous(records))
            cpu.append(sum(x["cpu_us"] for x in runs) / copies)
            f_runs, f_records = probe_runs(tools, floor(MAIN_READ), work, copies=copies)
            floor_totals.append(max(x["exit_ns"] for x in f_runs))
            floor_peaks.append(most_simultaneous(f_records))
        crowd[copies] = {"correct": correct, "total_ms": ms(median(totals)),
                         "floor_total_ms": ms(median(floor_totals)),
                         "peak_connections": max(peaks), "floor_peak_connections": max(floor_peaks),
                         "cpu_ms_per_scan": median(cpu) / 1000}
    report["crowd"] = crowd

    # 3. Targets.
    targets = []
    for n, what in (("untraced", "without trace, to the complete answer"),
                    ("traced", "with trace (Profiler.Prf), to exit")):
        targets.append(("wall time %s" % what, side[n]["wall_ratio"], WALL_TARGET))
        targets.append(("CPU time (user+sys) %s" % what.split(",")[0], side[n]["cpu_ratio"],
                        CPU_TARGET))
        targets.append(("peak RSS %s" % what.split(",")[0], side[n]["rss_ratio"], RSS_TARGET))
    one, sixteen, big = (ir[READS[0].name], ir[READS[2].name], ir[READS[3].name])
    if one["untraced"] and big["untraced"]:
        span = READS[3].dwords - READS[0].dwords

        def slope(a, b):
            return (b - a) / span

        pd = {"sensor": slope(one["untraced"], big["untraced"]),
              "floor": slope(one["floor"], big["floor"]),
              "low": (sixteen["untraced"] - one["untraced"]) / (READS[2].dwords - READS[0].dwords),
              "high": (big["untraced"] - sixteen["untraced"]) / (READS[3].dwords - READS[2].dwords)}
        if one["parts"] and big["parts"]:
            for part in ("walk", "decode", "write"):
                pd[part] = slope(one["parts"][part], big["parts"][part])
            targets.append(("instructions per added DWord beyond the floor's / those of "
                            "decoding and writing it (the walk)",
                            (pd["sensor"] - pd["floor"]) / pd["walk"], PER_DWORD_TARGET))
        targets.append(("instructions per added DWord, 16 to 32 DWords / 1 to 16 DWords",
                        pd["high"] / pd["low"], 1 + LINEARITY_TARGET))
        report["per_dword"] = pd
    report["load_end"] = load_average()
    report["targets"] = [{"what": w, "ratio": r, "limit": l, "holds": r <= l}
                         for w, r, l in targets]
    return report


def render(rep):
    side, conn = rep["side"], rep["conn"]
    label = {
        "traced": "quillmede, trace (Profiler.Prf), to exit",
        "untraced": "quillmede, no trace, to complete answer",
        "floor": "scan_floor (library calls only)",
        "empty": "empty_main (process start)",
    }
    out = []
    out.append("Machine: %s. Run: %s, load average %s at the start and %s at the end; "
               "%d rounds after %d warm-up rounds, interleaved; read: %s." % (
                   rep["machine"], rep["date"], rep["load_start"], rep["load_end"],
                   rep["rounds"], rep["warmup"], MAIN_READ.area))
    out.append("")
    out.append("| program | wall ms | x floor | CPU ms | x floor | peak RSS KiB | x floor "
               "| page faults | instructions | x floor |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in ("traced", "untraced", "floor", "empty"):
        s = side[n]
        ir = "%d" % s["ir"] if s.get("ir") else "n/a"
        irr = fmt_ratio(s["ir_ratio"]) if s.get("ir_ratio") else "n/a"
        out.append("| %s | %.2f | %s | %.2f | %s | %d | %s | %d | %s | %s |" % (
            label[n], s["wall_ms"], fmt_ratio(s["wall_ratio"]), s["cpu_ms"],
            fmt_ratio(s["cpu_ratio"]), s["rss_kb"], fmt_ratio(s["rss_ratio"]), s["minflt"],
            ir, irr))
    out.append("")
    out.append("Medians; \"x floor\" is the median of the per-round ratios to scan_floor. "
               "Page faults: minor faults (wait4). Instructions: callgrind, whole process "
               "including the loader.")
    out.append("")
    out.append("| per scan | TCP connections | exchanges | connection held, ms (median / max) |")
    out.append("|---|---:|---:|---:|")
    for n in ("traced", "untraced", "floor"):
        c = conn[n]
        out.append("| %s | %d | %d | %.2f / %.2f |" % (label[n], c["connections"],
                                                     c["exchanges"], c["hold_ms"],
                                                     c["hold_max_ms"]))
    out.append("")
    out.append("Held according to the trace (hh:mm:ss stamps, \"SPS Connection-Type\" to "
               "\"SPS Ending Connection...\"): %d s at most over %d scans, i.e. below its "
               "1 s resolution." % (rep["trace_hold_s"]["max"], rep["rounds"])
               if rep["trace_hold_s"]["max"] == 0 else
               "Held according to the trace: %d s at most." % rep["trace_hold_s"]["max"])
    out.append("")
    out.append("Scaling (no trace, to complete answer; %d rounds each, interleaved with the "
               "floor reading the same items):" % rep["scale_rounds"])
    out.append("")
    out.append("| read | wall ms | floor ms | x floor | CPU ms | floor CPU ms | x floor "
               "| RSS KiB | floor RSS KiB | instructions | floor instr. | difference |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for read in READS:
        s = rep["scale"][read.name]
        ir = rep["ir"][read.name]
        diff = ir["untraced"] - ir["floor"] if ir["untraced"] and ir["floor"] else None
        out.append("| %s | %.2f | %.2f | %s | %.2f | %.2f | %s | %d | %d | %s | %s | %s |" % (
            read.name, s["wall_ms"], s["floor_wall_ms"], fmt_ratio(s["wall_ratio"]),
            s["cpu_ms"], s["floor_cpu_ms"], fmt_ratio(s["cpu_ratio"]), s["rss_kb"],
            s["floor_rss_kb"], ir["untraced"] or "n/a", ir["floor"] or "n/a",
            diff if diff is not None else "n/a"))
    pd = rep.get("per_dword")
    if pd:
        out.append("")
        walk = ("; of the sensor's, the walk over the bytes read (ReadArea without the "
                "library's read) %.0f, of which DecodeValue %.0f and WriteChannel %.0f" % (
                    pd["walk"], pd["decode"], pd["write"]) if "walk" in pd else "")
        out.append("Instructions per added DWord (1 to 32 DWords): sensor %.0f, floor %.0f%s. "
                   "Sensor from 1 to 16 DWords %.0f, from 16 to 32 DWords %.0f." % (
                       pd["sensor"], pd["floor"], walk, pd["low"], pd["high"]))
    out.append("")
    out.append("Many sensors at once against one simulated PLC (no trace, %s; median of "
               "the repeats):" % MAIN_READ.area)
    out.append("")
    out.append("| processes | answers complete and correct | all answers, ms | most PLC "
               "connections at once | CPU ms per scan | scan_floor x N, ms | floor: most "
               "connections at once |")
    out.append("|---:|---|---:|---:|---:|---:|---:|")
    for copies, c in rep["crowd"].items():
        out.append("| %s | %s | %.1f | %d | %.2f | %.1f | %d |" % (
            copies, "yes" if c["correct"] else "**no**", c["total_ms"],
            c["peak_connections"], c["cpu_ms_per_scan"], c["floor_total_ms"],
            c["floor_peak_connections"]))
    out.append("")
    out.append("Targets (ratios from this run):")
    out.append("")
    out.append("| target | measured | limit | |")
    out.append("|---|---:|---:|---|")
    for t in rep["targets"]:
        out.append("| %s | %.2f | %.2f | %s |" % (t["what"], t["ratio"], t["limit"],
                                                 holds(t["holds"])))
    return "\n".join(out)


def write_readme(text):
    path = os.path.join(BENCH_DIR, "README.md")
    with open(path) as f:
        readme = f.read()
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    if begin not in readme or end not in readme:
        raise RuntimeError("README.md lacks the %s / %s markers" % (begin, end))
    head, rest = readme.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(path, "w") as f:
        f.write(head + begin + "\n" + text + "\n" + end + tail)


if __name__ == "__main__":
    main()
