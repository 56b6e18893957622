#!/usr/bin/env python3
"""The content files the program's handlers name are exactly the ones
story/CONTENTS lists, the list pikora-check and the packaging read."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
listed = (root / "story" / "CONTENTS").read_text(encoding="utf-8").split()
named = set()
for source in sorted((root / "ui").glob("*.cpp")):
    named.update(re.findall(r'QStringLiteral\("([^":/]+\.(?:bmp|wav|txt))"\)', source.read_text(encoding="utf-8")))

failures = []
if len(listed) != 18 or len(set(listed)) != len(listed):
    failures.append(f"story/CONTENTS should list eighteen different names, lists {listed}")
for name in sorted(named - set(listed)):
    failures.append(f"{name} is read by the program but not listed in story/CONTENTS")
for name in sorted(set(listed) - named):
    failures.append(f"{name} is listed in story/CONTENTS but the program reads no such file")
for name in listed:
    if not (root / "story" / name).is_file():
        failures.append(f"{name} is listed but not in the sample story")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
