#!/usr/bin/env python3
"""Benchmarks of the daemon and the start-up of the program.

Run through bench/run.sh, which installs what is needed and builds a Release
tree first. Not part of the test suite: these are measurements against
goals, printed as a table, never assertions of a test.

The daemon measured is the test variant (`vemra-connect-testing`) so that
its configuration file lives under a private root (VEMRA_TEST_ROOT); no
duration is shortened, so it waits the real 2 s quiet period, pauses the
real 1 s after a failed attempt and has the real 30 s HTTP time-out.

The receiver is nginx from Debian on 127.0.0.1: a front server that reads
every request body whole and logs it ($msec, method, URI, length, status,
body), proxying to a second server block that answers 204.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MiB = 1024 * 1024
CLK_TCK = os.sysconf("SC_CLK_TCK")
HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("port %d did not open" % port)


# ---- the receiver ---------------------------------------------------------

class Nginx:
    LINE = re.compile(r'^(\d+\.\d+) (\S+) (\S+) (\d+) (\d+) "(.*)"$')

    def __init__(self, workdir, binary):
        self.dir = os.path.join(workdir, "nginx")
        os.makedirs(self.dir)
        for sub in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(self.dir, sub))
        os.chmod(workdir, 0o755)
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o777)
        os.chmod(self.dir, 0o777)
        self.port, sink = free_port(), free_port()
        with open(os.path.join(HERE, "nginx.conf.in")) as f:
            conf = f.read()
        conf = conf.replace("@DIR@", self.dir).replace("@PORT@", str(self.port))
        conf = conf.replace("@SINKPORT@", str(sink))
        if os.geteuid() == 0:
            conf = "user root;\n" + conf
        self.conf = os.path.join(self.dir, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        self.log = os.path.join(self.dir, "access.log")
        open(self.log, "w").close()
        self.proc = subprocess.Popen([binary, "-p", self.dir, "-c", self.conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port)
        wait_port(sink)
        self.mark = 0

    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def begin(self):
        """Only requests logged after this call count."""
        self.mark = os.path.getsize(self.log)

    def requests(self):
        with open(self.log, "rb") as f:
            f.seek(self.mark)
            data = f.read()
        out = []
        for raw in data.decode("utf-8", "replace").splitlines():
            m = self.LINE.match(raw)
            if m:
                out.append({"time": float(m.group(1)), "method": m.group(2), "uri": m.group(3),
                            "length": int(m.group(4)), "status": int(m.group(5)),
                            "body": m.group(6)})
        return out

    def wait(self, n, timeout, settle=0.5):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if len(self.requests()) >= n:
                break
            time.sleep(0.01)
        time.sleep(settle)  # late duplicates would show up here
        return self.requests()

    def stop(self):
        self.proc.send_signal(signal.SIGQUIT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# ---- the daemon -----------------------------------------------------------

def read_kv(path):
    out = {}
    try:
        with open(path) as f:
            for line in f:
                k, _, v = line.partition(":")
                out[k.strip()] = v.strip()
    except OSError:
        pass
    return out


def kib(v):
    return int(v.split()[0])


class Daemon:
    def __init__(self, binary, workdir, url, pdf=True):
        self.root = tempfile.mkdtemp(prefix="root-", dir=workdir)
        os.makedirs(os.path.join(self.root, "etc"))
        self.json_dir = os.path.join(self.root, "json")
        self.pdf_dir = os.path.join(self.root, "pdf")
        self.q_dir = os.path.join(self.root, "quarantine")
        for d in (self.json_dir, self.pdf_dir, self.q_dir):
            os.makedirs(d)
        cfg = {"api_key": "bench-key", "api_url": url,
               "pdf_dir": self.pdf_dir if pdf else "", "json_dir": self.json_dir,
               "quarantine_dir": self.q_dir}
        with open(os.path.join(self.root, "etc/quovex-vemra-connect.json"), "w") as f:
            json.dump(cfg, f)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEMRA_TEST_")}
        env["VEMRA_TEST_ROOT"] = self.root
        self.logpath = os.path.join(self.root, "daemon.log")
        self.log = open(self.logpath, "wb")
        self.proc = subprocess.Popen([binary, "daemon"], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        deadline = time.time() + 10
        while "File watcher started" not in self.logtext():
            if self.proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("daemon did not start:\n" + self.logtext())
            time.sleep(0.005)

    def logtext(self):
        with open(self.logpath, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def status(self):
        return read_kv("/proc/%d/status" % self.pid)

    def rollup(self):
        r = read_kv("/proc/%d/smaps_rollup" % self.pid)
        return {k: kib(v) for k, v in r.items() if v.endswith("kB")}

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime

    def thread_switches(self):
        """{tid: (name, voluntary, nonvoluntary)} over every thread."""
        out = {}
        base = "/proc/%d/task" % self.pid
        for tid in os.listdir(base):
            st = read_kv(os.path.join(base, tid, "status"))
            if st:
                out[tid] = (st.get("Name", "?"), int(st.get("voluntary_ctxt_switches", 0)),
                            int(st.get("nonvoluntary_ctxt_switches", 0)))
        return out

    def smaps_by_object(self):
        """{mapped object: [rss kB, pss kB, anonymous kB]} from /proc/PID/smaps."""
        out = {}
        cur = None
        with open("/proc/%d/smaps" % self.pid) as f:
            for line in f:
                parts = line.split()
                if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    name = parts[5] if len(parts) > 5 else "[anonymous]"
                    cur = out.setdefault(name, [0, 0, 0])
                elif cur is not None and parts[0] in ("Rss:", "Pss:", "Anonymous:"):
                    cur[("Rss:", "Pss:", "Anonymous:").index(parts[0])] += int(parts[1])
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        text = self.logtext()
        shutil.rmtree(self.root, ignore_errors=True)
        return self.proc.returncode, text


class Sampler(threading.Thread):
    """Samples the daemon's thread count and resident size until stopped."""

    def __init__(self, pid, interval=0.002):
        super().__init__(daemon=True)
        self.pid, self.interval = pid, interval
        self.max_threads = 0
        self.max_rss_kib = 0
        self.done = threading.Event()

    def run(self):
        path = "/proc/%d/status" % self.pid
        while not self.done.is_set():
            st = read_kv(path)
            if not st:
                break
            self.max_threads = max(self.max_threads, int(st.get("Threads", 0)))
            self.max_rss_kib = max(self.max_rss_kib, kib(st.get("VmRSS", "0 kB")))
            time.sleep(self.interval)

    def stop(self):
        self.done.set()
        self.join()


