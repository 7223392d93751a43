# SPDX-License-Identifier: MIT
"""bandfx over Dask arrays of frames: one task per chunk of frames, run by any
Dask scheduler (a distributed.Client's cluster, or Dask's threads locally).

    >>> import dask.array as da, numpy as np, bandfx.dask
    >>> video = da.zeros((240, 480, 640, 3), np.uint8, chunks=(24, -1, -1, -1))
    >>> out = bandfx.dask.apply("Swirl", video, 2000, strength_end=9000)
    >>> frames = out.compute()

Each frame comes out as bandfx.apply gives it for the strength and seed of
its place in the whole array, so any chunking gives the same bytes. Every
machine that runs tasks needs bandfx (and numpy, dask) installed.

apply_files renders folders of .npy pictures, one task a file; apply_video
renders one video file in pieces cut at keyframes, each by the `bandfx`
command line on a worker, joined into the file one `bandfx apply` writes.
"""

import bisect
import fractions
import json
import math
import operator
import os
import shutil
import subprocess
import time
import uuid

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize

import bandfx
from bandfx import _bandfx

__all__ = ["apply", "apply_files", "apply_video", "frame_seed", "frame_strength"]

_MASK = (1 << 64) - 1


def _splitmix64(x):
    x = (x + 0x9E3779B97F4A7C15) & _MASK
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & _MASK
    return x ^ (x >> 31)


def frame_seed(seed, index):
    """The seed frame `index` (counted over the whole array) gets from
    apply(..., seed=seed): "Ground Glass" grain that differs from frame to
    frame and repeats for the same seed, however the array is chunked."""
    return _splitmix64((_splitmix64(operator.index(seed) & _MASK) + operator.index(index)) & _MASK)


def frame_strength(strength, strength_end, count, index):
    """The strength of frame `index` of `count` frames: `strength` throughout
    when `strength_end` is None, else a ramp from `strength` at the first frame
    to `strength_end` at the last, rounded to the nearest int (halves up)."""
    if strength_end is None or count < 2:
        return strength
    steps = count - 1
    return strength + (2 * (strength_end - strength) * index + steps) // (2 * steps)


def _strength(value, what):
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    return operator.index(value)


def _call_threads():
    # On a worker a call takes as many threads as the worker has, not one per
    # CPU of the machine the worker shares; elsewhere one per CPU.
    try:
        from distributed import get_worker

        worker = get_worker()
    except (ImportError, ValueError):
        return 0
    state = getattr(worker, "state", None)  # older versions keep it on the worker itself
    return state.nthreads if state is not None else worker.nthreads


def _render_chunk(chunk, settings, block_info=None):
    first = block_info[0]["array-location"][0][0]
    threads = settings["threads"] if settings["threads"] is not None else _call_threads()
    seed = settings["seed"]
    out = np.empty_like(chunk)
    for i in range(chunk.shape[0]):
        index = first + i
        out[i] = bandfx.apply(settings["effect"], chunk[i],
                              frame_strength(settings["strength"], settings["strength_end"], settings["count"], index),
                              order=settings["order"], threads=threads, depth=settings["depth"],
                              seed=None if seed is None else frame_seed(seed, index), **settings["fields"])
    return out


