"""The sound side of the end-to-end test: a recording of the null sink's
monitor, placed on the test's own clock, and the loudness of the recording
and of the story's clips in 10 ms windows."""

import array
import bisect
import math
import os
import subprocess
import threading
import time
import warnings
import wave

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop  # C speed where it still exists (up to Python 3.12)
    except ImportError:
        audioop = None

from desktop import Failure, log, poll

WINDOW = 0.010  # seconds per loudness window
SILENCE = 0.002  # RMS (full scale 1.0) under which a window counts as silent
LOUD = 0.01  # RMS above which a clip is plainly speaking, not trailing off

# A loaded sound server drops a capture cycle now and then. A recording that
# lost one says nothing of the program: its sounds come out short and early.
# Such a take is made again, up to TAKES times in all. The chunks' own jitter
# stays under 1.5 ms on a loaded machine; a capture cycle is 10 ms or more.
LOST_AT_MOST = 0.004
TAKES = 3


class RecordingLost(Failure):
    pass


def retaken(play):
    """play, made again while its recording loses samples (RecordingLost)."""
    def again(*args):
        for take in range(1, TAKES + 1):
            try:
                return play(*args)
            except RecordingLost as lost:
                if take == TAKES:
                    raise Failure(f"{lost}, in each of {TAKES} takes") from lost
                log(f"{lost}: taking it again")
    return again


def _rms_windows(samples, rate):
    """RMS of each WINDOW of a sequence of 16-bit samples, full scale 1.0."""
    out = []
    count = int(len(samples) / (rate * WINDOW))
    for k in range(count):
        start, end = round(k * rate * WINDOW), round((k + 1) * rate * WINDOW)
        if audioop:
            out.append(audioop.rms(samples[start:end].tobytes(), 2) / 32768.0)
            continue
        total = 0
        for s in samples[start:end]:
            total += s * s
        out.append(math.sqrt(total / max(1, end - start)) / 32768.0)
    return out


class Clip:
    """A story clip's loudness over time, from its WAV file."""

    def __init__(self, path):
        with wave.open(path, "rb") as f:
            if f.getsampwidth() != 2:
                raise Failure(f"{path} is not 16-bit PCM")
            channels, rate, frames = f.getnchannels(), f.getframerate(), f.readframes(f.getnframes())
        samples = array.array("h", frames)
        if channels > 1:
            samples = array.array("h", (sum(samples[i:i + channels]) // channels
                                        for i in range(0, len(samples), channels)))
        self.path = path
        self.duration = len(samples) / rate
        self.envelope = _rms_windows(samples, rate)
        # Where the voice begins inside the file (clips start with a little silence).
        self.onset = next(i for i, v in enumerate(self.envelope) if v > SILENCE) * WINDOW
        self.end = (len(self.envelope) - next(i for i, v in enumerate(reversed(self.envelope)) if v > SILENCE)) * WINDOW

    def loud_at(self, t):
        """Loudness at t seconds after the clip's start."""
        k = int(t / WINDOW)
        return self.envelope[k] if 0 <= k < len(self.envelope) else 0.0


