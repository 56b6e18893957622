"""The window manager's ping, sent to a window every 20 ms by pikora-wm-ping:
how long the window went without answering, as a window manager tells a
frozen window.

On a machine busy with other work, a window also goes without answering while
its thread is ready to run but waits for a processor: RunQueue reads that
time from the kernel (/proc/PID/task/TID/schedstat), so that a test can
leave out what the machine's load, not the program, made it wait.
"""

import bisect
import subprocess
import threading
import time

from desktop import Failure

# The window has done with what it was asked once its pings have been
# answered within PROMPT for QUIET seconds.
QUIET, PROMPT = 0.3, 0.1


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
        answer, counting one still unanswered as waiting until now. Given a
        RunQueue, less the time the window's thread waited for a processor
        meanwhile."""
        now = time.monotonic()
        waited = run_queue.waited if run_queue else lambda a, b: 0.0
        with self.lock:
            sent = [(s, a) for s, a in self.answers if start <= s < end]
        longest = max((a - s - waited(s, a) for s, a in sent), default=0.0)
        # Pings go every 20 ms: a stretch with none answered is a ping still waiting.
        times = [start] + sorted(s for s, _ in sent) + [min(end, now)]
        gap = max(b - a - waited(a, b) for a, b in zip(times, times[1:]))
        return max(longest, gap)

    def first_answer(self):
        with self.lock:
            return self.answers[0][1] if self.answers else None

    def wait_quiet(self, since, timeout=30.0):
        """Until the pings sent over QUIET seconds, all after since, were
        each answered within PROMPT, with none missing in between."""
        deadline = time.monotonic() + timeout
        while True:
            now = time.monotonic()
            first, last = now - PROMPT - QUIET, now - PROMPT
            if first >= since:
                with self.lock:
                    recent = [(s, a) for s, a in self.answers if first <= s <= last]
                times = [first] + [s for s, _ in recent] + [last]
                if (all(a - s <= PROMPT for s, a in recent)
                        and max(b - a for a, b in zip(times, times[1:])) <= PROMPT):
                    return
            if now > deadline:
                raise Failure(f"the window did not answer promptly for {QUIET} s within {timeout:.0f} s")
            if self.process.poll() is not None:
                raise Failure("pikora-wm-ping ended")
            time.sleep(0.05)


class RunQueue:
    """How long one thread of a process waited, ready to run, for a
    processor: sampled every 10 ms from the kernel's scheduler statistics."""

    def __init__(self, pid, tid=None):
        self.path = f"/proc/{pid}/task/{tid or pid}/schedstat"
        self.samples = []  # (time, seconds waited so far), in time order
        self.lock = threading.Lock()
        self.running = True
        self._sample()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _sample(self):
        try:
            with open(self.path) as f:
                waited = int(f.read().split()[1]) / 1e9
        except (OSError, IndexError, ValueError):
            return False  # the thread has ended
        with self.lock:
            self.samples.append((time.monotonic(), waited))
        return True

    def _run(self):
        while self.running and self._sample():
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)

    def _at(self, t):
        with self.lock:
            samples = list(self.samples)
        if not samples:
            return 0.0
        i = bisect.bisect_left(samples, (t, -1.0))
        if i == 0:
            return samples[0][1]
        if i == len(samples):
            return samples[-1][1]
        (t0, w0), (t1, w1) = samples[i - 1], samples[i]
        return w0 + (w1 - w0) * (t - t0) / (t1 - t0) if t1 > t0 else w1

    def waited(self, start, end):
        """Seconds the thread waited for a processor between start and end."""
        return max(0.0, self._at(end) - self._at(start))

    def total(self):
        with self.lock:
            return self.samples[-1][1] - self.samples[0][1] if self.samples else 0.0