# ---- the measurements -----------------------------------------------------

RECORD = ('{"casenumber":"bench-%d-%d","caseheadword":"Fire <building> %d",'
          '"casetime":"2024-05-01T10:15:00","casecategory":"F2","caselocation":"Main Street 1",'
          '"caselat":48.1,"caselon":11.5,"caseinfo":"benchmark record",'
          '"caseDepartments":[{"viewName":"Station 1","caseVehicles":[{"viewName":"Engine 1"},'
          '{"viewName":"Ladder 1"}]}]}\n')
ID = re.compile(r"bench-(\d+)-(\d+)")


def write_file(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)
    return time.time()


def ids_of(reqs, tag):
    out = {}
    for r in reqs:
        m = ID.search(r["body"])
        if m and int(m.group(1)) == tag:
            i = int(m.group(2))
            out[i] = out.get(i, 0) + 1
    return out


def measure_idle(a, ng, seconds):
    d = Daemon(a.binary, a.workdir, ng.url())
    try:
        time.sleep(1.0)  # let start-up settle
        roll = d.rollup()
        objects = d.smaps_by_object()
        threads = int(d.status().get("Threads", 0))
        before = d.thread_switches()
        time.sleep(seconds)
        after = d.thread_switches()
        woke = {}
        vol = nonvol = 0
        for tid, (name, v, n) in after.items():
            v0, n0 = before.get(tid, (name, 0, 0))[1:]
            if v - v0 or n - n0:
                woke["%s/%s" % (name, tid)] = (v - v0, n - n0)
            vol += v - v0
            nonvol += n - n0
    finally:
        code, _ = d.stop()
    return {"rss": roll.get("Rss", 0), "pss": roll.get("Pss", 0),
            "anon": roll.get("Anonymous", 0), "pss_anon": roll.get("Pss_Anon", 0),
            "pss_file": roll.get("Pss_File", 0), "threads": threads,
            "vol": vol, "nonvol": nonvol, "woke": woke, "objects": objects, "exit": code}


