# SPDX-License-Identifier: MIT
"""bandfx.apply on a 1080p RGB frame against what a Python user has in Debian.

For each effect: bandfx on every CPU and on one thread, and the closest peer:
scikit-image's swirl for "Swirl", OpenCV's Python functions (cv2.remap for
the warps, with maps made before timing and with maps made per call, cv2.filter2D with the Emboss,
Sketch and nine-tap kernels, nine cv2.warpAffine scalings for the zoom blur,
a random cv2.remap for the glass), plain numpy for "Vignette" (its mask made
before timing). The peers are matched for speed, not for bytes. Each time is
the median of several runs in this process; ratios above 1 mean bandfx is
ahead.

    python3 python/bench/peers.py [--width 1920 --height 1080 --strength 5000]
"""

import argparse
import os
import statistics
import time

import cv2
import numpy as np
import skimage.transform

import bandfx


def median_seconds(run, repeats):
    run()  # warm: pools, caches, first-touch pages
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def grid(h, w):
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    return x / w, y / h


def warp_maps(frame, mapping):
    h, w = frame.shape[:2]
    x, y = grid(h, w)
    sx, sy = mapping(x - 0.5, y - 0.5)
    return (sx * w).astype(np.float32), (sy * h).astype(np.float32)


def remap_peer(frame, mapping):
    """cv2.remap over maps computed once, outside the timing."""
    mx, my = warp_maps(frame, mapping)
    return lambda: cv2.remap(frame, mx, my, cv2.INTER_NEAREST, borderMode=cv2.BORDER_REPLICATE)


def remap_per_call_peer(frame, mapping):
    """cv2.remap over maps made in numpy on every call, as a strength that
    changes from frame to frame needs."""
    return lambda: cv2.remap(frame, *warp_maps(frame, mapping), cv2.INTER_NEAREST, borderMode=cv2.BORDER_REPLICATE)


def swirl_mapping(f):
    def mapping(dx, dy):
        r = np.hypot(dx, dy)
        t = np.clip((f["radius"].value - r) / f["radius"].value, 0, None)
        theta = t * t * f["angle"].value / 360.0 * 8.0
        c, s = np.cos(theta), np.sin(theta)
        return c * dx + s * dy + 0.5, c * dy - s * dx + 0.5
    return mapping


def radial_mapping(f, pinch):
    def mapping(dx, dy):
        r = np.hypot(dx, dy)
        inside = r < f["radius"].value
        if pinch:
            k = 2.0 * (0.5 - r) * f["amount"].value + 1.0
        else:
            k = (1.0 - f["amount"].value * (f["radius"].value - r) / f["radius"].value) ** 2
        k = np.where(inside, k, 1.0)
        return k * dx + 0.5, k * dy + 0.5
    return mapping


def emboss_peer(frame, f):
    s = f["amount"].value
    k = np.array([[-2 * s, -s, 0], [-s, 1, s], [0, s, 2 * s]])
    return lambda: cv2.filter2D(frame, -1, k, borderType=cv2.BORDER_REPLICATE)


NINE_TAPS = np.array([19, 15, 11, 6, 26, 19, 15, 11, 6], np.float64) / 128.0


def motion_peer(frame, f):
    step = max(int(round(f["amount"].value)), 1)
    k = np.zeros((1, 8 * step + 1))
    k[0, ::step] = NINE_TAPS
    return lambda: cv2.filter2D(frame, -1, k, borderType=cv2.BORDER_REPLICATE)


def zoom_peer(frame, f):
    h, w = frame.shape[:2]
    centre = (w * f["center_x"].value, h * f["center_y"].value)
    mats = [cv2.getRotationMatrix2D(centre, 0.0, 1.0 - t * f["amount"].value / 100.0) for t in range(-4, 5)]

    def run():
        acc = np.zeros(frame.shape, np.float32)
        for m, weight in zip(mats, NINE_TAPS):
            tap = cv2.warpAffine(frame, m, (w, h), flags=cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP,
                                 borderMode=cv2.BORDER_REPLICATE)
            cv2.accumulateWeighted(tap, acc, weight)
        return acc.astype(np.uint8)
    return run


def glass_peer(frame, f):
    h, w = frame.shape[:2]
    r = int(f["radius"].value)
    base_x, base_y = np.meshgrid(np.arange(w, dtype=np.float32), np.arange(h, dtype=np.float32))
    rng = np.random.default_rng(7)

    def run():
        mx = base_x + rng.integers(-r, r, (h, w)).astype(np.float32)
        my = base_y + rng.integers(-r, r, (h, w)).astype(np.float32)
        return cv2.remap(frame, mx, my, cv2.INTER_NEAREST, borderMode=cv2.BORDER_REPLICATE)
    return run


