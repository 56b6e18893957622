"""The window manager's ping, sent to a window every 20 ms by pikora-wm-ping:
how long the window went without answering, as a window manager tells a
frozen window.

On a machine busy with other work, a ping also goes unanswered while the
threads it passes through are ready to run but wait for a processor:
RunQueue reads that time from the kernel (/proc/PID/task/TID/schedstat), so
that a test can leave out what the machine's load, not the program, made it
wait.
"""

import bisect
import contextlib
import os
import subprocess
import threading
import time

from desktop import Failure, poll, process_status, processes

# The window has done with what it was asked once its pings have been
# answered within PROMPT for QUIET seconds.
QUIET, PROMPT = 0.3, 0.1


class Spans:
    """The stretches of time a test measures pings over: all but those in
    which it takes screenshots. ImageMagick's import holds the X server while
    it reads the screen, so pings wait for it, up to a few hundred
    milliseconds on a busy machine, whatever the program does."""

    def __init__(self):
        self.spans = []
        self._open = None

    def start(self):
        self._open = time.monotonic()

    def stop(self):
        if self._open is not None:
            self.spans.append((self._open, time.monotonic()))
            self._open = None


class Pings:
    """pikora-wm-ping on a window: when each ping was sent and answered."""

    def __init__(self, binary, window):
        self.answers = []  # (sent, answered)
        self.lock = threading.Lock()
        self.process = subprocess.Popen([binary, str(window)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            fields = line.split()
            if len(fields) == 2 and fields[0] not in ("sent", "unanswered"):
                with self.lock:
                    self.answers.append((float(fields[0]), float(fields[1])))

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(timeout=5)

    def longest_wait(self, start, end, run_queue=None):
        """The longest a ping sent between start and end waited for its
        answer until end (one still unanswered then waited until end). Given
        a RunQueue, less what other programs' work held it up."""
        end = min(end, time.monotonic())
        waited = run_queue.delay if run_queue else lambda a, b: 0.0
        with self.lock:
            sent = [(s, min(a, end)) for s, a in self.answers if start <= s < end]
        longest = max((a - s - waited(s, a) for s, a in sent), default=0.0)
        # Pings go every 20 ms: a stretch with none answered is a ping still waiting.
        times = [start] + sorted(s for s, _ in sent) + [end]
        gap = max(b - a - waited(a, b) for a, b in zip(times, times[1:]))
        return max(longest, gap)

    def longest_wait_over(self, spans, run_queue=None):
        """longest_wait over each of the spans (start, end)."""
        return max((self.longest_wait(start, end, run_queue) for start, end in spans), default=0.0)

    def first_answer(self):
        with self.lock:
            return self.answers[0][1] if self.answers else None

    def wait_quiet(self, since, timeout=30.0):
        """Until the pings sent over QUIET seconds, all after since, were
        each answered within PROMPT, with none missing in between."""
        def quiet():
            if self.process.poll() is not None:
                raise Failure("pikora-wm-ping ended")
            now = time.monotonic()
            first, last = now - PROMPT - QUIET, now - PROMPT
            if first < since:
                return False
            with self.lock:
                recent = [(s, a) for s, a in self.answers if first <= s <= last]
            times = [first] + [s for s, _ in recent] + [last]
            return (all(a - s <= PROMPT for s, a in recent)
                    and max(b - a for a, b in zip(times, times[1:])) <= PROMPT)

        poll(quiet, timeout, f"the window did not answer promptly for {QUIET} s within {timeout:.0f} s")


class RunQueue:
    """How long a ping was held up by other programs' work rather than the
    program's: the time the threads it passes through were ready to run but
    waited for a processor, sampled every 10 ms from the kernel's scheduler
    statistics. A ping passes through three: the probe that sends it, the X
    server that passes it on both ways, and the program's main thread."""

    def __init__(self, program, others):
        self.paths = [f"/proc/{pid}/task/{pid}/schedstat" for pid in [program] + list(others)]
        # (time, the program's time on a processor, its waits, the others' waits)
        self.samples = []
        self.lock = threading.Lock()
        self.running = True
        self._sample()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _sample(self):
        values = []
        for path in self.paths:
            try:
                with open(path) as f:
                    values.append([int(v) / 1e9 for v in f.read().split()[:2]])
            except (OSError, ValueError):
                return False  # one has ended
        others = sum(waited for _, waited in values[1:])
        with self.lock:
            self.samples.append((time.monotonic(), values[0][0], values[0][1], others))
        return True

    def _run(self):
        while self.running and self._sample():
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)

    def _at(self, t):
        """The counters at t, linear between the samples around it."""
        with self.lock:
            samples = list(self.samples)
        if not samples:
            return (0.0, 0.0, 0.0)
        i = bisect.bisect_left(samples, (t,))
        if i == 0:
            return samples[0][1:]
        if i == len(samples):
            return samples[-1][1:]
        before, after = samples[i - 1], samples[i]
        share = (t - before[0]) / (after[0] - before[0]) if after[0] > before[0] else 1.0
        return tuple(b + (a - b) * share for b, a in zip(before[1:], after[1:]))

    def delay(self, start, end):
        """How much of end - start other programs' work accounts for: the
        program's main thread's own waits for a processor, and the X
        server's and the probe's, but those only for as long as the main
        thread was neither running nor waiting to run, since only then can
        they have held the ping up. What the main thread spent on a
        processor is never left out."""
        ran, waited, others = (after - before for before, after in zip(self._at(start), self._at(end)))
        idle = max(0.0, (end - start) - ran - waited)
        return max(0.0, waited) + min(max(0.0, others), idle)


def x_server_pid():
    """The X server of the session this test runs in: the Xvfb that
    tests/session, one of our ancestors, started."""
    children = {}
    for pid in processes():
        status = process_status(pid)
        if status:
            children.setdefault(status[2], []).append((pid, status[0]))
    pid = os.getpid()
    while pid > 1:
        for child, name in children.get(pid, []):
            if name == "Xvfb":
                return child
        pid = process_status(pid)[2]
    raise Failure("no Xvfb among the children of this test's ancestors")


@contextlib.contextmanager
def watched(wm_ping, window, program):
    """Pings sent to the window, and the run queue that tells how long other
    programs held them up (program: its process number); both stop at the
    end of the with block."""
    pings = Pings(wm_ping, window)
    try:
        run_queue = RunQueue(program, [x_server_pid(), pings.process.pid])
        try:
            yield pings, run_queue
        finally:
            run_queue.stop()
    finally:
        pings.stop()