def apply(effect, frames, strength=5000, *, strength_end=None, order=None, threads=None, seed=None, depth=None,
          **fields):
    """A Dask array: `effect` applied to each frame of `frames`.

    frames        a uint8 Dask array, or uint16 with a word order (a numpy
                  array is taken as one chunk), of
                  N frames, each of the shape bandfx.apply takes for `order`:
                  N x H x W x C for the packed orders, N x (H * 3 / 2) x W for
                  "yuv420p" and "yuv420p10", N x 3 x H x W for "yuv444p" and
                  so on. The result has the frames' dtype. Chunks may
                  cut the frames anywhere
                  along axis 0; chunks that cut a frame are first joined into
                  whole frames.
    strength      the strength of every frame, or of the first with strength_end.
    strength_end  the strength of the last frame: the frames between ramp from
                  one to the other by their index in the whole array (see
                  frame_strength).
    order         the frames' channel order or layout, as bandfx.apply takes it.
    depth         the bits of the words of uint16 frames, as bandfx.apply takes
                  it (by default the order's).
    threads       the threads of each bandfx.apply call; None for as many as
                  the Dask worker running it has (one per CPU elsewhere).
    seed          "Ground Glass": frame i draws its grain from frame_seed(seed, i),
                  so any chunking gives the same grain. Without a seed every
                  frame (and every compute) draws fresh grain.
    **fields      fields of the effect, as bandfx.apply takes them.

    The settings are checked here, on a small frame, so that a bad effect,
    order, field or strength raises now rather than in a task.
    """
    frames = frames if isinstance(frames, da.Array) else da.asarray(frames)
    if frames.dtype.kind != "u" or frames.dtype.itemsize not in (1, 2):
        raise TypeError(f"frames must be a uint8 or uint16 array, not {frames.dtype}")
    if frames.ndim < 3:
        raise ValueError("frames must be N frames of an order's shape (N x H x W x C, N x (H * 3 / 2) x W with "
                         "order='yuv420p', ...); not " + " x ".join(str(n) for n in frames.shape))
    count = frames.shape[0]
    if math.isnan(count) or any(math.isnan(n) or n == 0 for n in frames.shape[1:]):
        raise ValueError(f"frames must have known, non-zero sizes, not {frames.shape}")
    # A frame's shape as bandfx.apply checks it; the probe below is the
    # smallest frame of that order.
    try:
        frame_order, _, _, frame_depth = _bandfx._frame_size(frames.shape[1:], order, frames.dtype, depth)
    except TypeError as error:
        raise TypeError(f"frames of {frames.dtype}: {error}") from None
    except ValueError as error:
        raise ValueError(f"frames of {' x '.join(str(n) for n in frames.shape[1:])}: {error}") from None
    strength = _strength(strength, "strength")
    if strength_end is not None:
        strength_end = _strength(strength_end, "strength_end")
    probe = np.zeros(_bandfx._frame_shape(frame_order, 2, 2, frame_depth), frames.dtype)
    for s in {strength, strength if strength_end is None else strength_end}:
        bandfx.apply(effect, probe, s, order=order, threads=1 if threads is None else threads, seed=seed, depth=depth,
                     **fields)

    settings = {"effect": effect, "strength": strength, "strength_end": strength_end, "count": count,
                "order": order, "threads": threads, "seed": seed, "depth": depth, "fields": dict(fields)}
    whole = frames.rechunk({axis: -1 for axis in range(1, frames.ndim)})
    # Without a seed the grain is fresh on every call: so are the keys.
    name = "bandfx-" + (tokenize(whole, settings) if seed is not None else uuid.uuid4().hex)
    return whole.map_blocks(_render_chunk, settings=settings, dtype=frames.dtype,
                            meta=np.empty((0,) * whole.ndim, frames.dtype), name=name)



def _render_file(source, target, index, settings):
    # One file's task: its failure is its result, so the others go on. Each
    # message names the file or folder it is about.
    step = f"cannot read {source}"
    try:
        picture = np.load(source, allow_pickle=False)
        step = f"cannot apply {settings['effect']!r} to {source}"
        seed = settings["seed"]
        threads = settings["threads"] if settings["threads"] is not None else _call_threads()
        out = bandfx.apply(settings["effect"], picture, settings["strength"], order=settings["order"],
                           threads=threads, seed=None if seed is None else frame_seed(seed, index),
                           depth=settings["depth"], **settings["fields"])
        folder = os.path.dirname(os.path.abspath(target))
        step = f"cannot write {target} into the folder {folder}"
        os.makedirs(folder, exist_ok=True)
        # Written whole or not at all: a failed write leaves no half file, and
        # a task run again (its worker lost) replaces the target whole. The
        # name carries the job's id, so that the job's end can tell the half
        # files of its lost workers from any other.
        partial = f"{target}.{settings['job']}.{uuid.uuid4().hex}.partial"
        try:
            with open(partial, "wb") as f:
                np.save(f, out, allow_pickle=False)
            os.replace(partial, target)
        finally:
            if os.path.exists(partial):
                os.remove(partial)
        return source, None
    except Exception as error:  # noqa: BLE001 - every failure is reported, none stops the others
        return source, f"{step}: {type(error).__name__}: {error}"


