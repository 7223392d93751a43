# SPDX-License-Identifier: MIT
"""bandfx.dask on a local cluster of two worker processes (loopback only):
the frames of any chunking come out as one process's loop of bandfx.apply
gives them, ramps and seeded grain by the frame's place in the whole array."""

import ast
import concurrent.futures
import inspect
import json
import os
import pathlib
import pickle
import re
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

import bandfx  # noqa: E402
import bandfx.dask  # noqa: E402
from kit import picture_for  # noqa: E402

FRAMES, WIDTH, HEIGHT = 6, 64, 48


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # Each cluster's workers keep their folders apart from any other run's.
    with distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=2, host="127.0.0.1",
                                  dashboard_address=None,
                                  local_directory=str(tmp_path_factory.mktemp("workers"))) as cluster, \
            distributed.Client(cluster) as c:
        yield c


def _workers_by_pid(client):
    return {pid: address for address, pid in client.run(os.getpid).items()}


def _after_the_kill(client, pid, undo=None, *args):
    # Once the scheduler has seen the killed worker go (its nanny starts a
    # fresh one), `undo` runs on the workers left; a broadcast to the dead
    # worker's address would wait for its connection to time out.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        alive = _workers_by_pid(client)
        if pid not in alive:
            break
        time.sleep(0.1)
    else:
        raise AssertionError(f"the killed worker {pid} is still listed after 60 s")
    if undo is not None:
        client.run(undo, *args, workers=list(alive.values()), on_error="ignore")
    return alive


def video(order, seed=30):
    return np.stack([picture_for(order, WIDTH, HEIGHT, seed=seed + i) for i in range(FRAMES)])


def per_frame(effect, frames, strengths, order=None, seeds=None, **fields):
    seeds = seeds or [None] * len(frames)
    return np.stack([bandfx.apply(effect, f, s, order=order, seed=seed, **fields)
                     for f, s, seed in zip(frames, strengths, seeds)])


# Chunks along the frames, and some that also cut each frame.
CHUNKINGS = [(FRAMES,), (1,) * FRAMES, (2, 4), (4, 1, 1)]
# (effect, order, strength, strength_end, fields): the ramps' steps are whole
# numbers, so the strengths are the test's own: 2000, 3000, .. 7000.
CASES = [
    ("Swirl", "rgb", 2000, 7000, {}),
    ("Pinch", "yuv420p", 7000, 2000, {}),
    ("Comicbook", "bgra", 5000, None, {}),
    ("Swirl", "bgr", 6000, None, {"center_x": 0.3, "angle": 40}),
    # Orders of other shapes: N x 3 x H x W, N x H x W, N x H x W x 2 and so on.
    ("Zoom Blur", "yuv444p", 2000, 7000, {}),
    ("Emboss", "gray", 7000, 2000, {}),
    ("Pinch", "nv12", 2000, 7000, {}),
    ("Bulge", "yuyv422", 6000, None, {}),
    ("Swirl", "yuva422p", 2000, 7000, {}),
    # uint16 frames of the word orders, one at a depth given.
    ("Swirl", "yuv420p10", 2000, 7000, {}),
    ("Emboss", "rgba64", 7000, 2000, {}),
    ("Motion Blur", "yuva444p12", 6000, None, {}),
    ("Pinch", "gbrp10", 2000, 7000, {}),
    ("Bulge", "rgb48", 6000, None, {"depth": 12}),
]


