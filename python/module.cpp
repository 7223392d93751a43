// SPDX-License-Identifier: MIT
// The CPython module `bandfx`: the catalogue's effects on numpy arrays, run
// over the whole frame in bands on threads kept by the module.
#include <pthread.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "effects/descriptor.h"
#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "hostkit/whole_frame.h"
#include "python/layouts.h"

namespace py = pybind11;

namespace bandfx::python {
namespace {

// ---- threads ---------------------------------------------------------------

// What one call runs on: a pool of threads and the work frames, kept between
// calls so that a frame costs no thread starts and no fresh pages.
struct Worker {
  // Both frame vectors start empty; run_job grows them to what a call needs.
  explicit Worker(int threads) : pool(threads) {}
  hostkit::BandPool pool;
  std::vector<std::uint8_t> src, dst;
};

// Workers kept between calls, each lent to one call at a time (a pool runs one
// frame at once); a call that finds none of its thread count free makes one.
class WorkerShelf {
 public:
  // The function-local static is initialised once even when several threads arrive together, so
  // the fork handlers are registered once too.
  static WorkerShelf& get() {
    // Never destroyed: a Python thread still working at exit keeps its worker.
    static WorkerShelf* shelf = [] {
      auto* s = new WorkerShelf;
      // Holding the mutex across the fork means that no other thread is halfway through changing
      // kept_ when the child's copy is taken. The parent then just unlocks, while the child first
      // drops the workers it cannot use. pthread_atfork takes plain function pointers, so the
      // lambdas capture nothing and go through get().
      pthread_atfork([] { get().mutex_.lock(); }, [] { get().mutex_.unlock(); }, [] { get().forget_in_child(); });
      return s;
    }();
    return *shelf;
  }

  // The thread count must match exactly: a kept pool of 4 does not serve a call that wants 2. The
  // worker leaves kept_ as it is lent, so no second call can find it.
  std::unique_ptr<Worker> take(int threads) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if ((*it)->pool.threads() == threads) {
          auto worker = std::move(*it);
          kept_.erase(it);
          return worker;
        }
    }
    // Built after the lock is released, so starting threads does not hold up other calls.
    return std::make_unique<Worker>(threads);
  }

  void give(std::unique_ptr<Worker> worker) {
    // Frames larger than this are not kept for the next call.
    constexpr std::size_t kKeptFrameBytes = std::size_t{64} << 20;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The limit
    // is 67,108,864 bytes: a 3840 x 2160 frame at 4 bytes per pixel takes 33,177,600 and is kept,
    // a 7680 x 4320 one takes 132,710,400 and is freed.
    for (auto* frame : {&worker->src, &worker->dst})
      if (frame->size() > kKeptFrameBytes) std::vector<std::uint8_t>().swap(*frame);
    // Locals are destroyed in reverse order, so declaring this before the lock makes the evicted
    // worker go after the mutex is released.
    std::unique_ptr<Worker> spare;  // joined outside the lock
    std::lock_guard lock(mutex_);
    // Returned workers join at the back, so the front one has been idle longest and is the one to
    // go.
    if (kept_.size() >= kKept) {
      spare = std::move(kept_.front());
      kept_.erase(kept_.begin());
    }
    kept_.push_back(std::move(worker));
  }

 private:
  // Bounds the idle workers alone; those lent out are not counted, so more than this many calls
  // can still run at once.
  static constexpr std::size_t kKept = 8;

  // A forked child has none of the workers' threads: the workers are dropped
  // unjoined (their memory is the parent's copy) and the child makes new ones.
  void forget_in_child() {
    // release() gives up the pointer without running the destructor, which would wait for threads
    // that do not exist in the child. The clear() that follows then finds null pointers and
    // destroys nothing.
    for (auto& worker : kept_) (void)worker.release();
    kept_.clear();
    // Matches the lock taken just before the fork; the forking thread is the one that lives on in
    // the child, so it is the holder.
    mutex_.unlock();
  }

  // Guards kept_ and nothing else. A lent worker is absent from the list and belongs to one call,
  // which uses it without locking.
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> kept_;
};

// The module's sample plans: a warp called again with the settings and frame
// size of the call before replays the places it recorded then. A forked child
// starts with none (a thread of the parent may have held their lock).
constexpr std::size_t kKeptPlans = 4;

hostkit::SamplePlans& sample_plans() {
  static hostkit::SamplePlans* plans = [] {
    // The child's handler points `plans` at a new object and leaves the old one undeleted, as its
    // state at the moment of the fork is unknown. Callers must therefore fetch the plans through
    // this function each time and not store the reference.
    pthread_atfork(nullptr, nullptr, [] { plans = new hostkit::SamplePlans(kKeptPlans); });
    return new hostkit::SamplePlans(kKeptPlans);
  }();
  return *plans;
}

// The worker of one call, given back to the shelf when the call ends.
class WorkerLease {
 public:
  explicit WorkerLease(int threads) : worker_(WorkerShelf::get().take(threads)) {}
  // Running in the destructor, the return also happens when run_job is left by an exception, so a
  // failed call does not lose its threads.
  ~WorkerLease() { WorkerShelf::get().give(std::move(worker_)); }
  WorkerLease(const WorkerLease&) = delete;
  WorkerLease& operator=(const WorkerLease&) = delete;

  Worker& operator*() { return *worker_; }

 private:
  std::unique_ptr<Worker> worker_;
};