def _unwritable(folder):
    # Why this process cannot make or write files in `folder`: its nearest
    # part that exists is not a folder, or not writable; None when it can, or
    # when no part of it exists here (the workers may see other folders than
    # the client does: they report it per file).
    while not os.path.lexists(folder):
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent
    if not os.path.isdir(folder):
        return f"{folder} is not a folder"
    return None if os.access(folder, os.W_OK | os.X_OK) else f"{folder} is not writable"


def _remove_partials(targets, job):
    # The half files of this job's runs whose workers were lost while writing.
    ours = {}
    for target in targets:
        folder, name = os.path.split(os.path.abspath(target))
        ours.setdefault(folder, set()).add(f"{name}.{job}")
    for folder, names in ours.items():
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        for entry in entries:
            if entry.endswith(".partial") and entry[:-len(".partial")].rpartition(".")[0] in names:
                try:
                    os.remove(os.path.join(folder, entry))
                except OSError:
                    pass


def _summary(results, targets, job):
    _remove_partials(targets, job)
    return {"done": [source for source, error in results if error is None],
            "failed": {source: error for source, error in results if error is not None}}


def apply_files(effect, sources, targets, strength=5000, *, order=None, threads=None, seed=None, depth=None,
                **fields):
    """A dask.delayed job: `effect` applied to each picture file of `sources`,
    written to the file of `targets` at the same place; one task per file.

    The pictures are numpy .npy files, each one array as bandfx.apply takes it
    (np.save(path, frame)): uint8, or uint16 words of the word orders, whose
    depth is the order's or `depth` as bandfx.apply takes it; each target has
    its source's dtype, shape and depth. Folders of targets are made as
    needed, and a target is written whole or not at all. Computing the job gives
    {"done": [sources...], "failed": {source: "cannot read SOURCE: Error: text", ...}}:
    a file that cannot be read, applied or written is named there, with the
    file or folder at fault, and the others go on. An output folder that
    cannot be written here (not writable, or under a file) raises
    PermissionError before any task; one the workers cannot write is reported
    for each file. A worker lost mid-run has its files run again by Dask; each
    target is still written whole.
    With `seed`, "Ground Glass" gives file i the grain of frame_seed(seed, i).
    The effect and strength are checked here; an order, depth or field that
    does not fit is reported for each file it fails. Every worker must reach the files
    at the same paths.
    """
    sources, targets = [os.fspath(p) for p in sources], [os.fspath(p) for p in targets]
    if len(sources) != len(targets):
        raise ValueError(f"{len(sources)} sources but {len(targets)} targets")
    strength = _strength(strength, "strength")
    job = uuid.uuid4().hex
    settings = {"effect": effect, "strength": strength, "order": order, "threads": threads, "seed": seed,
                "depth": depth, "fields": dict(fields), "job": job}
    bandfx.fields(effect, strength)  # the effect and strength now; the rest as each file is read
    # An output folder this process cannot write fails the job before any task.
    for folder in sorted({os.path.dirname(os.path.abspath(t)) for t in targets}):
        why = _unwritable(folder)
        if why is not None:
            raise PermissionError(f"cannot write into the output folder {folder}: {why}")
    render = dask.delayed(_render_file)
    results = [render(source, target, i, settings, dask_key_name=f"bandfx-file-{i}-{job}")
               for i, (source, target) in enumerate(zip(sources, targets))]
    return dask.delayed(_summary)(results, targets, job, dask_key_name=f"bandfx-files-{job}")


