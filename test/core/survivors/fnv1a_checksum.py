#!/usr/bin/env python3
"""Recomputes the checksum line of a Survivors profile file on its own: the 32-bit FNV-1a hash of every
byte before the first "checksum ". Exits 0 when the file's checksum line holds that value, 1 otherwise."""
import sys

data = open(sys.argv[1], "rb").read()
mark = data.find(b"checksum ")
if mark < 0:
    sys.exit(1)
h = 0x811C9DC5
for byte in data[:mark]:
    h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
stated = data[mark + len(b"checksum "):].strip()
sys.exit(0 if stated == str(h).encode() else 1)
