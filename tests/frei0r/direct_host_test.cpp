// SPDX-License-Identifier: MIT
// A frei0r host of our own: it dlopens every plug-in from the build's frei0r-1
// folder, as ffmpeg, MLT and GStreamer do, and checks what a host relies on,
// comparing every frame with the library called directly (reference.h). Unlike
// ffmpeg it passes rows of exactly width x 4 bytes at any width.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frei0r/plugins.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/frei0r/f0r_loader.h"
#include "tests/frei0r/reference.h"

namespace bandfx::frei0r_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> catalogue() {
  std::vector<std::string> names;
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) names.emplace_back(*n);
  return names;
}

std::string plugin_path(const std::string& plugin) { return std::string(BANDFX_FREI0R_DIR) + "/" + plugin + ".so"; }

Bytes random_frame(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(static_cast<std::size_t>(w) * h * 4);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// The library's bytes for a frame at `time` under the given settings.
Bytes library(const std::string& effect, double strength, const std::vector<Setting>& fields, int w, int h,
              const Bytes& in, double time = 0.0) {
  Block block;
  EXPECT_TRUE(make_block(effect, strength, fields, block)) << effect;
  Bytes out(in.size(), 0);
  apply(effect, block, w, h, in.data(), out.data(), time);
  return out;
}

// An instance of a loaded plug-in, destroyed with the record.
class Instance {
 public:
  Instance(const F0rPlugin& p, int w, int h) : p_(p), w_(w), h_(h), inst_(p.construct(w, h)) {}
  ~Instance() {
    if (inst_ != nullptr) p_.destruct(inst_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  bool ok() const { return inst_ != nullptr; }
  void set(int index, double v) { p_.set_param_value(inst_, &v, index); }
  double get(int index) const {
    double v = -12345.0;
    p_.get_param_value(inst_, &v, index);
    return v;
  }
  // The frame as the host passes it: 16-byte aligned, rows of width x 4 bytes.
  Bytes update(const Bytes& in, double time = 0.0) const {
    const std::size_t words = in.size() / 4;
    std::vector<std::uint32_t> src(words), dst(words, 0xDEADBEEF);
    std::memcpy(src.data(), in.data(), in.size());
    p_.update(inst_, time, src.data(), dst.data());
    Bytes out(in.size());
    std::memcpy(out.data(), dst.data(), out.size());
    return out;
  }

 private:
  const F0rPlugin& p_;
  int w_, h_;
  f0r_instance_t inst_;
};

struct Param {
  std::string name;
  std::string explanation;
  int type;
};

std::vector<Param> params_of(const F0rPlugin& p) {
  f0r_plugin_info_t info{};
  p.get_plugin_info(&info);
  std::vector<Param> params;
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t pi{};
    p.get_param_info(&pi, i);
    params.push_back({pi.name ? pi.name : "", pi.explanation ? pi.explanation : "", pi.type});
  }
  return params;
}

const EffectField* field_of(const std::string& effect, const std::string& name) {
  const EffectDescriptor* e = find_effect(effect.c_str());
  for (int i = 0; e != nullptr && i < e->field_count; ++i) {
    if (name == e->fields[i].name) return &e->fields[i];
  }
  return nullptr;
}

// A field's default in 0..1: where its value at strength 5000 sits in its range.
double default_position(const std::string& effect, const std::string& name) {
  const EffectField* f = field_of(effect, name);
  Block block;
  double d = 0;
  if (f == nullptr || !make_block(effect, 0.5, {}, block) || !read_field(effect, block, name, d)) return std::nan("");
  return (d - f->min) / (f->max - f->min);
}

class EveryPlugin : public ::testing::TestWithParam<std::string> {
 protected:
  std::string effect() const { return GetParam(); }
  std::string plugin() const { return plugin_of_effect(GetParam()); }
};

std::string test_name(const ::testing::TestParamInfo<std::string>& info) { return plugin_of_effect(info.param); }

// What a host reads before it shows a plug-in: the name equal to the file's
// base name, a filter in RGBA8888, every parameter a double named after a
// field of the effect's block, in the order command lines rely on (strength,
// the fields the strength does not drive, those it drives).
TEST_P(EveryPlugin, DescribesItselfAsAFilterOfItsEffect) {
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  f0r_plugin_info_t info{};
  p.get_plugin_info(&info);
  EXPECT_STREQ(info.name, plugin().c_str());
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  ASSERT_NE(info.explanation, nullptr);
  EXPECT_GT(std::strlen(info.explanation), 10u);
  const std::vector<Param> params = params_of(p);
  std::vector<std::string> names;
  for (const Param& param : params) names.push_back(param.name);
  EXPECT_EQ(names, parameter_names(effect()));
  Block block;
  for (std::size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(params[i].name);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(params[i].name, params[j].name) << "hosts set parameters by name";
    EXPECT_EQ(params[i].type, F0R_PARAM_DOUBLE);
    EXPECT_GT(params[i].explanation.size(), 10u);
    EXPECT_EQ(params[i].name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    if (i > 0) {
      EXPECT_TRUE(make_block(effect(), 0.5, {{params[i].name, 1.0}}, block)) << "not a block field";
      const EffectField* f = field_of(effect(), params[i].name);
      ASSERT_NE(f, nullptr);
      char range[80];
      std::snprintf(range, sizeof range, "0..1 \u2194 %g..%g", f->min, f->max);
      EXPECT_NE(params[i].explanation.find(range), std::string::npos)
          << params[i].explanation << " does not state the map " << range;
    }
  }
}

// A new instance holds strength 0.5 and, in every field, the position in its
// range of the value of the library's block of strength 5000.
TEST_P(EveryPlugin, StartsWithTheBlockOfStrength5000) {
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  Instance inst(p, 32, 16);
  ASSERT_TRUE(inst.ok());
  EXPECT_EQ(inst.get(0), 0.5);
  const std::vector<Param> params = params_of(p);
  for (std::size_t i = 1; i < params.size(); ++i) {
    const double expected = default_position(effect(), params[i].name);
    EXPECT_GE(expected, 0.0) << params[i].name << ": the default lies outside the descriptor's range";
    EXPECT_LE(expected, 1.0) << params[i].name << ": the default lies outside the descriptor's range";
    EXPECT_EQ(inst.get(static_cast<int>(i)), expected) << params[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Frei0r, EveryPlugin, ::testing::ValuesIn(catalogue()), test_name);

// Every plug-in gives the library's bytes for the frame's time: Ground
// Glass's grain comes from the seed of the time, so its frames repeat too.
class DeterministicPlugin : public EveryPlugin {};

// Frame sizes a host may use, frei0r's multiples of 8 and any other.
struct Size {
  int w, h;
};
const Size kSizes[] = {{64, 48}, {37, 23}, {8, 8}, {1, 1}, {3, 70}, {16, 300}};

// The plug-in's frames are the library's bytes: defaults, a new strength, every
// field set on its own to a value in 0..1 (the library getting the mapped
// value, kept when the strength changes later), 0 and 1 giving the ends of
// the descriptor's range exactly, and a field set back to its default
// following the strength again.
TEST_P(DeterministicPlugin, FramesAreTheLibrarysBytes) {
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  const std::vector<Param> params = params_of(p);
  for (const Size s : kSizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const Bytes in = random_frame(s.w, s.h, 7u * s.w + s.h);
    Instance inst(p, s.w, s.h);
    ASSERT_TRUE(inst.ok());
    EXPECT_EQ(inst.update(in), library(effect(), 0.5, {}, s.w, s.h, in)) << "defaults";
    inst.set(0, 0.83);
    EXPECT_EQ(inst.get(0), 0.83);
    EXPECT_EQ(inst.update(in), library(effect(), 0.83, {}, s.w, s.h, in)) << "strength 0.83";
    for (std::size_t i = 1; i < params.size(); ++i) {
      SCOPED_TRACE(params[i].name);
      const int index = static_cast<int>(i);
      const double v = test_position(effect(), params[i].name);
      ASSERT_FALSE(std::isnan(v)) << "no test value";
      Instance one(p, s.w, s.h);
      one.set(index, v);
      EXPECT_EQ(one.get(index), v);
      const Setting field{params[i].name, mapped_value(effect(), params[i].name, v)};
      EXPECT_EQ(one.update(in), library(effect(), 0.5, {field}, s.w, s.h, in));
      one.set(0, 0.2);
      EXPECT_EQ(one.get(index), v) << "a set field stays when the strength changes";
      EXPECT_EQ(one.update(in), library(effect(), 0.2, {field}, s.w, s.h, in));
      const EffectField* f = field_of(effect(), params[i].name);
      ASSERT_NE(f, nullptr);
      for (const auto& [x, end] : {std::pair{0.0, f->min}, std::pair{1.0, f->max}}) {
        one.set(index, x);
        EXPECT_EQ(one.update(in), library(effect(), 0.2, {{params[i].name, end}}, s.w, s.h, in)) << "at " << x;
      }
      one.set(index, default_position(effect(), params[i].name));
      EXPECT_EQ(one.update(in), library(effect(), 0.2, {}, s.w, s.h, in)) << "back to following the strength";
    }
  }
}

// Values outside 0..1 extrapolate the map; NaN is refused and the old value
// kept; unknown indices and null pointers are ignored; `time` changes
// nothing but the grain's seed.
TEST_P(DeterministicPlugin, RefusesNaNAndUnknownIndicesAcceptsAnyOtherValue) {
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  const std::vector<Param> params = params_of(p);
  const int n = static_cast<int>(params.size());
  const int w = 24, h = 16;
  const Bytes in = random_frame(w, h, 99);
  Instance inst(p, w, h);
  ASSERT_TRUE(inst.ok());

  for (const double v : {1.7, -0.3, 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    inst.set(0, v);
    EXPECT_EQ(inst.get(0), v);
    EXPECT_EQ(inst.update(in), library(effect(), v, {}, w, h, in)) << "strength " << v;
  }
  inst.set(0, 0.7);
  std::vector<Setting> fields;
  for (int i = 1; i < n; ++i) {
    const double v = test_position(effect(), params[i].name) * -3.0;  // outside 0..1
    inst.set(i, v);
    EXPECT_EQ(inst.get(i), v);
    fields.push_back({params[i].name, mapped_value(effect(), params[i].name, v)});
  }
  const Bytes before = inst.update(in);
  EXPECT_EQ(before, library(effect(), 0.7, fields, w, h, in));
  // An infinite value reaches the field as the map's limit, not as NaN.
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 1; i < n; ++i) {
    const EffectField* f = field_of(effect(), params[i].name);
    ASSERT_NE(f, nullptr);
    for (const double x : {inf, -inf}) {
      Instance one(p, w, h);
      one.set(i, x);
      const double limit = (x > 0) == (f->max > f->min) ? inf : -inf;
      EXPECT_EQ(one.update(in), library(effect(), 0.5, {{params[i].name, limit}}, w, h, in))
          << params[i].name << " at " << x;
    }
  }

  for (int i = 0; i < n; ++i) {
    const double old = inst.get(i);
    inst.set(i, std::nan(""));
    inst.set(i, -std::nan(""));
    EXPECT_EQ(inst.get(i), old) << params[i].name;
  }
  for (const int bad : {-1, n, n + 1, 1 << 20, std::numeric_limits<int>::min()}) {
    inst.set(bad, 0.25);
    EXPECT_EQ(inst.get(bad), -12345.0) << "get of index " << bad << " wrote its result";
    f0r_param_info_t pi{"untouched", 77, "untouched"};
    p.get_param_info(&pi, bad);
    EXPECT_STREQ(pi.name, "untouched");
    EXPECT_EQ(pi.type, 77);
  }
  for (int i = 0; i < n; ++i) {
    p.set_param_value(nullptr, nullptr, i);
    p.get_param_value(nullptr, nullptr, i);
  }
  p.get_param_info(nullptr, 0);
  p.get_plugin_info(nullptr);
  EXPECT_EQ(inst.update(in, 0.0), before) << "time 0 again";
  for (const double t : {-5.0, 1e9, std::nan("")})
    EXPECT_EQ(inst.update(in, t), library(effect(), 0.7, fields, w, h, in, t)) << "time " << t;
}

// The host may filter in place, and may run different instances on different
// threads at once (MLT does); update leaves the instance as it was.
TEST_P(DeterministicPlugin, InPlaceAndConcurrentInstances) {
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  const int w = 40, h = 32;
  const Bytes in = random_frame(w, h, 5);
  std::vector<std::uint32_t> buf(in.size() / 4);
  std::memcpy(buf.data(), in.data(), in.size());
  f0r_instance_t raw = p.construct(w, h);
  ASSERT_NE(raw, nullptr);
  p.update(raw, 0, buf.data(), buf.data());
  Bytes in_place(in.size());
  std::memcpy(in_place.data(), buf.data(), in.size());
  EXPECT_EQ(in_place, library(effect(), 0.5, {}, w, h, in)) << "in place";
  p.destruct(raw);

  constexpr int kThreads = 4;
  std::vector<Bytes> got(kThreads), want(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    const double strength = 0.2 + 0.2 * t;
    want[t] = library(effect(), strength, {}, w, h, in);
    threads.emplace_back([&, t, strength] {
      Instance mine(p, w, h);
      mine.set(0, strength);
      for (int frame = 0; frame < 3; ++frame) got[t] = mine.update(in);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], want[t]) << "instance " << t;
}

INSTANTIATE_TEST_SUITE_P(Frei0r, DeterministicPlugin, ::testing::ValuesIn(catalogue()), test_name);

// The frozen table names each catalogue effect once, in catalogue order (the
// public order of KestGetInfo), and its plug-ins tell the descriptor's texts.
TEST(Frei0rPlugins, FrozenTableFollowsTheCatalogue) {
  const std::vector<std::string> names = catalogue();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(bandfx::frei0r::kPluginCount));
  for (int i = 0; i < bandfx::frei0r::kPluginCount; ++i) {
    const auto& row = bandfx::frei0r::kPluginNames[i];
    EXPECT_EQ(names[i], row.effect) << row.plugin;
    EXPECT_EQ(row.effect, effect_of_plugin(row.plugin));
    F0rPlugin p(plugin_path(row.plugin));
    ASSERT_TRUE(p.ok()) << row.plugin << ": " << p.error;
    f0r_plugin_info_t info{};
    p.get_plugin_info(&info);
    EXPECT_STREQ(row.plugin, info.name);
    EXPECT_STREQ(bandfx::find_effect(row.effect)->summary, info.explanation) << row.plugin;
  }
}

// Every effect of the catalogue has its plug-in file, and a size that the
// frame record cannot hold is refused at construction.
TEST(Frei0rPlugins, OnePerEffectAndUnrepresentableSizesRefused) {
  for (const std::string& e : catalogue()) {
    F0rPlugin p(plugin_path(plugin_of_effect(e)));
    ASSERT_TRUE(p.ok()) << e << ": " << p.error;
    EXPECT_EQ(p.construct(std::numeric_limits<unsigned>::max(), 16), nullptr);
    EXPECT_EQ(p.construct(16, std::numeric_limits<unsigned>::max()), nullptr);
    EXPECT_EQ(p.construct((1u << 29) + 1, 1), nullptr);  // 4 x width passes INT_MAX
    f0r_instance_t empty = p.construct(0, 0);
    ASSERT_NE(empty, nullptr);
    std::uint32_t in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    p.update(empty, 0, in, out);
    EXPECT_EQ(out[0], 9u) << "an empty frame writes nothing";
    p.update(empty, 0, nullptr, out);
    p.update(nullptr, 0, in, out);
    p.destruct(empty);
    p.destruct(nullptr);
  }
}

// Frames large enough to be cut into bands run on the instance's threads and
// still give the bytes of one call over the whole frame, for every effect,
// with the defaults and with every field set.
TEST_P(DeterministicPlugin, ThreadedFramesAreTheWholeFrameBytes) {
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  const std::vector<Param> params = params_of(p);
  for (const Size s : {Size{1280, 720}, Size{333, 1201}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const Bytes in = random_frame(s.w, s.h, 17u * s.w + s.h);
    Instance inst(p, s.w, s.h);
    ASSERT_TRUE(inst.ok());
    EXPECT_EQ(inst.update(in), library(effect(), 0.5, {}, s.w, s.h, in)) << "defaults";
    std::vector<Setting> fields;
    inst.set(0, 0.9);
    for (std::size_t i = 1; i < params.size(); ++i) {
      const double v = test_position(effect(), params[i].name);
      inst.set(static_cast<int>(i), v);
      fields.push_back({params[i].name, mapped_value(effect(), params[i].name, v)});
    }
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(inst.update(in), library(effect(), 0.9, fields, s.w, s.h, in)) << "every field set, run " << run;
    }
  }
}

// A host that sets a parameter while another thread updates the same instance
// (frei0r forbids it; hosts do it) gets frames of the old or of the new
// settings, never of some of each, and no data race (the sanitizer stage runs
// this under ThreadSanitizer).
TEST_P(DeterministicPlugin, ParameterChangesDuringUpdatesGiveWholeSettings) {
  if (find_effect(effect().c_str())->passes_through()) GTEST_SKIP() << "no setting changes its frames";
  F0rPlugin p(plugin_path(plugin()));
  ASSERT_TRUE(p.ok()) << p.error;
  const int w = 640, h = 480;  // several bands
  const Bytes in = random_frame(w, h, 23);
  // The two settings' frames from the plug-in itself (equal to the library's
  // whole-frame bytes: ThreadedFramesAreTheWholeFrameBytes).
  Instance inst(p, w, h);
  ASSERT_TRUE(inst.ok());
  inst.set(0, 0.9);
  const Bytes high = inst.update(in);
  inst.set(0, 0.2);
  const Bytes low = inst.update(in);
  ASSERT_NE(low, high);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; !done.load(); ++i) {
      inst.set(0, i % 2 ? 0.9 : 0.2);
      (void)inst.get(0);
    }
  });
  int mixed = 0;
  for (int frame = 0; frame < 8; ++frame) {
    const Bytes out = inst.update(in);
    if (out != low && out != high) ++mixed;
  }
  done = true;
  setter.join();
  EXPECT_EQ(mixed, 0) << "frames mixing two settings";
}

// The threads of this process, from /proc/self/status.
int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// All instances of a plug-in share one pool: sixteen instances updating
// frames of several bands, on four threads at once, start no more threads
// than one instance does, give the library's bytes, and leave no thread
// behind once destroyed.
TEST(Frei0rPlugins, InstancesShareOnePool) {
  F0rPlugin p(plugin_path(plugin_of_effect("Swirl")));
  ASSERT_TRUE(p.ok()) << p.error;
  const int w = 640, h = 480;
  const Bytes in = random_frame(w, h, 41);
  const Bytes want = library("Swirl", 0.5, {}, w, h, in);
  // A thread first, so that helpers a runtime starts with the second thread
  // (ThreadSanitizer's) are counted in `before`.
  std::thread([] {}).join();
  const int before = process_threads();
  ASSERT_GT(before, 0);
  int with_one = 0;
  {
    Instance one(p, w, h);
    EXPECT_EQ(one.update(in), want);
    with_one = process_threads();
    constexpr int kInstances = 16, kCallers = 4;
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(std::make_unique<Instance>(p, w, h));
    std::vector<int> wrong(kCallers, 0);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&, c] {
        for (int i = c; i < kInstances; i += kCallers) wrong[c] += instances[i]->update(in) != want;
      });
    }
    for (auto& t : callers) t.join();
    for (int c = 0; c < kCallers; ++c) EXPECT_EQ(wrong[c], 0) << "caller " << c;
    EXPECT_EQ(process_threads(), with_one) << "threads of 16 instances, beside those of one";
  }
  EXPECT_GT(with_one, before) << "one instance ran its bands on no pool";
  EXPECT_EQ(process_threads(), before) << "threads left once every instance is destroyed";
}

