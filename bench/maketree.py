#!/usr/bin/env python3
"""Makes two trees to compare, A and B, of FILES files in FOLDERS folders a
side, under DIR:

    bench/maketree.py DIR FILES FOLDERS [A|B]

The folders are leaves two deep (about the square root of FOLDERS groups of
leaves, each leaf holding FILES / FOLDERS files); B is A but for every 50th
file, one byte long in B and empty in A, and every 1000th, named otherwise
in B (so only in A and only in B); and a folder of ten files at the top of
each side that the other side lacks. Given A or B, only that side is made
(the two can be made at once)."""
import math
import os
import sys

top, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sides = sys.argv[4:] or ["A", "B"]
groups = max(1, math.isqrt(folders))
perGroup = -(-folders // groups)


def leaf(i):
    return os.path.join(f"g{i // perGroup:04d}", f"d{i:06d}")


flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
for side in sides:
    root = os.path.join(top, side)
    for i in range(folders):
        os.makedirs(os.path.join(root, leaf(i)), exist_ok=True)
    os.makedirs(os.path.join(root, f"only-{side.lower()}"), exist_ok=True)
    for k in range(10):
        os.close(os.open(os.path.join(root, f"only-{side.lower()}", f"f{k}.dat"), flags))
    for j in range(files):
        name = f"file-{j:07d}.dat"
        if side == "B" and j % 1000 == 500:
            name = f"other-{j:07d}.dat"
        fd = os.open(os.path.join(root, leaf(j * folders // files), name), flags)
        if side == "B" and j % 50 == 7:
            os.write(fd, b"x")
        os.close(fd)