def strengths(start, end):
    if end is None:
        return [start] * FRAMES
    return [start + (end - start) * i // (FRAMES - 1) for i in range(FRAMES)]


# First, before the cluster's client is made (it would be the default).
def test_dasks_own_threads_give_the_same_frames():
    frames = video("rgba")
    want = per_frame("Swirl", frames, strengths(2000, 7000))
    for array in (da.from_array(frames, chunks=(3, -1, -1, -1)), frames):  # a numpy array is one chunk
        out = bandfx.dask.apply("Swirl", array, 2000, strength_end=7000)
        np.testing.assert_array_equal(out.compute(scheduler="threads"), want)


def test_without_a_seed_every_frame_and_every_call_draws_fresh_grain():
    frames = np.stack([picture_for("rgb", WIDTH, HEIGHT, seed=45)] * 3)
    array = da.from_array(frames, chunks=(1, -1, -1, -1))
    # Two calls alike are two arrays: the second is not the first one's result.
    first, second = (bandfx.dask.apply("Ground Glass", array, 6000) for _ in range(2))
    a, b = da.compute(first, second, scheduler="threads")
    assert len({f.tobytes() for f in np.concatenate([a, b])}) == 6


def test_the_dask_functions_pickle_by_name():
    for name in bandfx.dask.__all__:
        function = getattr(bandfx.dask, name)
        assert pickle.loads(pickle.dumps(function)) is function, name


@pytest.mark.parametrize("effect,order,start,end,fields", CASES)
def test_every_chunking_gives_the_frames_of_one_loop(client, effect, order, start, end, fields):
    frames = video(order)
    want = per_frame(effect, frames, strengths(start, end), order, **fields)
    for frame_chunks in CHUNKINGS:
        for other in (-1, 20):  # whole frames, or chunks that cut them
            chunks = (frame_chunks,) + tuple(-1 if a == 0 else other for a in range(frames.ndim - 1))
            array = da.from_array(frames, chunks=chunks)
            out = bandfx.dask.apply(effect, array, start, strength_end=end, order=order, **fields)
            got = client.compute(out).result()
            assert got.dtype == out.dtype == frames.dtype
            np.testing.assert_array_equal(got, want, err_msg=f"{effect} {chunks}")


def test_seeded_grain_is_the_same_for_any_chunking_and_differs_by_frame(client):
    # One picture in every frame: only the seeds tell the frames apart.
    frames = np.stack([picture_for("rgb", WIDTH, HEIGHT, seed=40)] * FRAMES)
    seeds = [bandfx.dask.frame_seed(99, i) for i in range(FRAMES)]
    want = per_frame("Ground Glass", frames, strengths(3000, 8000), seeds=seeds)
    for chunks in CHUNKINGS:
        out = bandfx.dask.apply("Ground Glass", da.from_array(frames, chunks=(chunks, -1, -1, -1)), 3000,
                                strength_end=8000, seed=99)
        np.testing.assert_array_equal(client.compute(out).result(), want, err_msg=f"{chunks}")
    assert len({f.tobytes() for f in want}) == FRAMES
    other = bandfx.dask.apply("Ground Glass", da.from_array(frames, chunks=(2, -1, -1, -1)), 3000,
                              strength_end=8000, seed=100)
    assert not np.array_equal(client.compute(other).result(), want)


def test_the_functions_run_on_the_workers(client):
    picture = picture_for("rgb", WIDTH, HEIGHT, seed=50)
    assert client.submit(bandfx.effects).result() == bandfx.effects()
    assert {k: f.value for k, f in client.submit(bandfx.fields, "Swirl", 2500).result().items()} == \
           {k: f.value for k, f in bandfx.fields("Swirl", 2500).items()}
    np.testing.assert_array_equal(client.submit(bandfx.apply, "Swirl", picture, 7000, threads=2).result(),
                                  bandfx.apply("Swirl", picture, 7000))
    # A call on a worker takes the worker's threads, here two.
    assert client.submit(bandfx.dask._call_threads).result() == 2
    assert bandfx.dask._call_threads() == 0


def test_a_folder_of_files_with_failures_that_stop_no_other(client, tmp_path):
    pictures = [picture_for("rgb", WIDTH, HEIGHT, seed=60 + i) for i in range(4)]
    sources = []
    for i, picture in enumerate(pictures):
        sources.append(tmp_path / "in" / f"{i}.npy")
        sources[-1].parent.mkdir(exist_ok=True)
        np.save(sources[-1], picture)
    (tmp_path / "in" / "text.npy").write_text("not a picture")
    np.save(tmp_path / "in" / "flat.npy", np.zeros((5, 7), np.uint8))
    broken = [tmp_path / "in" / "text.npy", tmp_path / "in" / "missing.npy", tmp_path / "in" / "flat.npy"]
    sources = sources[:2] + broken + sources[2:]
    targets = [tmp_path / "out" / s.name for s in sources]
    summary = client.compute(bandfx.dask.apply_files("Ground Glass", sources, targets, 4000, seed=7)).result()
    assert sorted(summary["failed"]) == sorted(str(s) for s in broken)
    assert "ValueError" in summary["failed"][str(tmp_path / "in" / "flat.npy")]
    assert "FileNotFoundError" in summary["failed"][str(tmp_path / "in" / "missing.npy")]
    for source, message in summary["failed"].items():  # each message names its own file
        assert message.startswith(("cannot read " + source + ":", "cannot apply 'Ground Glass' to " + source + ":")), \
            message
    good = [i for i, s in enumerate(sources) if s not in broken]
    assert summary["done"] == [str(sources[i]) for i in good]
    for i in good:
        want = bandfx.apply("Ground Glass", np.load(sources[i]), 4000, seed=bandfx.dask.frame_seed(7, i))
        np.testing.assert_array_equal(np.load(targets[i]), want, err_msg=str(sources[i]))
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(sources[i].name for i in good)


# Files of words keep their depth: the order's, or the one given (which
# changes Emboss's mid-grey and clamps the words above it).
WORD_FILES = [("Zoom Blur", "yuv420p10", {}), ("Emboss", "rgb48", {"depth": 12})]


@pytest.mark.parametrize("effect,order,options", WORD_FILES, ids=[w[1] for w in WORD_FILES])
def test_files_of_words_come_back_at_their_depth(client, tmp_path, effect, order, options):
    sources = [tmp_path / "in" / f"{i}.npy" for i in range(2)]
    sources[0].parent.mkdir()
    for i, source in enumerate(sources):
        np.save(source, picture_for(order, WIDTH, HEIGHT, seed=80 + i))
    targets = [tmp_path / "out" / s.name for s in sources]
    job = bandfx.dask.apply_files(effect, sources, targets, 6000, order=order, **options)
    assert client.compute(job).result() == {"done": [str(s) for s in sources], "failed": {}}
    for source, target in zip(sources, targets):
        picture, out = np.load(source), np.load(target)
        assert out.dtype == np.uint16 and out.shape == picture.shape
        np.testing.assert_array_equal(out, bandfx.apply(effect, picture, 6000, order=order, **options))
        if options:
            assert not np.array_equal(out, bandfx.apply(effect, picture, 6000, order=order))


def test_apply_files_takes_the_keywords_of_a_bandfx_apply_call():
    # order, threads, seed and depth, in the function and in its stub.
    def keywords(function):
        return {p.name for p in inspect.signature(function).parameters.values() if p.kind is p.KEYWORD_ONLY}

    assert keywords(bandfx.apply) <= keywords(bandfx.dask.apply_files)
    stub = ast.parse((pathlib.Path(bandfx.dask.__file__).parent / "dask.pyi").read_text())
    listed = next(n for n in stub.body if isinstance(n, ast.FunctionDef) and n.name == "apply_files")
    assert {a.arg for a in listed.args.kwonlyargs} == keywords(bandfx.dask.apply_files)


BAD = [
    ("unknown effect", ("Blurr", video("rgb")), {}, ValueError),
    ("unknown field", ("Swirl", video("rgb")), {"spin": 1}, ValueError),
    ("field out of range", ("Swirl", video("rgb")), {"angle": 400}, ValueError),
    ("end past 32 bits", ("Swirl", video("rgb")), {"strength_end": 2**31}, ValueError),
    ("float strength", ("Swirl", video("rgb"), 50.5), {}, TypeError),
    ("order of other channels", ("Swirl", video("rgb")), {"order": "bgra"}, ValueError),
    ("frames without order", ("Swirl", video("yuv420p")), {}, ValueError),
    ("one frame", ("Swirl", video("rgb")[0]), {}, ValueError),
    ("float frames", ("Swirl", video("rgb").astype(np.float32)), {}, TypeError),
    ("odd yuv420p rows", ("Swirl", np.zeros((2, 7, 8), np.uint8)), {"order": "yuv420p"}, ValueError),
    ("yuv444p channels last", ("Swirl", np.zeros((2, 8, 6, 3), np.uint8)), {"order": "yuv444p"}, ValueError),
    ("yuyv422 of odd width", ("Swirl", np.zeros((2, 8, 7, 2), np.uint8)), {"order": "yuyv422"}, ValueError),
    ("gray frames as one", ("Swirl", np.zeros((8, 6), np.uint8)), {"order": "gray"}, ValueError),
    ("uint16 frames of an 8-bit order", ("Swirl", video("yuv420p10")), {"order": "yuv420p"}, TypeError),
    ("uint8 frames of a word order", ("Swirl", video("yuv420p")), {"order": "yuv420p10"}, TypeError),
    ("a depth the order has not", ("Swirl", video("gray10")), {"order": "gray10", "depth": 12}, ValueError),
    ("big-endian words", ("Swirl", video("gray10").astype(">u2")), {"order": "gray10"}, ValueError),
    ("int16 frames", ("Swirl", video("gray10").astype(np.int16)), {"order": "gray10"}, TypeError),
]
BAD_FILES = [
    ("unknown effect", ("Blurr", ["a.npy"], ["b.npy"]), {}, ValueError),
    ("float strength", ("Swirl", ["a.npy"], ["b.npy"], 0.5), {}, TypeError),
    ("targets short", ("Swirl", ["a.npy", "c.npy"], ["b.npy"]), {}, ValueError),
]


@pytest.mark.parametrize("what,args,kwargs,error", BAD, ids=[b[0] for b in BAD])
def test_bad_settings_raise_before_any_task(what, args, kwargs, error):
    with pytest.raises(error):
        bandfx.dask.apply(*args, **kwargs)


@pytest.mark.parametrize("what,args,kwargs,error", BAD_FILES, ids=[b[0] for b in BAD_FILES])
def test_bad_file_jobs_raise_before_any_task(what, args, kwargs, error):
    with pytest.raises(error):
        bandfx.dask.apply_files(*args, **kwargs)


def _file_job(tmp_path, count, targets=None):
    sources = []
    for i in range(count):
        sources.append(tmp_path / "in" / f"{i}.npy")
        sources[-1].parent.mkdir(exist_ok=True)
        np.save(sources[-1], picture_for("rgb", WIDTH, HEIGHT, seed=70 + i))
    targets = targets or [tmp_path / "out" / s.name for s in sources]
    want = [bandfx.apply("Sketch", np.load(s), 6000) for s in sources]
    return sources, targets, want


def _file_under_a_file(folder):
    folder.parent.mkdir(parents=True, exist_ok=True)
    folder.write_text("a file, not a folder")
    return folder


def _read_only(folder):
    folder.mkdir(parents=True, exist_ok=True)
    folder.chmod(0o500)
    return folder


root_ignores_modes = pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only folders")
# (how the output folder is spoiled, the part of it named in the error)
UNWRITABLE = [
    pytest.param(_read_only, ".", marks=root_ignores_modes, id="read-only folder"),
    pytest.param(lambda f: _file_under_a_file(f.parent), "..", id="folder under a file"),
    pytest.param(_file_under_a_file, ".", id="folder that is a file"),
]


@pytest.mark.parametrize("spoil,named", UNWRITABLE)
def test_an_unwritable_output_folder_raises_before_any_task(tmp_path, spoil, named):
    folder = tmp_path / "out" / "deep"
    sources, targets, _ = _file_job(tmp_path, 2, [tmp_path / "out" / "deep" / f"{i}.npy" for i in range(2)])
    spoil(folder)
    with pytest.raises(PermissionError, match=re.escape(f"output folder {folder}: {(folder / named).resolve()} is not")):
        bandfx.dask.apply_files("Sketch", sources, targets, 6000)


@pytest.mark.parametrize("spoil,named", UNWRITABLE)
def test_a_folder_spoiled_after_the_job_is_made_fails_its_files_only(client, tmp_path, spoil, named):
    good, bad = tmp_path / "good", tmp_path / "bad" / "deep"
    sources, targets, want = _file_job(tmp_path, 4, [(good if i % 2 else bad) / f"{i}.npy" for i in range(4)])
    job = bandfx.dask.apply_files("Sketch", sources, targets, 6000)
    spoil(bad)
    summary = client.compute(job).result(timeout=60)
    assert summary["done"] == [str(sources[1]), str(sources[3])]
    assert sorted(summary["failed"]) == [str(sources[0]), str(sources[2])]
    for source, message in summary["failed"].items():
        assert message.startswith(f"cannot write {bad / os.path.basename(source)} into the folder {bad}: "), message
    for i in (1, 3):
        np.testing.assert_array_equal(np.load(targets[i]), want[i])
    assert sorted(p.name for p in good.iterdir()) == ["1.npy", "3.npy"]


@pytest.fixture(scope="module")
def fragile_client(tmp_path_factory):
    # Single-threaded workers, so that one held task holds its worker.
    with distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address=None,
                                  local_directory=str(tmp_path_factory.mktemp("workers"))) as cluster, \
            distributed.Client(cluster) as c:
        yield c