// ---- arguments -------------------------------------------------------------

// The hosts' settings errors (hostkit::SettingsError, an invalid_argument)
// reach Python as ValueError with their text.
// A str as UTF-8; a str that has none (a lone surrogate) is a ValueError
// naming what it was for, not pybind11's cast error.
std::string utf8_of(const py::handle& text, const char* what) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes == nullptr) {
    PyErr_Clear();
    throw py::value_error(std::string(what) + " " + py::repr(text).cast<std::string>() +
                          " is not valid text (it has no UTF-8 form)");
  }
  return std::string(bytes, static_cast<std::size_t>(size));
}

const EffectDescriptor& effect_named(const py::handle& name) {
  if (!py::isinstance<py::str>(name)) throw py::type_error("the effect is named by a str, such as 'Swirl'");
  return hostkit::effect_named(utf8_of(name, "effect"));
}

std::string type_name(const py::handle& value) { return py::type::of(value).attr("__name__").cast<std::string>(); }

// An integer argument as a Python int: an int or anything with __index__
// (numpy's integers), not a bool.
py::object index_argument(const py::handle& value, const char* what) {
  // bool is a subclass of int in Python and would pass the index check, so it is turned away by
  // name.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
    throw py::type_error(std::string(what) + " must be an int, not " + type_name(value));
  // PyNumber_Index returns a new reference, which is taken over here, or null with a Python error
  // set, which is passed on as it is.
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  return index;
}

long long integer_argument(const py::handle& value, const char* what) {
  const py::object index = index_argument(value, what);
  int overflow = 0;
  // A number too large for long long sets `overflow` and returns -1 without raising, which lets
  // the caller see a ValueError that names the argument. With `overflow` at 0, a -1 is the real
  // value.
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0) throw py::value_error(std::string(what) + " is out of range");
  return v;
}

// A field's value: any real number (int, float, numpy scalars), not a bool.
double field_value(const EffectDescriptor& effect, const std::string& name, const py::handle& value) {
  if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr()))
    throw py::type_error("field \"" + name + "\" of \"" + effect.name + "\" takes a number, not " + type_name(value));
  const double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::type_error("field \"" + name + "\" of \"" + effect.name + "\" takes a real number");
  }
  return v;
}

int strength_argument(const py::handle& value) {
  const long long strength = integer_argument(value, "strength");
  if (strength < INT_MIN || strength > INT_MAX) throw py::value_error("strength must fit a 32-bit int");
  return static_cast<int>(strength);
}

// ---- the array -------------------------------------------------------------

struct Picture {
  const Order* order = nullptr;  // at the array's depth
  int width = 0, height = 0;  // of the frame (a kStacked array has more rows)
};

using Shape = std::vector<py::ssize_t>;

std::string shape_text(const Shape& shape) {
  std::string s;
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? " x " : "") + std::to_string(shape[i]);
  return s;
}

// Each order once ("rgb48" names three layouts, one at each depth).
template <typename Each>
void each_order_name(const Each& each) {
  for (const Order& o : orders())
    if (find_order(o.name) == &o) each(o);
}

std::string order_names() {
  std::string list;
  each_order_name([&](const Order& o) { list += (list.empty() ? "'" : ", '") + std::string(o.name) + "'"; });
  return list;
}

// Each order of `form` (every order when null) with the shape it takes:
// "'rgb' H x W x 3, ...".
std::string order_shapes(const ArrayForm* form = nullptr) {
  std::string text;
  each_order_name([&](const Order& o) {
    if (form == nullptr || o.form == *form)
      text += (text.empty() ? "'" : ", '") + std::string(o.name) + "' " + shape_short(o);
  });
  return text;
}

[[noreturn]] void wrong_shape(const Order& order, const Shape& shape) {
  throw py::value_error("order '" + std::string(order.name) + "' takes " + shape_words(order) + "; the image is " +
                        shape_text(shape));
}

const Order* order_argument(const py::handle& order) {
  if (order.is_none()) return nullptr;
  if (!py::isinstance<py::str>(order)) throw py::type_error("order must be a str such as 'rgb'");
  const std::string name = utf8_of(order, "order");
  if (const Order* o = find_order(name)) return o;
  // FFmpeg's spellings of the word layouts: "le" is what the orders hold.
  bool big_endian = false;
  const Order* o = word_order_spelled(name, big_endian);
  if (o != nullptr && big_endian)
    throw py::value_error("order " + py::repr(order).cast<std::string>() +
                          ": big-endian words are not taken; the words of order '" + o->name +
                          "' are little-endian (numpy's a.astype('<u2') turns them)");
  if (o == nullptr)
    throw py::value_error("unknown order " + py::repr(order).cast<std::string>() + "; the orders are " +
                          order_names());
  return o;
}

std::string dtype_text(bool words) { return words ? "uint16" : "uint8"; }

// The order of `o`'s layout at `depth_arg` bits (its own when None), checked
// against the array's samples: uint8 for 8 bits, uint16 words otherwise.
const Order* order_for_samples(const Order* o, const py::handle& depth_arg, bool words) {
  if (!depth_arg.is_none()) {
    const long long depth = integer_argument(depth_arg, "depth");
    const Order* at = depth >= 8 && depth <= 16 ? order_at_depth(*o, static_cast<int>(depth)) : nullptr;
    if (at == nullptr)
      throw py::value_error("order '" + std::string(o->name) + "' has no layout of " + std::to_string(depth) +
                            "-bit samples");
    o = at;
  }
  if ((o->depth != 8) != words) {
    const std::string want = o->depth == 8 ? "uint8 (8-bit samples)"
                                           : "uint16 (" + std::to_string(o->depth) + "-bit samples in words)";
    std::string hint;
    if (words) hint = "; name a word order such as 'yuv420p10' or 'rgb48', or give depth=";
    throw py::type_error("order '" + std::string(o->name) + "' takes a " + want + " array, not " + dtype_text(words) +
                         hint);
  }
  return o;
}

