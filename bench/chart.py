#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws the charts of one benchmark run from its CSV: per format and frame
size, one bar group per effect (bandfx on one thread and on the run's most
threads, the OpenCV peer on both, the pass-through copy of the same frame on
one thread), in milliseconds per frame on a log scale. Drawn right after the
run by scripts/bench.sh, so the machine and date in the title are the run's.
Beside each chart, the same numbers as a Markdown table for docs/benchmarks.md.

Usage: chart.py RESULTS.csv OUT_DIR
"""
import csv
import datetime
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def machine():
    model = None
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() in ("model name", "Model"):
                    model = " ".join(value.split())
                    break
    except OSError:
        pass
    return f"{model or os.uname().machine}, {os.cpu_count()} cores"


def main(csv_path, out_dir):
    # (format, size) -> effect case -> threads -> row
    runs = defaultdict(lambda: defaultdict(dict))
    with open(csv_path, newline="") as f:
        for row in csv.DictReader(f):
            runs[(row["format"], row["size"])][row["effect"]][int(row["threads"])] = row
    if not runs:
        sys.exit(f"{csv_path}: no measurements")
    os.makedirs(out_dir, exist_ok=True)
    note = f"{machine()}, {datetime.date.today().isoformat()}"
    written = []
    for (fmt, size), cases in sorted(runs.items()):
        threads = sorted({t for rows in cases.values() for t in rows})
        few, most = threads[0], threads[-1]
        # An effect measured at one strength is labelled by its name alone.
        strengths = defaultdict(set)
        for case in cases:
            name, _, strength = case.partition("@")
            strengths[name].add(strength)

        def label(case):
            name, _, strength = case.partition("@")
            return name if len(strengths[name]) == 1 else f"{name}\n{strength}"

        def value(case, t, column):
            row = cases[case].get(t)
            if row is None:
                return None
            ms = float(row["ms_median"])
            if column == "bandfx":
                return ms
            if column == "opencv":
                return float(row["opencv_ms"]) or None
            ratio = float(row["ratio_to_copy"])
            return ms / ratio if ratio > 0 else None

        series = [(f"bandfx, {few} thread{'s' if few > 1 else ''}", "bandfx", few, "#1f6fb4"),
                  (f"bandfx, {most} threads", "bandfx", most, "#7db8e8")]
        if any(value(c, t, "opencv") for c in cases for t in (few, most)):
            series += [(f"OpenCV peer, {few} thread{'s' if few > 1 else ''}", "opencv", few, "#c0392b"),
                       (f"OpenCV peer, {most} threads", "opencv", most, "#f1948a")]
        series.append((f"pass-through copy, {few} thread{'s' if few > 1 else ''}", "copy", few, "#7f8c8d"))

        order = list(cases)
        width = 0.8 / len(series)
        fig, ax = plt.subplots(figsize=(max(8, 0.9 * len(order) + 2), 4.8), dpi=100)
        for i, (name, column, t, colour) in enumerate(series):
            xs, ys = [], []
            for x, case in enumerate(order):
                v = value(case, t, column)
                if v is not None and v > 0:
                    xs.append(x - 0.4 + width * (i + 0.5))
                    ys.append(v)
            ax.bar(xs, ys, width, label=name, color=colour)
        ax.set_yscale("log")
        ax.set_ylabel("milliseconds per frame (log scale)")
        ax.set_xticks(range(len(order)), [label(c) for c in order], fontsize=8)
        ax.grid(axis="y", which="both", alpha=0.3)
        ax.set_axisbelow(True)
        ax.set_title(f"bandfx, {fmt} {size}: median of the run\n{note}", fontsize=10)
        ax.legend(fontsize=8, ncol=len(series), loc="upper center", bbox_to_anchor=(0.5, -0.12), frameon=False)
        fig.tight_layout()
        path = os.path.join(out_dir, f"chart-{fmt}-{size}.png")
        fig.savefig(path)
        plt.close(fig)
        written.append(path)

        cells = lambda v: f"{v:.2f}" if v else "-"  # noqa: E731
        lines = [f"{fmt} {size}, {note}; milliseconds per frame (median)", "",
                 "| effect | " + " | ".join(name for name, *_ in series) + " |",
                 "|---|" + "---:|" * len(series)]
        for case in order:
            lines.append(f"| {label(case).replace(chr(10), ' ')} | "
                         + " | ".join(cells(value(case, t, column)) for _, column, t, _ in series) + " |")
        table = os.path.join(out_dir, f"table-{fmt}-{size}.md")
        with open(table, "w") as f:
            f.write("\n".join(lines) + "\n")
        written.append(table)
    for path in written:
        print("wrote", path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