class Recorder:
    """Records the sink's monitor with parec for the lifetime of a with-block.
    Each chunk's arrival is timed, so a sample's index maps back to the test's
    monotonic clock (to within the capture latency, a few milliseconds)."""

    RATE = 48000

    def __init__(self, sink):
        self.sink = sink
        self.samples = array.array("h")
        self._origin = None
        # (arrival, arrival less the time the samples so far span) of each
        # chunk: the second is never less than the origin, and more by what
        # was lost before the chunk, plus the chunk's own delay.
        self._chunks = []
        self._lock = threading.Lock()

    @staticmethod
    def latency_ms():
        # PipeWire runs its whole graph at the shortest latency a client asks
        # for; at 10 ms a loaded two-core machine missed cycles, leaving holes
        # of silence in a voice. 20 ms there, a desktop's usual cycle.
        return 20 if os.environ.get("PIKORA_SOUND_SERVER") == "pipewire" else 10

    def __enter__(self):
        self._process = subprocess.Popen(
            ["parec", "-d", f"{self.sink}.monitor", "--raw", "--format=s16le", f"--rate={self.RATE}",
             "--channels=1", f"--latency-msec={self.latency_ms()}", "--process-time-msec=5"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        def recording():
            if self._process.poll() is not None:
                raise Failure(f"parec ended: {self._process.stderr.read().decode(errors='replace').strip()}")
            return self._origin is not None

        poll(recording, 5.0, f"no sound arrived from {self.sink}.monitor within 5 s", every=0.01)
        return self

    def _read(self):
        pending = b""
        while True:
            chunk = self._process.stdout.read1(4096)
            now = time.monotonic()
            if not chunk:
                return
            pending += chunk
            whole = len(pending) // 2 * 2
            with self._lock:
                self.samples.frombytes(pending[:whole])
                # The latest sample was captured no later than now, so the
                # first sample was captured no later than now - count/rate;
                # the smallest such bound is the closest.
                origin = now - len(self.samples) / self.RATE
                self._chunks.append((now, origin))
                if self._origin is None or origin < self._origin:
                    self._origin = origin
            pending = pending[whole:]

    def __exit__(self, *exc):
        self._process.terminate()
        self._process.wait()
        self._thread.join(timeout=5)

    def wait_recorded(self, t, timeout=10.0):
        """Until the recording holds what the sink played up to t, on the
        test's clock; timeout counts from t."""
        def behind():
            with self._lock:
                return t - (self._origin + len(self.samples) / self.RATE)

        poll(lambda: behind() <= 0, max(time.monotonic(), t) + timeout - time.monotonic(),
             lambda: f"the recording of {self.sink} fell {behind():.1f} s behind", every=0.02)

    # A chunk comes late by a capture cycle and a spell off the processor at
    # most; some chunk within this long after a moment comes without either.
    SETTLE = 0.25

    def lost_by(self, t, timeout=5.0):
        """How much sound the recording had lost by t, on the test's clock:
        what the server captured but never delivered (a loaded server drops a
        capture cycle now and then), which puts every later sample that much
        too early. Waits until chunks have come for SETTLE after t."""
        def known():
            with self._lock:
                if not self._chunks or self._chunks[-1][0] < t + self.SETTLE:
                    return None
                first = bisect.bisect_left(self._chunks, (t,))
                last = max(first + 1, bisect.bisect_right(self._chunks, (t + self.SETTLE, math.inf)))
                return (min(start for _, start in self._chunks[first:last]) - self._origin,)

        return poll(known, max(time.monotonic(), t) + self.SETTLE + timeout - time.monotonic(),
                    f"the recording of {self.sink} stopped", every=0.02)[0]

    def expect_whole(self):
        """Raises RecordingLost if the recording has lost samples by now."""
        lost = self.lost_by(time.monotonic())
        if lost > LOST_AT_MOST:
            raise RecordingLost(f"the recording lost {1000 * lost:.0f} ms")
        log(f"the recording kept every sample (chunks {1000 * lost:.1f} ms late at best)")

    def analysis(self):
        with self._lock:
            return Recording(array.array("h", self.samples), self.RATE, self._origin)


class Recording:
    def __init__(self, samples, rate, origin):
        self.samples, self.rate, self.origin = samples, rate, origin
        self.envelope = _rms_windows(samples, rate)

    def save(self, path):
        with wave.open(path, "wb") as f:
            f.setnchannels(1)
            f.setsampwidth(2)
            f.setframerate(self.rate)
            f.writeframes(self.samples.tobytes())

    def index(self, t):
        # Times made from window indices map back to the same window.
        return math.floor((t - self.origin) / WINDOW + 1e-6)

    def loud_at(self, t):
        k = self.index(t)
        return self.envelope[k] if 0 <= k < len(self.envelope) else 0.0

    def first_sound(self, start, end):
        """The time of the first non-silent window in [start, end), or None."""
        for k in range(max(0, self.index(start)), min(len(self.envelope), self.index(end))):
            if self.envelope[k] > SILENCE:
                return self.origin + k * WINDOW
        return None

    def silence_from(self, start, windows=3):
        """The start of the first silence of at least windows windows from start."""
        quiet = 0
        for k in range(max(0, self.index(start)), len(self.envelope)):
            quiet = quiet + 1 if self.envelope[k] <= SILENCE else 0
            if quiet == windows:
                return self.origin + (k - windows + 1) * WINDOW
        return None

    def loud_windows(self, start, end):
        return sum(1 for k in range(max(0, self.index(start)), min(len(self.envelope), self.index(end)))
                   if self.envelope[k] > SILENCE)

    # A stream that a busy machine starves plays on after a moment of
    # silence, which delays the rest of its clip: match() allows such pauses
    # up to this much in all.
    MAX_STALL = 0.5

    def match(self, clip, start, length=None):
        """How closely the recording from start follows the clip's loudness
        from the clip's onset, over length seconds (the rest of the clip by
        default): the correlation of the two envelopes, with the recording's
        start anywhere within +-30 ms and quiet windows (under LOUD) left out
        of the recording where the playback stalled, up to MAX_STALL in all,
        as they fit best. Returns (correlation, seconds stalled)."""
        length = clip.end - clip.onset if length is None else length
        first = int(clip.onset / WINDOW)
        want = clip.envelope[first:first + int(length / WINDOW)]
        jitter, stall = 3, int(self.MAX_STALL / WINDOW)
        base = self.index(start) - jitter
        band = 2 * jitter + stall
        got = [self.envelope[k] if 0 <= k < len(self.envelope) else 0.0
               for k in range(base, base + len(want) + band + 1)]
        # cost[d]: the best fit of want[:i] ending at recording window i + d
        # (from base); came_by_stall[i][d]: whether that fit ends with a
        # window left out, rather than with want[i - 1] matched there.
        inf = float("inf")
        cost = [0.0 if d <= 2 * jitter else inf for d in range(band + 1)]
        came_by_stall = []
        # Each window left out costs what a mismatch by LOUD would: a real
        # stall, silence where the clip speaks, saves far more than that.
        penalty = LOUD * LOUD
        for i in range(len(want)):
            stalled = [False] * (band + 1)
            for d in range(1, band + 1):
                left_out = got[i + d - 1]
                if left_out < LOUD and cost[d - 1] + left_out * left_out + penalty < cost[d]:
                    cost[d] = cost[d - 1] + left_out * left_out + penalty
                    stalled[d] = True
            came_by_stall.append(stalled)
            cost = [c + (want[i] - got[i + d]) ** 2 for d, c in enumerate(cost)]
        came_by_stall.append([False] * (band + 1))
        d = min(range(band + 1), key=cost.__getitem__)
        # Back from the best end; a window next to a stall is partly silent,
        # so neither window around one is compared.
        pairs, left_out, after_stall = [], 0, False
        i = len(want)
        while i > 0:
            if came_by_stall[i][d]:
                if pairs and not after_stall:
                    pairs.pop()
                d -= 1
                left_out += 1
                after_stall = True
            else:
                if not after_stall:
                    pairs.append((want[i - 1], got[i - 1 + d]))
                after_stall = False
                i -= 1
        return _correlation([a for a, _ in pairs], [b for _, b in pairs]), left_out * WINDOW


def _correlation(a, b):
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    if va == 0 or vb == 0:
        return 0.0
    return cov / math.sqrt(va * vb)