# --- Videos: pieces cut at keyframes, rendered by the command line, joined ---

def _run(command, what=None):
    # A tool's run; its failure raises with what it was doing and its last
    # words (the command line's own "bandfx: ..." message), or those alone.
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, errors="replace", check=False)
    if done.returncode != 0:
        lines = [line for line in done.stderr.splitlines() if line.strip()]
        said = lines[-1] if lines else f"{command[0]} exited with status {done.returncode}"
        raise RuntimeError(said if what is None else f"{what}: {said}")
    return done.stdout


def _cut_points(frames, span):
    # frames: the video packets in reading order, (timestamp, keyframe). A
    # piece may start at a keyframe shown after every frame read before it:
    # decoding from there gives each of its frames. The first frame of each
    # piece (counted as shown), about `span` of the timestamps apart, and the
    # timestamps in the order shown.
    shown = sorted(t for t, _ in frames)
    firsts, start, latest = [0], shown[0], None
    for t, key in frames:
        if key and latest is not None and latest < t and t - start >= span:
            firsts.append(bisect.bisect_left(shown, t))
            start = t
        latest = t if latest is None else max(latest, t)
    return firsts, shown


def _plan_video(source, folder, seconds, settings):
    # The pieces of the video stream the command line renders: [(first frame,
    # frame count, the first frame's timestamp in the stream's time base)],
    # and the streams of the input. An input ffprobe cannot read fails with
    # the command line's own words on it, as one `bandfx apply` would.
    try:
        return _pieces_of(source, seconds, settings["ffprobe"])
    except RuntimeError:
        _run([settings["cli"], "apply", settings["effect"], source, os.path.join(folder, "first" + settings["extension"]),
              "--piece", "0/1", "--quiet"])
        raise


def _pieces_of(source, seconds, ffprobe):
    what = f"cannot decode {source}"
    info = json.loads(_run([ffprobe, "-v", "error", "-of", "json", "-show_entries",
                            "stream=index,codec_type,time_base:stream_disposition=attached_pic:format=start_time",
                            source], what))
    videos = [s for s in info.get("streams", [])
              if s.get("codec_type") == "video" and not s.get("disposition", {}).get("attached_pic")]
    if not videos:
        raise RuntimeError(f"{what}: it has no video stream")
    video = videos[0]["index"]
    listed = _run([ffprobe, "-v", "error", "-select_streams", str(video), "-show_entries", "packet=pts,flags",
                   "-of", "csv=p=0", source], what)
    base = fractions.Fraction(videos[0]["time_base"])
    packets = []
    for line in filter(None, listed.splitlines()):  # side data give lines of their own
        pts, _, flags = line.partition(",")
        if not pts.lstrip("-").isdigit():
            raise RuntimeError(f"{what}: a frame of its video stream has no timestamp, which pieces need")
        packets.append((int(pts), flags.startswith("K")))
    if not packets:
        raise RuntimeError(f"{what}: its video stream has no frame")
    firsts, shown = _cut_points(packets, fractions.Fraction(str(seconds)) / base)  # 0.4 as 2/5
    ends = firsts[1:] + [len(packets)]
    pieces = [(first, end - first, shown[first]) for first, end in zip(firsts, ends)]
    # The command line takes the input's start time off every stream, as the ffmpeg command does.
    start = info.get("format", {}).get("start_time", "0")
    start_us = _nearest(fractions.Fraction(start) * 1_000_000) if start != "N/A" else 0
    return {"video": video, "time_base": str(base), "streams": info["streams"], "pieces": pieces, "start_us": start_us}