// The order and frame size of an array of `shape` (of uint16 words when
// `words`): the order named at the depth asked for, or for an H x W x 3 or x 4
// array without one "rgb" or "rgba" ("rgb48", "rgba64" of words).
Picture picture_of(const Shape& shape, const py::handle& order_arg, const py::handle& depth_arg, bool words) {
  Picture p;
  p.order = order_argument(order_arg);
  for (const py::ssize_t n : shape)
    if (n == 0) throw py::value_error("image is empty (" + shape_text(shape) + ")");
  if (p.order == nullptr) {
    if (shape.size() == 3) {
      p.order = default_order(static_cast<int>(std::min<py::ssize_t>(shape[2], INT_MAX)), words);
      if (p.order == nullptr)
        throw py::value_error("no order takes an image of " + shape_text(shape) + "; the orders take " +
                              order_shapes() + " (name the order for any but H x W x 3 and H x W x 4)");
    } else if (shape.size() == 2) {
      const ArrayForm stacked = ArrayForm::kStacked;
      throw py::value_error("a 2-D image (" + shape_text(shape) + ") is taken only with the order of its layout: " +
                            order_shapes(&stacked));
    } else {
      throw py::value_error("image must be H x W x 3, H x W x 4 or, with an order named, its shape (" +
                            order_shapes() + "); not " + shape_text(shape));
    }
  }
  p.order = order_for_samples(p.order, depth_arg, words);
  const Order& o = *p.order;
  const std::size_t rank = o.form == ArrayForm::kStacked ? 2 : 3;
  if (shape.size() != rank) wrong_shape(o, shape);
  long long width = 0, height = 0;
  switch (o.form) {
    case ArrayForm::kPacked:
      if (shape[2] != o.channels) wrong_shape(o, shape);
      height = shape[0];
      width = shape[1];
      break;
    case ArrayForm::kPlanesFirst:
      if (shape[0] != o.channels) wrong_shape(o, shape);
      height = shape[1];
      width = shape[2];
      break;
    case ArrayForm::kStacked:
      width = shape[1];
      height = stacked_height(o, shape[0], width);
      if (height < 0) wrong_shape(o, shape);
      break;
  }
  if (width % width_step(o) != 0 || height % height_step(o) != 0) wrong_shape(o, shape);
  // Every plane's rows (at most 4 samples a pixel) and every row count fit an int.
  if (height > INT_MAX || width > INT_MAX / (4 * sample_bytes(o)) || shape[0] > INT_MAX)
    throw py::value_error("image is too large (" + shape_text(shape) + ")");
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  return p;
}

// The planes of a width x height frame of `order` in a C-contiguous array at
// `base`, each plane's rows back to back.
void set_planes(AVFrame& f, const Order& order, std::uint8_t* base, int width, int height) {
  std::ptrdiff_t offset = 0;
  for (int p = 0; p < plane_count(order.code); ++p) {
    const PlaneExtent e = plane_extent(order.code, p, width, height);
    f.data[p] = base + offset;
    f.linesize[p] = static_cast<int>(e.row_bytes());
    offset += static_cast<std::ptrdiff_t>(e.row_bytes()) * e.rows;
  }
}

// Points `f` at the array's planes where they lie, when the library can read
// them there (each row's bytes packed, rows apart by a positive int);
// false otherwise.
bool set_planes_in_place(AVFrame& f, const Order& order, const StridedPicture& in, int width, int height) {
  const int b = sample_bytes(order);
  const auto row_fits = [&](std::ptrdiff_t row_bytes) { return in.row >= row_bytes && in.row <= INT_MAX; };
  // Word planes must lie on even addresses with even line sizes.
  const auto even = [](std::ptrdiff_t n) { return n % 2 == 0; };
  if (b == 2 && (!even(reinterpret_cast<std::uintptr_t>(in.data)) || !even(in.row) || !even(in.sample))) return false;
  switch (order.form) {
    case ArrayForm::kPacked:
      if (in.sample != b || in.pixel != order.channels * b ||
          !row_fits(static_cast<std::ptrdiff_t>(width) * order.channels * b))
        return false;
      f.data[0] = const_cast<std::uint8_t*>(in.data);
      f.linesize[0] = static_cast<int>(in.row);
      return true;
    case ArrayForm::kPlanesFirst:
      if (in.pixel != b || !row_fits(static_cast<std::ptrdiff_t>(width) * b)) return false;
      for (int p = 0; p < order.channels; ++p) {
        f.data[p] = const_cast<std::uint8_t*>(in.data + p * in.sample);
        f.linesize[p] = static_cast<int>(in.row);
      }
      return true;
    case ArrayForm::kStacked:
      break;
  }
  if (in.pixel != b) return false;
  if (in.row == static_cast<std::ptrdiff_t>(width) * b) {
    set_planes(f, order, const_cast<std::uint8_t*>(in.data), width, height);
    return true;
  }
  // A single plane (grey) may have rows of any stride.
  if (plane_count(order.code) != 1 || !row_fits(static_cast<std::ptrdiff_t>(width) * b)) return false;
  f.data[0] = const_cast<std::uint8_t*>(in.data);
  f.linesize[0] = static_cast<int>(in.row);
  return true;
}