// Ground Glass's grain is a function of the frame's time: the same frame at
// the same time gives the same bytes on every update, in every instance, on
// any threads (a frame of several bands against the one-band library call),
// and -0 is time 0; frames at different times differ, also at times a
// rounding step apart.
TEST(Frei0rPlugins, GroundGlassGrainFollowsTheFrameTime) {
  F0rPlugin p(plugin_path(plugin_of_effect("Ground Glass")));
  ASSERT_TRUE(p.ok()) << p.error;
  const double times[] = {0.0, 0.04, 0.08, 1.0 / 3.0, std::nextafter(1.0 / 3.0, 1.0), 3600.5, -2.0};
  for (const Size s : {Size{48, 40}, Size{640, 480}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const Bytes in = random_frame(s.w, s.h, 31);
    Instance first(p, s.w, s.h), second(p, s.w, s.h);
    ASSERT_TRUE(first.ok() && second.ok());
    std::vector<Bytes> frames;
    for (const double t : times) {
      const Bytes out = first.update(in, t);
      EXPECT_EQ(out, library("Ground Glass", 0.5, {}, s.w, s.h, in, t)) << "time " << t;
      EXPECT_EQ(second.update(in, t), out) << "another instance, time " << t;
      EXPECT_EQ(first.update(in, t), out) << "again, time " << t;
      frames.push_back(out);
    }
    EXPECT_EQ(first.update(in, -0.0), frames[0]) << "-0";
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NE(frames[i], in) << "time " << times[i] << " left the frame as it was";
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(frames[i], frames[j]) << times[i] << " and " << times[j];
    }
  }
}