def _killed_here(value, name):
    # The first run of this task gives its worker's PID to the test and waits
    # for the test to kill that worker; the runs Dask makes again go through.
    killed = distributed.Event(name + "-killed")
    if not killed.is_set():
        distributed.Variable(name).set(os.getpid())
        killed.wait(60)
    return value


def _killed_holding_results(block, tag):
    # Held on a worker that holds finished chunks of this array, so that they are lost.
    worker = distributed.get_worker()
    array = str(worker.get_current_task()).split(",")[0] + ","  # the keys are "('name', i, ...)"
    finished = any(str(key).startswith(array) for key in list(worker.data))
    return _killed_here(block, tag) if finished else block


def _kill_a_worker_mid_run(client, job, name):
    client.wait_for_workers(2, timeout=60)
    future = client.compute(job)
    pids = set(client.run(os.getpid).values())
    pid = distributed.Variable(name, client=client).get(timeout=60)
    assert pid in pids
    os.kill(pid, signal.SIGKILL)
    distributed.Event(name + "-killed", client=client).set()
    result = future.result(timeout=60)
    _after_the_kill(client, pid)
    return result


def _runs(client, prefix):
    # How many times tasks of the keys starting with `prefix` finished.
    def count(dask_scheduler, prefix=prefix):
        return sum(1 for key, _, finish, *_ in dask_scheduler.transition_log
                   if finish == "memory" and str(key).startswith(prefix))
    return client.run_on_scheduler(count)