// The array's strides in StridedPicture terms: sample (x, y, k) is pixel x of
// row y of plane or byte k.
StridedPicture strided(const py::array& a, const Order& order) {
  const auto* data = static_cast<const std::uint8_t*>(a.data());
  switch (order.form) {
    case ArrayForm::kPacked: return {data, a.strides(0), a.strides(1), a.strides(2)};
    case ArrayForm::kPlanesFirst: return {data, a.strides(1), a.strides(2), a.strides(0)};
    case ArrayForm::kStacked: break;
  }
  return {data, a.strides(0), a.strides(1), 0};
}

void set_size(AVFrame& f, int width, int height, int code) {
  f.width = width;
  f.height = height;
  f.format = code;
}

struct Job {
  const EffectDescriptor* effect;
  const void* block;
  RenderOptions options;
  int threads;
  Picture picture;
  int code;        // the format the effect runs in
  int array_code;  // a packed array's bytes are read as and written back from this code
  StridedPicture in;
  std::uint8_t* out;
};

// What a job needs besides the arrays: a copy of the source when the library
// cannot read the array in place (its order is not the effect's, or its rows'
// pixels are not packed), a work destination when the result is reordered
// into fewer bytes a pixel. A result reordered into as many bytes is rendered
// into the output and reordered there.
struct WorkFrames {
  std::size_t src_bytes = 0, dst_bytes = 0;
  std::ptrdiff_t linesize = 0;  // of the work frames (plane 0)
  bool reorder_in_place = false;
};

WorkFrames work_frames(const Job& job) {
  const int w = job.picture.width, h = job.picture.height;
  const Order& order = *job.picture.order;
  WorkFrames need;
  const bool reorder = !same_bytes(job.code, job.array_code);
  const int bytes = packed_bytes(job.code);
  need.linesize = static_cast<std::ptrdiff_t>(w) * bytes;
  const bool in_place = !reorder && job.in.sample == 1 && job.in.pixel == bytes && job.in.row >= need.linesize &&
                        job.in.row <= INT_MAX;
  const std::size_t frame = static_cast<std::size_t>(need.linesize) * h;
  if (!in_place) need.src_bytes = frame;
  need.reorder_in_place = reorder && bytes == order.channels;
  if (reorder && !need.reorder_in_place) need.dst_bytes = frame;
  return need;
}

// Runs `rows(first_row, row_count)` over bands of `height` rows on the pool.
template <typename Rows>
void in_bands(hostkit::BandPool& pool, int width, int height, const Rows& rows) {
  // Bands are disjoint row ranges, so `rows` runs on several threads at once and must write
  // nothing outside the range it is given. `bands` and `rows` are captured by reference, so
  // pool.run must not return before the last band is done.
  const auto bands = hostkit::split_rows(height, hostkit::default_band_count(width, height, false), false);
  pool.run(bands.size(), [&](std::size_t i) { rows(bands[i].first_row, bands[i].row_count); });
}

// Rows first_row .. of a picture.
StridedPicture rows_from(const StridedPicture& p, int first_row) {
  StridedPicture part = p;
  // Works for negative strides too, as first_row is widened to the stride's signed type.
  part.data += first_row * p.row;
  return part;
}

// The bytes of an array of `order` (its rows' own bytes, strides aside).
std::size_t array_bytes(const Order& order, int width, int height) {
  const ArrayShape shape = array_shape(order, width, height);
  return static_cast<std::size_t>(shape.dims[0]) * shape.dims[1] * (shape.rank == 3 ? shape.dims[2] : 1) *
         static_cast<std::size_t>(sample_bytes(order));
}

// The threads a copy of `bytes` takes, at most `threads`: no more than keep
// the memory busy, each with a large band, so that a call whose only work is
// a copy wakes no thread it doesn't need (waking all of a large pool for one
// 1080p frame took longer than the copy).
int copy_threads(std::size_t bytes, int threads) {
  constexpr std::size_t kBytesPerThread = std::size_t{2} << 20;
  return static_cast<int>(std::clamp<std::size_t>(bytes / kBytesPerThread, 1, static_cast<std::size_t>(threads)));
}

// Runs `rows(first_row, row_count)` over `height` rows that copy `bytes` in
// all: on the calling thread alone when copy_threads gives one, otherwise in
// four bands a thread, so that a thread held up by the machine's other work
// leaves most of its share to the others.
template <typename Rows>
void copy_in_bands(hostkit::BandPool& pool, std::size_t bytes, int height, const Rows& rows) {
  const int threads = copy_threads(bytes, pool.threads());
  if (threads <= 1) return rows(0, height);
  const int count = std::min(4 * threads, height);
  const auto bands = hostkit::split_rows(height, count, false);
  pool.run(bands.size(), [&](std::size_t i) { rows(bands[i].first_row, bands[i].row_count); });
}

