#!/usr/bin/env python3
"""Start-up time and memory of the desktop program beside a bare WebKitGTK window showing
the same page, and beside the same bare window showing an empty page (the difference
between the last two is the page's own boot).

For each run, under a fresh virtual display and session bus:
  - start-up: process start to the first frame painted after the page finished loading
    (both programs log it with G_MESSAGES_DEBUG=talmeris, on the monotonic clock);
  - memory: peak over the run of the summed PSS and RSS of the program and every process
    it started (WebKit's web and network processes included), sampled every 20 ms until
    3 s after that first frame.

    host/bench/startup_bench.py build/host-rel/host/talmeris build/host-rel/host/bench/minimal_window --runs 5

Reported, never asserted.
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

FRAME = re.compile(r"first frame painted at monotonic (\d+) us")


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def memory_kib(pids):
    pss = rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def first_line(proc_args, env, fd):
    if fd == 3:  # the line comes on a pipe named by its descriptor ("{fd}" in the arguments)
        r, w = os.pipe()
        proc_args = [a.replace("{fd}", str(w)) for a in proc_args]
        proc = subprocess.Popen(proc_args, env=env, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            return proc, f.readline().strip()
    proc = subprocess.Popen(proc_args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, proc.stdout.readline().strip()


def one_run(program, args):
    tmp = tempfile.mkdtemp(prefix="talmeris-bench-")
    helpers = []
    try:
        env = dict(os.environ)
        env.update(XDG_DATA_HOME=f"{tmp}/data", XDG_CACHE_HOME=f"{tmp}/cache",
                   XDG_RUNTIME_DIR=tmp, GDK_BACKEND="x11", G_MESSAGES_DEBUG="talmeris", GTK_A11Y="none",
                   NO_AT_BRIDGE="1")
        xvfb, display = first_line(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], env, 3)
        helpers.append(xvfb)
        env["DISPLAY"] = f":{display}"
        bus, address = first_line(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env, 1)
        helpers.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        log_path = f"{tmp}/program.log"
        start = time.monotonic()
        with open(log_path, "w") as log:
            # GLib writes debug lines to standard output.
            proc = subprocess.Popen([program, *args], env=env, stdout=log, stderr=subprocess.STDOUT)
        peak_pss = peak_rss = 0
        frame_at = None
        deadline = start + 60
        # Sample until 3 s after the first frame (or until the program ends or times out).
        while time.monotonic() < deadline and proc.poll() is None:
            pss, rss = memory_kib(descendants(proc.pid))
            peak_pss, peak_rss = max(peak_pss, pss), max(peak_rss, rss)
            if frame_at is None:
                with open(log_path) as f:
                    m = FRAME.search(f.read())
                if m:
                    frame_at = int(m.group(1)) / 1e6
                    deadline = min(deadline, frame_at + 3)
            time.sleep(0.02)
        ended = proc.poll()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if frame_at is None:
            with open(log_path) as f:
                tail = f.read()[-800:]
            raise RuntimeError(f"{program} painted no frame (exit status {ended}):\n{tail}")
        peak = (peak_pss, peak_rss)
        return (frame_at - start) * 1000, peak[0] / 1024, peak[1] / 1024
    finally:
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    # Ending the script still stops every helper it started (the finally blocks run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    print("| program | start-up to first frame, ms (median / min) | peak PSS, MiB (median) | peak RSS sum, MiB (median) |")
    print("|---|---|---|---|")
    rows = (("talmeris", opts.program, []), ("minimal WebKitGTK window, same page", opts.baseline, []),
            ("minimal WebKitGTK window, empty page", opts.baseline, ["--empty"]))
    for name, program, args in rows:
        results = [one_run(program, args) for _ in range(opts.runs)]
        times = [r[0] for r in results]
        print(f"| {name} | {statistics.median(times):.0f} / {min(times):.0f} | "
              f"{statistics.median(r[1] for r in results):.0f} | {statistics.median(r[2] for r in results):.0f} |")


if __name__ == "__main__":
    main()