needs_two_cpus = pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")


@needs_two_cpus
def test_a_worker_killed_mid_run_has_its_chunks_run_again_to_the_same_frames(fragile_client):
    frames = video("rgb")
    want = per_frame("Swirl", frames, strengths(2000, 7000))
    out = bandfx.dask.apply("Swirl", da.from_array(frames, chunks=(1, -1, -1, -1)), 2000, strength_end=7000)
    name = "bandfx-kill-frames"
    held = out.map_blocks(_killed_holding_results, tag=name, dtype=np.uint8, meta=np.empty((0,) * 4, np.uint8))
    np.testing.assert_array_equal(_kill_a_worker_mid_run(fragile_client, held, name), want)
    # The chunks lost with the worker were run again (each a render and its hold, fused into one task).
    assert _runs(fragile_client, "('" + held.name) > FRAMES


@needs_two_cpus
def test_a_worker_killed_mid_run_has_its_files_run_again_to_whole_files(fragile_client, tmp_path):
    sources, targets, want = _file_job(tmp_path, 6)
    job = bandfx.dask.apply_files("Sketch", sources, targets, 6000)
    name = "bandfx-kill-files"
    summary = _kill_a_worker_mid_run(fragile_client, dask.delayed(_killed_here)(job, name), name)
    assert summary == {"done": [str(s) for s in sources], "failed": {}}
    assert _runs(fragile_client, "bandfx-file-") > len(sources)  # the lost files were rendered again
    for target, picture in zip(targets, want):
        np.testing.assert_array_equal(np.load(target), picture)
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(s.name for s in sources)