// Copies the array's frame into `to`, a C-contiguous array of the order's
// shape (each plane's rows packed, back to back).
void copy_array(hostkit::BandPool& pool, const Job& job, std::uint8_t* to) {
  const int w = job.picture.width, h = job.picture.height;
  const Order& order = *job.picture.order;
  const std::size_t bytes = array_bytes(order, w, h);
  const int b = sample_bytes(order);
  switch (order.form) {
    case ArrayForm::kPacked: {
      const std::ptrdiff_t linesize = static_cast<std::ptrdiff_t>(w) * order.channels * b;
      copy_in_bands(pool, bytes, h, [&](int first, int count) {
        copy_pixels(rows_from(job.in, first), order.channels, b, to + first * linesize, linesize, w, count);
      });
      return;
    }
    case ArrayForm::kPlanesFirst: {
      const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(w) * b, plane = row * h;
      copy_in_bands(pool, bytes, h, [&](int first, int count) {
        for (int p = 0; p < order.channels; ++p) {
          const StridedPicture rows{job.in.data + p * job.in.sample + first * job.in.row, job.in.row, job.in.pixel,
                                    0};
          copy_plane(rows, b, to + p * plane + first * row, w, count);
        }
      });
      return;
    }
    case ArrayForm::kStacked: {
      const int rows = static_cast<int>(array_shape(order, w, h).dims[0]);
      const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(w) * b;
      copy_in_bands(pool, bytes, rows, [&](int first, int count) {
        copy_plane(rows_from(job.in, first), b, to + first * row, w, count);
      });
      return;
    }
  }
}

// An order rendered in its own layout: the array's planes are read in place
// or copied into the worker's source frame, and the result is written into
// the output's planes.
void run_layout_job(const Job& job, Worker& worker) {
  const int w = job.picture.width, h = job.picture.height;
  const Order& order = *job.picture.order;
  AVFrame src{}, dst{};
  set_size(src, w, h, job.code);
  set_size(dst, w, h, job.code);
  if (!set_planes_in_place(src, order, job.in, w, h)) {
    const std::size_t bytes = array_bytes(order, w, h);
    if (worker.src.size() < bytes) worker.src.resize(bytes);
    copy_array(worker.pool, job, worker.src.data());
    set_planes(src, order, worker.src.data(), w, h);
  }
  set_planes(dst, order, job.out, w, h);
  hostkit::render_frame(worker.pool, *job.effect, &dst, &src, job.block, job.options, 0, &sample_plans());
}

// Everything between the arrays and the library; runs without the GIL.
void run_job(const Job& job) {
  const int w = job.picture.width, h = job.picture.height;
  const Order& order = *job.picture.order;
  // A pass-through gives the array's own bytes in every order of bytes: its
  // copy in the work format, moved there and back exactly. Words go through
  // the library's copy, which clamps them to the depth as every effect does.
  if (job.effect->passes_through() && order.depth == 8) {
    WorkerLease worker(copy_threads(array_bytes(order, w, h), job.threads));
    return copy_array((*worker).pool, job, job.out);
  }
  WorkerLease worker(job.threads);
  if (!order.negotiated) return run_layout_job(job, *worker);
  hostkit::BandPool& pool = (*worker).pool;
  const WorkFrames work = work_frames(job);
  if ((*worker).src.size() < work.src_bytes) (*worker).src.resize(work.src_bytes);
  if ((*worker).dst.size() < work.dst_bytes) (*worker).dst.resize(work.dst_bytes);
  std::uint8_t* const src_work = work.src_bytes > 0 ? (*worker).src.data() : nullptr;
  std::uint8_t* const dst_work = work.dst_bytes > 0 ? (*worker).dst.data() : nullptr;
  AVFrame src{}, dst{};
  set_size(src, w, h, job.code);
  set_size(dst, w, h, job.code);

  // An order the effect does not take goes into the negotiated format and
  // back, which moves bytes only.
  const std::ptrdiff_t out_linesize = static_cast<std::ptrdiff_t>(w) * order.channels;
  if (src_work == nullptr) {
    src.data[0] = const_cast<std::uint8_t*>(job.in.data);
    src.linesize[0] = static_cast<int>(job.in.row);
  } else {
    in_bands(pool, w, h, [&](int first, int count) {
      convert_packed(rows_from(job.in, first), job.array_code, src_work + first * work.linesize, work.linesize,
                     job.code, w, count);
    });
    src.data[0] = src_work;
    src.linesize[0] = static_cast<int>(work.linesize);
  }
  dst.data[0] = dst_work != nullptr ? dst_work : job.out;
  dst.linesize[0] = static_cast<int>(dst_work != nullptr ? work.linesize : out_linesize);
  hostkit::render_frame(pool, *job.effect, &dst, &src, job.block, job.options, 0, &sample_plans());
  if (work.reorder_in_place)
    in_bands(pool, w, h, [&](int first, int count) {
      convert_packed_in_place(job.out + first * out_linesize, job.code, job.array_code, out_linesize, w, count);
    });
  if (dst_work == nullptr) return;
  const StridedPicture result{dst_work, work.linesize, packed_bytes(job.code), 1};
  in_bands(pool, w, h, [&](int first, int count) {
    convert_packed(rows_from(result, first), job.code, job.out + first * out_linesize, out_linesize, job.array_code,
                   w, count);
  });
}

// ---- the functions ---------------------------------------------------------

py::list effects() {
  py::list names;
  for (const EffectDescriptor* d : catalogue()) names.append(d->name);
  return names;
}

// Owns copies of the texts, so a Field held in Python does not depend on the descriptor's strings.
struct FieldInfo {
  std::string name, explanation, unit;
  double min, max, value;
  bool integer, follows_strength;
};