def sketch_peer(frame, f):
    k = np.array([[-1, 0, -1], [0, 6, 0], [-1, 0, -1]], np.float64)
    s = f["amount"].value

    def run():
        line = cv2.filter2D(cv2.cvtColor(frame, cv2.COLOR_RGB2GRAY), -1, k, borderType=cv2.BORDER_REPLICATE)
        return cv2.addWeighted(cv2.cvtColor(line, cv2.COLOR_GRAY2RGB), s, frame, 1.0 - s, 0.0)
    return run


def vignette_peer(frame, f):
    h, w = frame.shape[:2]
    x, y = grid(h, w)
    d = np.hypot(x - f["center_x"].value, y - f["center_y"].value)
    inner, outer = f["inner_radius"].value, f["outer_radius"].value
    mask = np.clip(1.0 - (d - inner) / max(outer - inner, 1e-9), 0.0, 1.0).astype(np.float32)[..., None]
    return lambda: (frame * mask).astype(np.uint8)


def skimage_swirl_peer(frame, f):
    h, w = frame.shape[:2]
    # A twist of the same size at the centre, nearest samples; skimage's cost
    # does not depend on the parameters.
    radius = f["radius"].value * np.hypot(w, h) / 2
    strength = np.deg2rad(f["angle"].value) * 8.0 / 360.0
    return lambda: skimage.transform.swirl(frame, rotation=0, strength=strength, radius=radius, order=0,
                                           preserve_range=True).astype(np.uint8)


# The peers of each effect: (name, maker of a no-argument run from frame and fields).
PEERS = {
    "Ground Glass": [("numpy random + cv2.remap", glass_peer)],
    "Swirl": [("skimage.transform.swirl", skimage_swirl_peer),
              ("cv2.remap, maps made before", lambda fr, f: remap_peer(fr, swirl_mapping(f))),
              ("cv2.remap, numpy maps per call", lambda fr, f: remap_per_call_peer(fr, swirl_mapping(f)))],
    "Vignette": [("numpy mask multiply", vignette_peer)],
    "Emboss": [("cv2.filter2D", emboss_peer)],
    "Sketch": [("cv2 cvtColor + filter2D + addWeighted", sketch_peer)],
    "Pinch": [("cv2.remap, maps made before", lambda fr, f: remap_peer(fr, radial_mapping(f, pinch=True))),
              ("cv2.remap, numpy maps per call", lambda fr, f: remap_per_call_peer(fr, radial_mapping(f, pinch=True)))],
    "Bulge": [("cv2.remap, maps made before", lambda fr, f: remap_peer(fr, radial_mapping(f, pinch=False))),
              ("cv2.remap, numpy maps per call", lambda fr, f: remap_per_call_peer(fr, radial_mapping(f, pinch=False)))],
    "Zoom Blur": [("9 x cv2.warpAffine", zoom_peer)],
    "Motion Blur": [("cv2.filter2D", motion_peer)],
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--width", type=int, default=1920)
    parser.add_argument("--height", type=int, default=1080)
    parser.add_argument("--strength", type=int, default=5000)
    parser.add_argument("--repeats", type=int, default=9)
    args = parser.parse_args()

    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:args.height, 0:args.width]
    frame = np.clip(np.stack([x % 256, y % 256, (x + y) % 256], axis=-1) + rng.integers(-20, 20, (args.height, args.width, 3)),
                    0, 255).astype(np.uint8)
    cpus = len(os.sched_getaffinity(0))
    print(f"bandfx {bandfx.__version__} on a {args.width} x {args.height} rgb frame, strength {args.strength}; "
          f"{cpus} CPUs, OpenCV {cv2.__version__} on {cv2.getNumThreads()} threads; medians of {args.repeats} runs")
    header = f"{'effect':<13} {'bandfx ms':>10} {'1 thread':>9}  {'peer':<38} {'peer ms':>9} {'ratio':>7} {'1 thr':>7}"
    print(header)
    print("-" * len(header))
    behind = []
    for effect in bandfx.effects():
        f = bandfx.fields(effect, args.strength)
        ours = median_seconds(lambda: bandfx.apply(effect, frame, args.strength), args.repeats)
        single = median_seconds(lambda: bandfx.apply(effect, frame, args.strength, threads=1), args.repeats)
        peers = PEERS.get(effect) or [("numpy copy (reference)", lambda fr, _: fr.copy)]
        for i, (name, make) in enumerate(peers):
            run = make(frame, f)
            repeats = 3 if name.startswith("skimage") else args.repeats
            theirs = median_seconds(run, repeats)
            label = effect if i == 0 else ""
            print(f"{label:<13} {ours * 1e3:>10.2f} {single * 1e3:>9.2f}  {name:<38} {theirs * 1e3:>9.2f} "
                  f"{theirs / ours:>6.1f}x {theirs / single:>6.1f}x")
            if effect in PEERS and theirs <= ours:
                behind.append(f"{effect} vs {name}")
    if behind:
        print("bandfx is not ahead of: " + "; ".join(behind))


if __name__ == "__main__":
    main()
