# SPDX-License-Identifier: MIT
"""What a call of bandfx.apply costs besides its effect: each case timed with
timeit against a numpy copy of the same array, the cases taking turns round
after round (the call and its copy each first in turn) so that a loaded
machine's drift falls on all of them alike.

    PYTHONPATH=build/python python3 python/bench/call_cost.py [--rounds N] [CASE ...]

A case is EFFECT:ORDER[:THREADS[:WxH]] (threads 0 = one per CPU, size 1920x1080);
without cases, the pass-throughs on every packed order and yuv420p, and a few
effects on the packed orders. Prints the median milliseconds a call and, for a
pass-through, the call less the numpy copy: the call's fixed cost.
"""

import argparse
import statistics
import timeit

import numpy as np

import bandfx

PASS_THROUGH = [e for e in bandfx.effects() if not bandfx.fields(e)]
DEFAULT = ([f"{e}:{o}" for e in PASS_THROUGH for o in ("bgra", "yuv420p", "rgb", "bgr", "rgbx")] +
           [f"{PASS_THROUGH[0]}:bgra:1", f"{PASS_THROUGH[0]}:bgra:0:16x16"] +
           [f"{e}:{o}" for e in ("Swirl", "Emboss", "Zoom Blur") for o in ("rgb", "bgr", "rgba", "bgra")])


def case(text):
    effect, order, *rest = text.split(":")
    threads = int(rest[0]) if rest else 0
    width, height = map(int, (rest[1] if len(rest) > 1 else "1920x1080").split("x"))
    shape = bandfx._bandfx._frame_shape(order, width, height)
    picture = np.random.default_rng(1).integers(0, 256, shape, dtype=np.uint8)
    calls = max(10, min(2000, int(1e8 // picture.nbytes)))  # about 100 MB of output a timing
    return {"name": text, "copy": lambda: picture.copy(), "calls": calls, "passes": effect in PASS_THROUGH,
            "apply": lambda: bandfx.apply(effect, picture, order=order, threads=threads)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("cases", nargs="*", default=DEFAULT)
    args = parser.parse_args()
    cases = [case(c) for c in args.cases]
    times = {(c["name"], k): [] for c in cases for k in ("apply", "copy")}
    for c in cases:
        c["apply"](), c["apply"]()  # threads, plans and pages made
    for r in range(args.rounds):
        for c in cases:
            for kind in ("apply", "copy")[::1 if r % 2 else -1]:  # each first in turn
                c[kind]()  # the array in the caches for both alike
                times[(c["name"], kind)].append(timeit.timeit(c[kind], number=c["calls"]) / c["calls"])
    print(f"{'case':32s} {'apply ms':>9s} {'copy ms':>9s} {'fixed ms':>9s}")
    for c in cases:
        call, copy = (statistics.median(times[(c["name"], k)]) * 1e3 for k in ("apply", "copy"))
        fixed = f"{call - copy:9.4f}" if c["passes"] else ""
        print(f"{c['name']:32s} {call:9.4f} {copy:9.4f} {fixed}", flush=True)


if __name__ == "__main__":
    main()