py::dict fields(const py::object& effect_name, const py::object& strength_arg) {
  const EffectDescriptor& effect = effect_named(effect_name);
  const hostkit::ParamBlock block = hostkit::strength_block(effect, strength_argument(strength_arg));
  py::dict out;
  for (int i = 0; i < effect.field_count; ++i) {
    const EffectField& f = effect.fields[i];
    out[f.name] = FieldInfo{f.name, f.explanation, field_unit_name(f.unit), f.min, f.max, read_field(f, block.get()),
                            f.type == FieldType::kInt32, f.follows_strength};
  }
  return out;
}

// Whether the array's samples are words (uint16) rather than bytes (uint8);
// TypeError for any other dtype, ValueError for big-endian words.
bool words_of(const py::dtype& dtype, const char* what) {
  const bool words = dtype.kind() == 'u' && dtype.itemsize() == 2;
  if (!words && (dtype.kind() != 'u' || dtype.itemsize() != 1))
    throw py::type_error(std::string(what) + " must be a uint8 array (uint16 for the word orders), not " +
                         py::str(static_cast<py::handle>(dtype)).cast<std::string>());
  if (words && dtype.byteorder() == '>')
    throw py::value_error("big-endian words (>u2) are not taken (" + std::string(what) +
                          "); numpy's a.astype('<u2') turns them");
  return words;
}

py::array apply(const py::object& effect_name, const py::object& image_arg, const py::object& strength_arg,
                const py::object& order, const py::object& threads_arg, const py::object& seed,
                const py::object& depth, const py::kwargs& kw) {
  const EffectDescriptor& effect = effect_named(effect_name);
  const py::array image = py::array::ensure(image_arg);
  if (!image) {
    PyErr_Clear();
    throw py::type_error("image must be a numpy array (or convertible to one)");
  }
  const bool words = words_of(image.dtype(), "image");
  const Shape shape(image.shape(), image.shape() + image.ndim());
  const Picture picture = picture_of(shape, order, depth, words);

  hostkit::Settings settings(effect, strength_argument(strength_arg));
  const long long threads = integer_argument(threads_arg, "threads");
  if (threads < 0) throw py::value_error("threads must be 0 (one per CPU) or more");
  // Any int, taken modulo 2**64.
  if (!seed.is_none()) settings.seed = PyLong_AsUnsignedLongLongMask(index_argument(seed, "seed").ptr());
  for (const auto& [key, value] : kw) {
    const std::string name = utf8_of(key, "field");
    const EffectField& field = hostkit::field_named(effect, name);
    const double v = field_value(effect, name, value);
    settings.set_field(field, v);
  }
  const hostkit::ParamBlock block = settings.make_block();

  const Order& o = *picture.order;
  Job job{};
  job.options = settings.render_options();
  job.effect = &effect;
  job.block = block.get();
  job.picture = picture;
  const WorkFormat work = o.negotiated ? work_format(o, negotiate(effect.negotiation, o.code), effect.handles_bgr24,
                                                     negotiate(effect.negotiation, kRGB24) == kRGB24)
                                       : WorkFormat{o.code, o.code};
  job.code = work.code;
  job.array_code = work.array_code;
  job.threads = hostkit::thread_count(threads, picture.width, picture.height, pairs_rows(job.code));
  job.in = strided(image, o);

  py::array out = words ? py::array(py::array_t<std::uint16_t>(shape)) : py::array(py::array_t<std::uint8_t>(shape));
  job.out = static_cast<std::uint8_t*>(out.mutable_data());
  {
    py::gil_scoped_release unlocked;
    run_job(job);
  }
  return out;
}

// For bandfx.dask, which checks the frames of a whole array before any task
// runs: the order's name, the width and the height of a frame of `shape`, or
// the ValueError apply() raises for it.
py::tuple frame_size(const py::iterable& shape_arg, const py::object& order, const py::object& dtype,
                     const py::object& depth) {
  Shape shape;
  for (const py::handle n : shape_arg) shape.push_back(static_cast<py::ssize_t>(integer_argument(n, "a size")));
  for (const py::ssize_t n : shape)
    if (n < 0) throw py::value_error("sizes must not be negative: " + shape_text(shape));
  const bool words = words_of(py::dtype::from_args(dtype), "frames");
  const Picture p = picture_of(shape, order, depth, words);
  return py::make_tuple(p.order->name, p.width, p.height, p.order->depth);
}

// The array shape of a width x height frame of `order` at `depth`.
py::tuple frame_shape(const py::object& order_arg, int width, int height, const py::object& depth) {
  const Order* order = order_argument(order_arg);
  if (order == nullptr) throw py::value_error("frame_shape needs an order");
  order = order_for_samples(order, depth, depth.is_none() ? order->depth != 8 : integer_argument(depth, "depth") != 8);
  if (width < 1 || height < 1 || width % width_step(*order) != 0 || height % height_step(*order) != 0)
    throw py::value_error("order '" + std::string(order->name) + "' has no frame of " + std::to_string(width) + " x " +
                          std::to_string(height));
  const ArrayShape s = array_shape(*order, width, height);
  py::tuple out(s.rank);
  for (int i = 0; i < s.rank; ++i) out[i] = s.dims[i];
  return out;
}

