"""The window manager's ping, sent to a window every 20 ms by pikora-wm-ping:
how long the window went without answering, as a window manager tells a
frozen window."""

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

    def longest_wait(self, start, end):
        """The longest a ping sent between start and end waited for its
        answer, counting one still unanswered as waiting until now."""
        now = time.monotonic()
        with self.lock:
            sent = [(s, a - s) for s, a in self.answers if start <= s < end]
        longest = max((w for _, w in sent), default=0.0)
        # Pings go every 20 ms: a stretch with none answered is a ping still waiting.
        times = [start] + sorted(s for s, _ in sent) + [min(end, now)]
        gap = max(b - a for a, b in zip(times, times[1:]))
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