// Ground Glass's grain: at radius 0 it passes the frame through; otherwise
// every pixel comes from the square of `radius` around it, byte 3 included.
TEST(Frei0rPlugins, GroundGlassPicksPixelsFromItsSquare) {
  F0rPlugin p(plugin_path("bandfx_ground_glass"));
  ASSERT_TRUE(p.ok()) << p.error;
  const int w = 48, h = 40;
  const Bytes in = random_frame(w, h, 11);
  // The 0..1 values of a radius of 0 and of 3 pixels, and one a little past
  // 3 pixels, which the plug-in takes to the nearest whole pixel.
  const EffectField* radius = field_of("Ground Glass", "radius");
  ASSERT_NE(radius, nullptr);
  const double span = radius->max - radius->min;
  const double zero = -radius->min / span, three = zero + 3.0 / span, past_three = zero + 3.3 / span;
  ASSERT_EQ(mapped_value("Ground Glass", "radius", zero), 0.0);
  ASSERT_EQ(mapped_value("Ground Glass", "radius", past_three), 3.0);
  Instance inst(p, w, h);
  inst.set(1, zero);
  EXPECT_EQ(inst.get(1), zero);
  EXPECT_EQ(inst.update(in), in) << "radius 0";
  const int r = 3;
  for (const int bands_height : {h, 512}) {
    const int hh = bands_height;
    const Bytes frame = random_frame(w, hh, 12);
    Instance big(p, w, hh);
    big.set(1, hh == h ? past_three : three);
    const Bytes out = big.update(frame);
    for (int y = 0; y < hh; ++y) {
      for (int x = 0; x < w; ++x) {
        bool found = false;
        for (int sy = std::max(0, y - r); sy <= std::min(hh - 1, y + r) && !found; ++sy) {
          for (int sx = std::max(0, x - r); sx <= std::min(w - 1, x + r) && !found; ++sx) {
            found = std::memcmp(&out[(static_cast<std::size_t>(y) * w + x) * 4],
                                &frame[(static_cast<std::size_t>(sy) * w + sx) * 4], 4) == 0;
          }
        }
        ASSERT_TRUE(found) << "pixel " << x << "," << y << " of a " << w << "x" << hh << " frame";
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::frei0r_test