constexpr const char* kModuleDoc = R"(bandfx: the library's video effects on numpy arrays of uint8, and of
uint16 for samples of 10, 12 and 16 bits.

    >>> import bandfx, numpy as np
    >>> frame = np.zeros((480, 640, 3), np.uint8)
    >>> out = bandfx.apply("Swirl", frame, 7000)
    >>> bandfx.effects()[:3]
    ['Ground Glass', 'Swirl', 'Vignette']

Every effect gives the same bytes on any number of threads; the GIL is
released while an effect runs.)";

constexpr const char* kEffectsDoc = R"(effects() -> list[str]

The effect names, in the library's catalogue order.)";

constexpr const char* kFieldsDoc = R"(fields(effect, strength=5000) -> dict[str, Field]

The fields of `effect` a caller may set as keywords of apply(), in block
order, each with its explanation, unit, the range apply() takes it in, and
its value in the block that `strength` makes. An effect without a block
("Comicbook", "Stretch") has none. `effect` is matched as apply() matches it.

The strength itself is not held to 0..10000: the block is made from any
32-bit strength as the library makes it, so a field that follows the strength
may then lie outside its range (Swirl's angle is 720 at 20000, below 0 at a
negative strength, where most effects pass the picture through).

Raises ValueError for an unknown effect.)";

constexpr const char* kApplyDoc = R"(apply(effect, image, strength=5000, *, order=None, threads=0, seed=None, depth=None, **fields) -> numpy.ndarray

Returns a new array of the image's dtype and shape with `effect` applied to
`image`; `image` is never changed.

effect    a name from effects(), in any case and with '-' or '_' for blanks
          ("Zoom Blur", "zoom-blur", "ZOOM_BLUR").