# --- Videos in pieces: the command line on each piece, joined ----------------

CLI = os.environ.get("BANDFX_CLI") or shutil.which("bandfx")
needs_the_tools = pytest.mark.skipif(not (CLI and shutil.which("ffmpeg") and shutil.which("ffprobe")),
                                     reason="needs the bandfx command (BANDFX_CLI), ffmpeg and ffprobe")


def _ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *map(str, args)], check=True)


def _probe(*args):
    return subprocess.run(["ffprobe", "-v", "error", *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    # 2 s clips whose keyframes come every 10 frames (H.264 with B-frames):
    # one .mkv with audio, subtitles, chapters and a title; one MPEG-TS at
    # 29.97 fps, its timestamps starting at 1.4 s; one .mp4 shown turned a
    # quarter (its display matrix).
    folder = tmp_path_factory.mktemp("clips")
    (folder / "subs.srt").write_text("1\n00:00:00,300 --> 00:00:01,200\nhello\n")
    (folder / "meta.txt").write_text(";FFMETADATA1\ntitle=Clip\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                     "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n")
    _ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
            "-i", folder / "subs.srt", "-i", folder / "meta.txt", "-map", "0", "-map", "1", "-map", "2",
            "-map_metadata", "3", "-map_chapters", "3", "-c:v", "libx264", "-g", "10", "-c:a", "aac",
            "-c:s", "srt", folder / "clip.mkv")
    _ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001:duration=2", "-f", "lavfi", "-i",
            "sine=duration=2", "-c:v", "libx264", "-g", "10", "-c:a", "mp2", folder / "clip.ts")
    _ffmpeg("-i", folder / "clip.mkv", "-map", "0:v", "-c", "copy", "-metadata:s:v:0", "rotate=90",
            folder / "turned.mp4")
    return folder


def _streams(path):
    # Every packet's stream and timing, in each stream's order.
    packets = {}
    for line in filter(None, _probe("-show_entries", "packet=stream_index,pts,dts,duration", "-of", "csv=p=0",
                                    path).splitlines()):
        stream, rest = line.split(",", 1)
        packets.setdefault(stream, []).append(rest)
    return packets


def _frames(path):
    # The decoded video frames' checksums.
    out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path), "-map", "0:v", "-f", "framemd5",
                          "-"], check=True, capture_output=True, text=True).stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if not line.startswith("#")]