def _die_with_worker():
    # A worker killed (its process ended) takes the command lines it runs
    # along: setpriv has them killed with the thread that started them.
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "KILL"] if setpriv else []


def _render_piece(source, folder, index, piece, settings):
    # One piece's task: the command line renders its frames with the
    # strengths of their places in the whole video, into a name of this run's
    # own (a run again after a lost worker never meets a half-written one).
    first, count, _ = piece
    out = os.path.join(folder, f"piece-{index:05d}.{uuid.uuid4().hex}{settings['extension']}")
    command = _die_with_worker() + [settings["cli"], "apply", settings["effect"], source, out,
                                    "--piece", f"{first}/{count}", "--quiet", "--strength",
                                    str(settings["strength"])]
    if settings["strength_end"] is not None:
        command += ["--strength-end", str(settings["strength_end"])]
    command += ["--threads", str(settings["threads"]), *settings["options"]]
    _run(command, f"cannot render frames {first} to {first + count - 1} of {source}")
    return out


def _nearest(x):
    # A Fraction to the nearest int, halves away from zero, as FFmpeg rescales.
    whole = math.floor(abs(x) + fractions.Fraction(1, 2))
    return whole if x >= 0 else -whole


def _join_pieces(pieces, plan, source, folder, target, settings):
    # The pieces' video joined with the input's other streams, its chapters
    # and metadata, into the folder; then moved into place as the target.
    ffmpeg, ffprobe = settings["ffmpeg"], settings["ffprobe"]
    what = f"cannot join the pieces of {source} into {target}"
    # The first piece starts where a one-machine run starts (the same frames
    # muxed alike), and each other piece the span of the input's timestamps
    # after it, taken in the output stream's time base: a piece's own start
    # can be off by a fraction of a millisecond, where MP4's edit lists have
    # rounded it.
    first = json.loads(_run([ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=time_base:stream_disposition:format=start_time", "-of", "json", pieces[0]], what))
    out_base = fractions.Fraction(first["streams"][0]["time_base"])
    in_base = fractions.Fraction(plan["time_base"])
    # The input's timestamps less its start time, in the video's ticks, as the command line moves them.
    moved = _nearest(fractions.Fraction(plan["start_us"], 1_000_000) / in_base)
    starts = [_nearest(_nearest((pts - moved) * in_base / out_base) * out_base * 1_000_000)
              for _, _, pts in plan["pieces"]]
    offset = _nearest(fractions.Fraction(first["format"]["start_time"]) * 1_000_000)
    # The joined pieces come without the flags the command line gave the stream.
    flags = "+".join(k for k, v in first["streams"][0].get("disposition", {}).items() if v) or "0"
    lines = ["ffconcat version 1.0"]
    for i, piece in enumerate(pieces):
        lines.append(f"file {os.path.basename(piece)}")
        if i + 1 < len(pieces):
            lines.append(f"duration {starts[i + 1] - starts[i]}us")
    listing = os.path.join(folder, "pieces.ffconcat")
    with open(listing, "w") as f:
        f.write("\n".join(lines) + "\n")
    maps = []
    for stream in plan["streams"]:
        index = stream["index"]
        if index == plan["video"]:
            maps += [f"-disposition:{maps.count('-map')}", flags, "-map", "0:0"]
        elif stream.get("codec_type") in ("audio", "subtitle", "video"):
            maps += ["-map", f"1:{index}"]
    joined = os.path.join(folder, "joined" + settings["extension"])
    _run([ffmpeg, "-nostdin", "-v", "error", "-copyts", "-itsoffset", f"{offset}us", "-f", "concat",
          "-safe", "0", "-i", listing, "-itsoffset", f"{-plan['start_us']}us", "-i", source] + maps +
         ["-map_metadata", "1", "-map_chapters", "1", "-c", "copy", "-y", joined], what)
    os.replace(joined, target)
    return target


def _remove_folder(folder):
    # The pieces' folder, gone; again while a cancelled piece that was still
    # running puts something into it as it is removed.
    for _ in range(5):
        shutil.rmtree(folder, ignore_errors=True)
        if not os.path.lexists(folder):
            return
        time.sleep(0.2)


def apply_video(effect, source, target, strength=5000, *, strength_end=None, seconds=10, lossless=False,
                threads=None, options=(), client=None, cli="bandfx", ffmpeg="ffmpeg", ffprobe="ffprobe"):
    """Renders one video file on a Dask cluster: `bandfx apply EFFECT SOURCE
    TARGET` cut into pieces at keyframes, about `seconds` long, each decoded,
    rendered and encoded by the command line (`bandfx`) on a worker, then
    joined with the input's audio, subtitles, chapters and metadata. Returns
    the target's path once it is in place.

    The frames, their timestamps and the encoder settings are those of one
    `bandfx apply` of the whole file (with `lossless`, the decoded frames are
    the same bytes); `strength_end` ramps over the whole video. Each piece
    is `bandfx apply --piece FIRST/COUNT`: `threads` is its --threads (None:
    1, as a worker renders as many pieces at once as it has threads; the
    decoder and encoder run threads of their own), `lossless` its --lossless,
    `options` further options of `bandfx apply` (["--format", "rgb24"]).
    An input that cannot be read, or a piece that fails, fails the run with
    the command line's message; a failed run leaves no output and no piece
    behind. Every worker needs `bandfx`, `ffmpeg` and `ffprobe` (or the
    commands named by `cli`, `ffmpeg`, `ffprobe`) and reaches SOURCE and
    TARGET's folder at the same paths; the pieces are kept in a hidden
    folder beside TARGET until the join. `client` is the distributed.Client
    to run on (None: the current one).
    """
    from distributed import get_client

    client = client or get_client()
    source, target = os.path.abspath(os.fspath(source)), os.path.abspath(os.fspath(target))
    strength = _strength(strength, "strength")
    if strength_end is not None:
        strength_end = _strength(strength_end, "strength_end")
    if not seconds > 0:
        raise ValueError(f"seconds must be above 0, not {seconds}")
    bandfx.fields(effect, strength)
    if "%" in os.path.basename(target):
        raise ValueError(f"{target} names a sequence of pictures; the pieces join into one video file")
    if os.path.exists(target) and os.path.exists(source) and os.path.samefile(source, target):
        raise ValueError(f"the output {target} is the input file itself; refusing to overwrite it")
    out_folder, name = os.path.split(target)
    why = _unwritable(out_folder)
    if why is not None:
        raise PermissionError(f"cannot write into the output folder {out_folder}: {why}")
    job = uuid.uuid4().hex
    folder = os.path.join(out_folder, f".{name}.bandfx-{job}")
    # A worker runs as many pieces at once as it has threads: one band thread
    # each (their decoders and encoders run threads of their own).
    settings = {"effect": effect, "strength": strength, "strength_end": strength_end, "threads": threads or 1,
                "options": (["--lossless"] if lossless else []) + [str(o) for o in options],
                "extension": os.path.splitext(target)[1], "cli": cli, "ffmpeg": ffmpeg, "ffprobe": ffprobe}
    futures = [client.submit(os.makedirs, folder, key=f"bandfx-video-folder-{job}")]
    try:
        futures[0].result()
        plan = client.submit(_plan_video, source, folder, seconds, settings, key=f"bandfx-video-plan-{job}").result()
        futures += [client.submit(_render_piece, source, folder, i, piece, settings, key=f"bandfx-piece-{i}-{job}")
                    for i, piece in enumerate(plan["pieces"])]
        futures.append(client.submit(_join_pieces, futures[1:], plan, source, folder, target, settings,
                                     key=f"bandfx-video-join-{job}"))
        return futures[-1].result()
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        client.submit(_remove_folder, folder, key=f"bandfx-video-tidy-{job}").result()