def measure_latency(a, ng, n, spacing, tag):
    d = Daemon(a.binary, a.workdir, ng.url())
    try:
        ng.begin()
        written = {}
        for i in range(n):
            written[i] = write_file(os.path.join(d.json_dir, "lat-%d.json" % i),
                                    (RECORD % (tag, i, i)).encode())
            time.sleep(spacing)
        reqs = ng.wait(n, timeout=60)
    finally:
        code, _ = d.stop()
    lat = []
    for r in reqs:
        m = ID.search(r["body"])
        if m and int(m.group(1)) == tag:
            lat.append(r["time"] - written[int(m.group(2))])
    lat.sort()
    return {"n": len(lat), "median": statistics.median(lat) if lat else float("nan"),
            "p99": lat[max(0, -(-len(lat) * 99 // 100) - 1)] if lat else float("nan"),
            "max": lat[-1] if lat else float("nan"), "exit": code}


def measure_burst(a, ng, n, tag):
    d = Daemon(a.binary, a.workdir, ng.url())
    datas = [(os.path.join(d.json_dir, "burst-%d.json" % i), (RECORD % (tag, i, i)).encode())
             for i in range(n)]
    try:
        ng.begin()
        cpu0 = d.cpu_seconds()
        sampler = Sampler(d.pid)
        sampler.start()
        last = 0.0
        for path, data in datas:
            last = write_file(path, data)
        reqs = ng.wait(n, timeout=120, settle=1.0)
        sampler.stop()
        cpu = d.cpu_seconds() - cpu0
        hwm = kib(d.status().get("VmHWM", "0 kB"))
    finally:
        code, log = d.stop()
    got = ids_of(reqs, tag)
    times = [r["time"] for r in reqs if ID.search(r["body"])]
    return {"n": n, "received": len(reqs), "distinct": len(got),
            "dups": sum(c - 1 for c in got.values() if c > 1),
            "missing": n - len(got), "last": (max(times) - last) if times else float("nan"),
            "hwm": hwm, "threads": sampler.max_threads, "cpu": cpu,
            "watcher_errors": log.count("Watcher error"), "exit": code}


def measure_pdf(a, ng, size):
    d = Daemon(a.binary, a.workdir, ng.url())
    try:
        ng.begin()
        blob = os.urandom(size)
        path = os.path.join(d.pdf_dir, "E-2024-0815_report.pdf")
        with open(path, "wb") as f:
            for off in range(0, size, MiB):
                f.write(blob[off:off + MiB])
        del blob
        reqs = ng.wait(1, timeout=120)
        hwm = kib(d.status().get("VmHWM", "0 kB"))
    finally:
        code, _ = d.stop()
    ok = [r for r in reqs if r["uri"] == "/api/inicdent/pdf" and r["length"] > size]
    return {"hwm": hwm, "received": len(ok), "exit": code}


def measure_version(a):
    product = a.product
    if shutil.which("hyperfine"):
        out = os.path.join(a.workdir, "hyperfine.json")
        subprocess.run(["hyperfine", "-N", "--warmup", "50", "--runs", "500",
                        "--export-json", out, "%s version" % product],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            r = json.load(f)["results"][0]
        return {"tool": "hyperfine", "median": r["median"], "mean": r["mean"],
                "min": r["min"], "stddev": r["stddev"]}
    times = []
    for _ in range(300):
        t0 = time.perf_counter()
        subprocess.run([product, "version"], stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return {"tool": "loop (includes Python's spawn cost)", "median": statistics.median(times),
            "mean": statistics.mean(times), "min": min(times), "stddev": statistics.pstdev(times)}


# ---- the report -----------------------------------------------------------

def med(values):
    return statistics.median(values)


def fmt_runs(values, f):
    return ", ".join(f(v) for v in values)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", required=True, help="vemra-connect-testing")
    p.add_argument("--product", required=True, help="vemra-connect")
    p.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--idle-seconds", type=float, default=30)
    p.add_argument("--only", default="idle,latency,burst1k,burst10k,pdf,version")
    p.add_argument("--json", help="also write the raw figures here")
    a = p.parse_args()
    only = set(a.only.split(","))
    load_before = os.getloadavg()
    a.workdir = tempfile.mkdtemp(prefix="vemra-bench-")
    os.chmod(a.workdir, 0o755)
    ng = Nginx(a.workdir, a.nginx)
    raw = {}
    rows = []  # (measure, runs text, median text, goal, verdict)

    def row(measure, values, f, goal, ok):
        rows.append((measure, fmt_runs(values, f), f(med(values)), goal,
                     "" if ok is None else ("met" if ok else "MISSED")))

    try:
        tag = 0
        if "idle" in only:
            res = [measure_idle(a, ng, a.idle_seconds) for _ in range(a.runs)]
            raw["idle"] = [{k: v for k, v in r.items() if k != "objects"} for r in res]
            kb = lambda v: "%.2f MiB" % (v / 1024)
            row("idle RSS", [r["rss"] for r in res], kb, "", None)
            row("idle PSS", [r["pss"] for r in res], kb, "", None)
            anon = [r["anon"] for r in res]
            row("idle anonymous memory", anon, kb, "<= 0.80 MiB", med(anon) <= 0.8 * 1024)
            row("idle threads", [r["threads"] for r in res], str, "", None)
            vol = [r["vol"] for r in res]
            row("voluntary switches, all threads, %ds idle" % a.idle_seconds, vol, str, "0",
                med(vol) == 0)
            row("involuntary switches, %ds idle" % a.idle_seconds, [r["nonvol"] for r in res],
                str, "", None)
            raw["idle_woke"] = [r["woke"] for r in res]
            objs = sorted(res[-1]["objects"].items(), key=lambda kv: -kv[1][1])
            raw["idle_objects"] = objs
        if "latency" in only:
            res = []
            for _ in range(a.runs):
                tag += 1
                res.append(measure_latency(a, ng, 200, 0.025, tag))
            raw["latency"] = res
            ms = lambda v: "%.1f ms" % (v * 1000)
            row("latency, 200 files, median", [r["median"] for r in res], ms, "", None)
            p99 = [r["p99"] for r in res]
            row("latency, 200 files, p99", p99, ms, "<= 2010 ms", med(p99) <= 2.010)
            row("latency, files received", [r["n"] for r in res], str, "200",
                all(r["n"] == 200 for r in res))
        for key, n, goal_s, goal_rss, goal_cpu in (("burst1k", 1000, 2.2, 16, None),
                                                   ("burst10k", 10000, 3.5, 64, 2.5)):
            if key not in only:
                continue
            res = []
            for _ in range(a.runs):
                tag += 1
                res.append(measure_burst(a, ng, n, tag))
            raw[key] = res
            label = "burst %d" % n
            ok_once = all(r["received"] == n and r["distinct"] == n and r["dups"] == 0
                          for r in res)
            row(label + ": requests / distinct files", [r["received"] for r in res], str,
                "%d, each once" % n, ok_once)
            row(label + ": duplicates / missing",
                [(r["dups"], r["missing"]) for r in res], lambda v: "%s/%s" % v, "0/0",
                None)
            last = [r["last"] for r in res]
            row(label + ": last write -> last request", last, lambda v: "%.2f s" % v,
                "<= %.1f s" % goal_s, med(last) <= goal_s)
            hwm = [r["hwm"] for r in res]
            row(label + ": peak RSS (VmHWM)", hwm, lambda v: "%.1f MiB" % (v / 1024),
                "< %d MiB" % goal_rss, med(hwm) < goal_rss * 1024)
            row(label + ": peak threads", [r["threads"] for r in res], str, "", None)
            cpu = [r["cpu"] for r in res]
            row(label + ": daemon CPU (utime+stime)", cpu, lambda v: "%.2f s" % v,
                "< %.1f s" % goal_cpu if goal_cpu else "",
                (med(cpu) < goal_cpu) if goal_cpu else None)
            row(label + ": \"Watcher error\" lines", [r["watcher_errors"] for r in res], str,
                "0", all(r["watcher_errors"] == 0 for r in res))
        if "pdf" in only:
            size = 50 * 1000 * 1000
            res = [measure_pdf(a, ng, size) for _ in range(a.runs)]
            raw["pdf"] = res
            hwm = [r["hwm"] for r in res]
            limit = (1.2 * size / MiB + 10)
            row("50 MB PDF: peak RSS (VmHWM)", hwm, lambda v: "%.1f MiB" % (v / 1024),
                "< %.1f MiB" % limit, med(hwm) / 1024 < limit and
                all(r["received"] == 1 for r in res))
        if "version" in only:
            v = measure_version(a)
            raw["version"] = v
            row("`vemra-connect version` (%s)" % v["tool"], [v["median"]],
                lambda x: "%.2f ms" % (x * 1000), "< 2 ms", v["median"] < 0.002)
    finally:
        ng.stop()
        shutil.rmtree(a.workdir, ignore_errors=True)

    print()
    print("load average (1, 5, 15 min): before %.2f %.2f %.2f, after %.2f %.2f %.2f" %
          (load_before + os.getloadavg()))
    print()
    print("| measure | runs | median | goal | |")
    print("|---|---|---|---|---|")
    for r in rows:
        print("| %s | %s | %s | %s | %s |" % r)
    if "idle_objects" in raw:
        print()
        print("Idle memory by mapped object (last run, kB):")
        print()
        print("| object | RSS | PSS | anonymous |")
        print("|---|---|---|---|")
        for name, (rss, pss, anon) in raw["idle_objects"]:
            if rss:
                print("| %s | %d | %d | %d |" % (name, rss, pss, anon))
        print()
        print("Threads that woke during the idle period (voluntary, involuntary):",
              raw["idle_woke"])
    if a.json:
        with open(a.json, "w") as f:
            json.dump(raw, f, indent=1, default=str)
    return 0


if __name__ == "__main__":
    sys.exit(main())