image     a uint8 array of one of these shapes and orders:
            H x W x 3          order "rgb" (the default) or "bgr" (as OpenCV gives it)
            H x W x 4          order "rgba" (the default), "bgra", "rgbx" or "bgrx";
                               "argb", "abgr", "0rgb" or "0bgr" (alpha or filler first)
          and, with the order named, every other layout of the library in the
          shape PyAV's VideoFrame.to_ndarray() gives for it (ours where PyAV
          has none), each plane's rows back to back:
            (H * 3 / 2) x W    "yuv420p" (Y, then U, then V), "nv12", "nv21"
                               (Y, then the U V or V U pairs); H and W even
            (H * 5 / 2) x W    "yuva420p" (Y, U, V, then alpha); H and W even
            (H * 2) x W        "yuv422p"; W even
            (H * 3) x W        "yuva422p"; W even
            3 x H x W          "yuv444p" (PyAV's default; an array of its
                               channel_last=True is np.moveaxis(a, 2, 0))
            4 x H x W          "yuva444p"
            H x W              "gray"
            H x W x 2          "yuyv422", "uyvy422" (Y and U or V in turn); W even
          or a uint16 array of 16-bit little-endian words with a word order,
          each word holding a sample of 10, 12 or 16 bits in its low bits
          (P010's in its high bits), in the shape of the byte layout of its
          kind:
            (H * 3 / 2) x W    "yuv420p10", "yuv420p12", "yuv420p16", "p010",
                               "p016" (Y, then the U V pairs); H and W even
            (H * 5 / 2) x W    "yuva420p10", "yuva420p16"; H and W even
            (H * 2) x W        "yuv422p10", "yuv422p12", "yuv422p16"; W even
            (H * 3) x W        "yuva422p10", "yuva422p12", "yuva422p16"; W even
            3 x H x W          "yuv444p10", "yuv444p12", "yuv444p16" (PyAV's
                               H x W x 3 of yuv444p16le is np.moveaxis(a, 2, 0))
            4 x H x W          "yuva444p10", "yuva444p12", "yuva444p16"
            H x W              "gray10", "gray16"
            H x W x 3          "rgb48" (the default for uint16 H x W x 3),
                               "bgr48"; "gbrp10", "gbrp12", "gbrp16": R, G, B
                               as PyAV gives planar RGB
            H x W x 4          "rgba64" (the default for uint16 H x W x 4),
                               "bgra64"
          FFmpeg's names ("yuv420p10le", "p010le") are taken too; big-endian
          words ("yuv420p10be", a '>u2' array) are refused.
          Any strides are taken; the array is copied only when its rows cannot
          be read in place (words also when they lie on odd addresses).
strength  the strength a host gives the library, nominally 0 to 10000; it makes
          the effect's block as the library does (s = strength / 10000). Any
          32-bit int is taken: past 10000 the fields that follow the strength
          go past their ranges, below 0 below them (most effects then leave
          the picture as it is).
order     the array's channel order or layout, as above.
depth     the bits of a word sample, 10, 12 or 16: by default the order's
          (its name's digits; 16 for "rgb48", "bgr48", "rgba64", "bgra64").
          With a depth, an order names its layout at that depth: "yuv420p" at
          10 is "yuv420p10", "gray" at 16 "gray16", "rgb48" at 10 or 12 holds
          R, G, B words of that depth (planar RGB's packed form); an order
          without a layout at the depth is a ValueError.
threads   threads to run the bands on: 0 for one per CPU. The frame is cut into
          bands by its size alone and each band is rendered as part of the whole
          frame, so the result is the same bytes for any count. A copy (the
          pass-throughs' whole work) takes one thread for each 2 MiB at most.
seed      an int: "Ground Glass" draws its grain from the seed (taken modulo
          2**64) and the sample's position, the same on any thread count.
          Without a seed every call draws fresh grain. Other effects ignore it.
**fields  a field of the effect (see fields(effect)) set to a number within
          the field's min..max, overriding its value in the block the strength
          makes; an integer field takes the value truncated toward zero.

Channel orders: an array of "rgb", "bgr", "rgba", "bgra", "rgbx" or "bgrx"
gets the bytes the library gives in the format a host negotiating with the
library would get for that order. When the effect takes the order itself (all
but "Comicbook" and "Stretch" take "rgb"; "Sketch" takes every one of these as
it is, so "bgr" weighs its luma blue first), the library reads the array's
bytes. Otherwise the library answers "bgra", and the result is exactly what the
library gives for the pixels reordered into BGRA (byte 3 set to 255 when the
array has none), reordered back. No reordered copy is made for that: an
effect that takes "rgb" treats the three colour bytes alike, so it reads any
of these arrays where it lies and writes straight into the new array, and
"Comicbook" and "Stretch" give a copy of the array. Every other order is
rendered in its own layout, as the library's own API renders it:
"nv12", "yuyv422", "argb" and the like give exactly the bytes of the layout
they hold (yuv420p, yuv422p, RGBA, ...) placed as the order places them.

Words: every effect keeps the depth; its geometry is the 8-bit effect's and
its sample constants scale to the depth. A word with bits set above the depth
is clamped, as the library clamps it: read as 2^depth - 1 (a 10-bit word of
0xFFFF is 1023), so the result, pass-throughs too, never leaves 0 .. 2^depth - 1;
P010's and P016's words keep their value in the high bits and P010's low six
bits come back zero. The result is, word for word, what the library's own API
gives for the layout.

Repeated calls: "Swirl", "Pinch" and "Bulge" called with the settings, frame
size and order of the call before record where each output sample comes from,
and later calls with those settings copy the samples from there: the same
bytes in a fraction of the time (the module keeps four such plans).

Raises ValueError for an unknown effect, order or field, a field value outside
its range, an empty array, a shape that does not fit the order (the message
names the shape the order takes), a depth the order has no layout of, or
big-endian words; TypeError for a dtype other than uint8 and uint16, a uint8
array with a word order or a uint16 array with an 8-bit one (the message says
which the order takes), or a field value that is not a number.)";

}  // namespace
}  // namespace bandfx::python

PYBIND11_MODULE(_bandfx, m) {
  using namespace bandfx::python;
  // The docstrings' first lines carry the signatures in Python's terms.
  py::options options;
  options.disable_function_signatures();
  m.doc() = kModuleDoc;
  m.attr("__version__") = BANDFX_VERSION;

  py::class_<FieldInfo> field(m, "Field", "A field of an effect's block, as fields() describes it.");
  field.def_readonly("name", &FieldInfo::name, "The keyword apply() takes it as.")
      .def_readonly("explanation", &FieldInfo::explanation, "One line in the user's terms.")
      .def_readonly("unit", &FieldInfo::unit, "The unit of min, max and value.")
      .def_readonly("min", &FieldInfo::min, "The least value apply() takes.")
      .def_readonly("max", &FieldInfo::max, "The greatest value apply() takes.")
      .def_readonly("value", &FieldInfo::value, "The value in the block of the strength asked for.")
      .def_readonly("integer", &FieldInfo::integer, "True when the block holds it as an integer.")
      .def_readonly("follows_strength", &FieldInfo::follows_strength, "True when the strength sets it.")
      .def("__repr__", [](const FieldInfo& f) {
        return "Field(" + f.name + "=" + py::repr(py::float_(f.value)).cast<std::string>() + " " + f.unit + ", " +
               py::repr(py::float_(f.min)).cast<std::string>() + ".." +
               py::repr(py::float_(f.max)).cast<std::string>() + ")";
      });

  // A field read in one process can be sent to another (a pool's results).
  field.def(py::pickle(
      [](const FieldInfo& f) {
        return py::make_tuple(f.name, f.explanation, f.unit, f.min, f.max, f.value, f.integer, f.follows_strength);
      },
      [](const py::tuple& t) {
        if (t.size() != 8) throw py::value_error("not the state of a Field");
        return FieldInfo{t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<std::string>(),
                         t[3].cast<double>(),      t[4].cast<double>(),      t[5].cast<double>(),
                         t[6].cast<bool>(),        t[7].cast<bool>()};
      }));

  // The shelf and the plans (and their fork handlers) are made now, under the
  // GIL: a process forked while a first call made them without the GIL would
  // find them half made.
  WorkerShelf::get();
  sample_plans();

  m.def("effects", &effects, kEffectsDoc);
  m.def("fields", &fields, py::arg("effect"), py::arg("strength") = 5000, kFieldsDoc);
  m.def("apply", &apply, py::arg("effect"), py::arg("image"), py::arg("strength") = 5000, py::kw_only(),
        py::arg("order") = py::none(), py::arg("threads") = 0, py::arg("seed") = py::none(),
        py::arg("depth") = py::none(), kApplyDoc);
  m.def("_frame_size", &frame_size, py::arg("shape"), py::arg("order") = py::none(), py::arg("dtype") = "uint8",
        py::arg("depth") = py::none(),
        "(order, width, height, depth) of a frame of `shape` and `dtype`, checked as apply() checks an image.");
  m.def("_frame_shape", &frame_shape, py::arg("order"), py::arg("width"), py::arg("height"),
        py::arg("depth") = py::none(), "The array shape of a width x height frame of `order` at `depth`.");
}
