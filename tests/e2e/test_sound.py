#!/usr/bin/env python3
"""The end-to-end test's ear: Recording.match must accept the story's clips as
a starved sound server plays them (moments of silence that delay the rest)
and must not take one clip for another.

    test_sound.py STORY_DIR
"""

import array
import os
import sys
import unittest
import wave

from sound import LOUD, WINDOW, Clip, Recording

CLIPS = ["start.wav", "he.wav", "hanashi.wav", "himei1.wav", "himei2.wav", "eat1.wav", "end.wav"]
LEAD = 0.2  # silence before the clip in each recording, seconds


def samples_of(path):
    with wave.open(path, "rb") as f:
        assert f.getsampwidth() == 2 and f.getnchannels() == 1, path
        return array.array("h", f.readframes(f.getnframes())), f.getframerate()


def recording_of(path, stalls=()):
    """The clip as the sink would play it, LEAD seconds in, with a silence
    of length inserted at each (at, length) of stalls (seconds of the clip)."""
    samples, rate = samples_of(path)
    played = array.array("h", bytes(2 * int(LEAD * rate)))
    taken = 0
    for at, length in sorted(stalls):
        played += samples[taken:int(at * rate)] + array.array("h", bytes(2 * int(length * rate)))
        taken = int(at * rate)
    played += samples[taken:] + array.array("h", bytes(2 * rate))
    return Recording(played, rate, 0.0)


def loud_spots(clip, count):
    """count places spread over the clip where it speaks."""
    loud = [k * WINDOW for k, v in enumerate(clip.envelope) if v > LOUD]
    return [loud[len(loud) * (n + 1) // (count + 1)] for n in range(count)]


class Match(unittest.TestCase):
    story = None

    def clip(self, name):
        return Clip(os.path.join(self.story, name))

    def test_clip_as_played(self):
        for name in CLIPS:
            with self.subTest(name):
                clip = self.clip(name)
                match, stalled = recording_of(clip.path).match(clip, LEAD + clip.onset)
                self.assertGreater(match, 0.99)
                self.assertEqual(stalled, 0)

    def test_clip_with_stalls(self):
        # Three silences of 40, 90 and 150 ms where the voice speaks: the
        # playback falls behind by 280 ms, which no fixed shift follows.
        for name in CLIPS:
            with self.subTest(name):
                clip = self.clip(name)
                spots = loud_spots(clip, 3)
                recording = recording_of(clip.path, zip(spots, (0.04, 0.09, 0.15)))
                match, stalled = recording.match(clip, LEAD + clip.onset)
                self.assertGreater(match, 0.95)
                self.assertAlmostEqual(stalled, 0.28, delta=0.03)

    def test_other_clip(self):
        # Stalls or not, what sounds is not the clip that was expected.
        for played in CLIPS:
            for expected in CLIPS:
                if played == expected:
                    continue
                sound, wanted = self.clip(played), self.clip(expected)
                for stalls in ((), zip(loud_spots(sound, 3), (0.04, 0.09, 0.15))):
                    with self.subTest(played=played, expected=expected, stalled=bool(stalls)):
                        match, _ = recording_of(sound.path, stalls).match(wanted, LEAD + sound.onset)
                        self.assertLess(match, 0.85)


if __name__ == "__main__":
    Match.story = sys.argv.pop(1)
    unittest.main(verbosity=1)
