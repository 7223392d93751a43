#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Matches the frames of an OBS recording with the frames of a clip, for
scripts/obs-record-check.sh. OBS shows a media source's frames at its own
pace (a frame held, one skipped, the loop's start wherever the recording
begins), so each recorded frame is compared with the clip frame it is closest
to, not with the one at its index.

    compare.py W H RECORDING CLIP...

RECORDING and each CLIP are W x H grey planes (8 bits, one after another).
For each CLIP it prints one line:

    CLIP worst=DB median=DB best=DB distinct=N of=M frames=K black=B

worst, median and best: the luma PSNR (100 for equal frames) of the
recorded frames against their closest frame of CLIP; distinct: how many of
CLIP's M frames are some recorded frame's closest; frames: the K recorded
frames compared; black: the leading all-black frames left out (the recording
may start before the source's first frame).
"""
import math
import sys

STEP = 4  # the search compares every 4th row and column
CANDIDATES = 3  # the closest in the search, compared whole


def frames(path, size):
    with open(path, "rb") as f:
        data = f.read()
    if not data or len(data) % size:
        sys.exit("compare.py: %s does not hold whole %d-byte frames" % (path, size))
    return [data[i:i + size] for i in range(0, len(data), size)]


def sparse(frame, w, h):
    return bytes(frame[y * w + x] for y in range(0, h, STEP) for x in range(0, w, STEP))


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def psnr(a, b):
    mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 100.0 if mse == 0 else min(100.0, 10 * math.log10(255 * 255 / mse))


def main(w, h, recording, clips):
    size = w * h
    recorded = frames(recording, size)
    black = 0
    while black < len(recorded) and max(recorded[black]) <= 16:
        black += 1
    recorded = recorded[black:]
    if not recorded:
        sys.exit("compare.py: %s has only black frames" % recording)
    recorded_sparse = [sparse(f, w, h) for f in recorded]
    for clip in clips:
        source = frames(clip, size)
        source_sparse = [sparse(f, w, h) for f in source]
        scores, closest = [], set()
        for frame, small in zip(recorded, recorded_sparse):
            near = sorted(range(len(source)), key=lambda j: distance(small, source_sparse[j]))[:CANDIDATES]
            score, j = max((psnr(frame, source[j]), j) for j in near)
            scores.append(score)
            closest.add(j)
        scores.sort()
        print("%s worst=%.2f median=%.2f best=%.2f distinct=%d of=%d frames=%d black=%d" %
              (clip, scores[0], scores[len(scores) // 2], scores[-1], len(closest), len(source), len(recorded), black))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:])