def _shown(path):
    # The video frames' presentation times, decoded (less the side data each
    # piece's first frame has: the encoder's own note on itself).
    return [line.split(",")[0] for line in _probe("-select_streams", "v:0", "-show_entries", "frame=pts", "-of",
                                                  "csv=p=0", path).splitlines() if line]


def _description(path):
    # The streams, chapters and container as ffprobe tells them, less what a
    # file of other bytes must differ in.
    described = json.loads(_probe("-show_format", "-show_streams", "-show_chapters", "-of", "json", path))
    for part in [described["format"], *described["streams"]]:
        for key in ("filename", "size", "bit_rate"):
            part.pop(key, None)
    return described


def _one_machine(clip, target, effect, strength, strength_end, options):
    subprocess.run([CLI, "apply", effect, str(clip), str(target), "--quiet", "--strength", str(strength),
                    "--strength-end", str(strength_end), *options], check=True)


# (clip, output, lossless): lossless, the frames are the same bytes and every
# packet's timing the same; lossy, the frames are shown at the same times.
VIDEOS = [
    ("clip.mkv", "out.mkv", True),
    ("clip.ts", "out.mp4", True),
    ("clip.ts", "out.mp4", False),
    ("turned.mp4", "out.mp4", True),
]


@needs_the_tools
@pytest.mark.parametrize("clip,name,lossless", VIDEOS)
def test_a_video_in_pieces_is_the_one_machine_run(client, clips, tmp_path, clip, name, lossless):
    options = ["--lossless"] if lossless else []
    source = clips / clip
    _one_machine(source, tmp_path / name, "Swirl", 2000, 9000, options)
    # Pieces of about 0.3 s: five or more, each from a keyframe.
    assert len(bandfx.dask._pieces_of(str(source), 0.3, "ffprobe")["pieces"]) >= 5
    out = tmp_path / "cluster" / name
    out.parent.mkdir()
    assert bandfx.dask.apply_video("Swirl", source, out, 2000, strength_end=9000, seconds=0.3, lossless=lossless,
                                   client=client, cli=CLI) == str(out)
    assert os.listdir(out.parent) == [name]  # no piece left
    want, got = _streams(tmp_path / name), _streams(out)
    assert sorted(got) == sorted(want)
    assert _shown(out) == _shown(tmp_path / name)
    if lossless:
        assert got == want
        assert _frames(out) == _frames(tmp_path / name)
    else:
        assert {k: v for k, v in got.items() if k != "0"} == {k: v for k, v in want.items() if k != "0"}
    described = _description(out), _description(tmp_path / name)
    # MP4 keeps the whole's duration in milliseconds, which the writers round
    # from the tracks' own apart by one.
    durations = [float(d["format"].pop("duration")) for d in described]
    assert abs(durations[0] - durations[1]) <= (0.0011 if name.endswith(".mp4") else 0)
    if not lossless:  # the encoder's picks at the pieces' starts: other frame sizes, other B-frames
        for d in described:
            d["streams"][0].pop("has_b_frames", None)
    assert described[0] == described[1]


def _text(folder, clips):
    (folder / "text.mkv").write_text("not a video")
    return folder / "text.mkv"


def _blanked(folder, clips):
    # One second of MJPEG, every frame a keyframe, frames 10 to 19 blanked
    # where their pictures lie (from each start marker to its end marker).
    _ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mjpeg", folder / "mjpeg.mkv")
    data = bytearray((folder / "mjpeg.mkv").read_bytes())
    starts = [i for i in range(len(data) - 2) if data[i:i + 3] == b"\xff\xd8\xff"]
    assert len(starts) == 25
    for start in starts[10:20]:
        end = data.index(b"\xff\xd9", start) + 2
        data[start:end] = bytes(end - start)
    (folder / "mjpeg.mkv").write_bytes(data)
    return folder / "mjpeg.mkv"


# (what, the input, options of the command line, the error and its message)
FAILED_VIDEOS = [
    ("undecodable input", _text, [], RuntimeError, "bandfx: cannot decode {source}: Invalid data found"),
    ("missing input", lambda folder, clips: folder / "missing.mkv", [], RuntimeError,
     "bandfx: cannot read {source}: No such file or directory"),
    ("frames of a piece that do not decode", _blanked, [], RuntimeError,
     "cannot render frames 10 to 19 of {source}: bandfx: cannot decode {source}: no video frame could be decoded"),
    ("an option the command line refuses", lambda folder, clips: clips / "clip.mkv", ["--format", "bgr24"],
     RuntimeError, "cannot render frames [0-9]+ to [0-9]+ of {source}: bandfx: --format bgr24 is handled by"),
]


@needs_the_tools
@pytest.mark.parametrize("what,make,options,error,message", FAILED_VIDEOS, ids=[f[0] for f in FAILED_VIDEOS])
def test_a_failed_video_run_says_why_and_leaves_nothing(client, clips, tmp_path, what, make, options, error,
                                                         message):
    source = make(tmp_path, clips)
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(error, match=message.format(source=re.escape(str(source)))):
        bandfx.dask.apply_video("Swirl", source, out / "out.mkv", seconds=0.4, options=options, client=client,
                                cli=CLI)
    assert os.listdir(out) == []


# (what, the target in the test's folder, other arguments, the error, its message)
BAD_VIDEOS = [
    ("folder under a file", lambda folder, clip: _file_under_a_file(folder / "out") / "out.mkv", {},
     PermissionError, "output folder {folder}/out: {folder}/out is not a folder"),
    ("a sequence of pictures", lambda folder, clip: folder / "img%03d.png", {}, ValueError, "names a sequence"),
    ("the input itself", lambda folder, clip: clip, {}, ValueError, "is the input file itself"),
    ("pieces of no length", lambda folder, clip: folder / "out.mkv", {"seconds": 0}, ValueError, "above 0"),
    ("unknown effect", lambda folder, clip: folder / "out.mkv", {"effect": "Blurr"}, ValueError, "Blurr"),
]


@pytest.mark.parametrize("what,target,arguments,error,message", BAD_VIDEOS, ids=[b[0] for b in BAD_VIDEOS])
def test_bad_video_runs_raise_before_any_task(tmp_path, what, target, arguments, error, message):
    clip = tmp_path / "clip.mkv"
    clip.write_bytes(b"a clip")
    arguments = {"effect": "Swirl", **arguments}
    with pytest.raises(error, match=re.escape(message.format(folder=tmp_path))):
        bandfx.dask.apply_video(arguments.pop("effect"), clip, target(tmp_path, clip), client=object(), **arguments)
    assert clip.read_bytes() == b"a clip"


def _hold_pieces(name):
    # On a worker: a piece rendered where another finished piece is held waits
    # there to be killed, so that the finished one is lost with it.
    import bandfx.dask as module

    render = module._render_piece

    def held(*args):
        out = render(*args)
        if any(str(key).startswith("bandfx-piece-") for key in list(distributed.get_worker().data)):
            _killed_here(None, name)
        return out

    held.unheld = render
    module._render_piece = held


def _unhold_pieces():
    import bandfx.dask as module

    module._render_piece = getattr(module._render_piece, "unheld", module._render_piece)


@needs_the_tools
@needs_two_cpus
def test_a_worker_killed_mid_run_has_its_pieces_run_again_to_the_same_video(fragile_client, clips, tmp_path):
    _one_machine(clips / "clip.mkv", tmp_path / "one.mkv", "Swirl", 2000, 9000, ["--lossless"])
    out = tmp_path / "cluster" / "out.mkv"
    out.parent.mkdir()
    name = "bandfx-kill-pieces"
    fragile_client.wait_for_workers(2, timeout=60)
    pids = set(fragile_client.run(os.getpid).values())
    fragile_client.run(_hold_pieces, name)
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        running = pool.submit(bandfx.dask.apply_video, "Swirl", clips / "clip.mkv", out, 2000,
                              strength_end=9000, seconds=0.3, lossless=True, client=fragile_client, cli=CLI)
        pid = distributed.Variable(name, client=fragile_client).get(timeout=60)
        assert pid in pids
        os.kill(pid, signal.SIGKILL)
        distributed.Event(name + "-killed", client=fragile_client).set()
        try:
            assert running.result(timeout=120) == str(out)
        finally:
            _after_the_kill(fragile_client, pid, _unhold_pieces)
    pieces = len(bandfx.dask._pieces_of(str(clips / "clip.mkv"), 0.3, "ffprobe")["pieces"])
    assert _runs(fragile_client, "bandfx-piece-") > pieces  # the lost pieces were rendered again
    assert _streams(out) == _streams(tmp_path / "one.mkv")
    assert _frames(out) == _frames(tmp_path / "one.mkv")
    assert os.listdir(out.parent) == ["out.mkv"]


class _HeldWrites:
    # numpy, as bandfx.dask sees it on a worker, but for one target's first
    # save: written into its temporary file, it waits there to be killed.
    def __init__(self, target, name):
        self.target, self.name = target, name

    def __getattr__(self, attribute):
        return getattr(np, attribute)

    def save(self, file, array, **options):
        np.save(file, array, **options)
        file.flush()
        if os.path.basename(file.name).startswith(self.target + "."):
            _killed_here(None, self.name)


def _hold_writes(target, name):
    bandfx.dask.np = _HeldWrites(target, name)


def _unhold_writes():
    bandfx.dask.np = np


@needs_two_cpus
def test_a_worker_killed_while_writing_leaves_no_half_file(fragile_client, tmp_path):
    sources, targets, want = _file_job(tmp_path, 4)
    job = bandfx.dask.apply_files("Sketch", sources, targets, 6000)
    name = "bandfx-kill-writing"
    fragile_client.wait_for_workers(2, timeout=60)
    pids = set(fragile_client.run(os.getpid).values())
    fragile_client.run(_hold_writes, "2.npy", name)
    future = fragile_client.compute(job)
    pid = distributed.Variable(name, client=fragile_client).get(timeout=60)
    assert pid in pids
    # Killed with its file written, not yet moved into place.
    assert [p.name.split(".")[:2] for p in (tmp_path / "out").glob("*.partial")] == [["2", "npy"]]
    os.kill(pid, signal.SIGKILL)
    distributed.Event(name + "-killed", client=fragile_client).set()
    try:
        assert future.result(timeout=60) == {"done": [str(s) for s in sources], "failed": {}}
    finally:
        _after_the_kill(fragile_client, pid, _unhold_writes)
    for target, picture in zip(targets, want):
        np.testing.assert_array_equal(np.load(target), picture)
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(s.name for s in sources)
