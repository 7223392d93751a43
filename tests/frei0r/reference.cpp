#include "tests/frei0r/reference.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"
#include "interface/entry_points.h"
#include "interface/param_blocks.h"

namespace bandfx::frei0r_test {

namespace {

constexpr std::string_view kPrefix = "bandfx_";

template <class To>
To saturate(double v) {
  if constexpr (std::is_integral_v<To>) {
    if (v >= static_cast<double>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    if (v <= static_cast<double>(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  }
  return static_cast<To>(v);
}

// Calls f on the block member called `name`, if the record has one.
template <class B, class F>
bool with_member(B& b, std::string_view name, F&& f) {
  if constexpr (requires { b.center_x; }) {
    if (name == "center_x") return f(b.center_x), true;
  }
  if constexpr (requires { b.center_y; }) {
    if (name == "center_y") return f(b.center_y), true;
  }
  if constexpr (requires { b.radius; }) {
    if (name == "radius") return f(b.radius), true;
  }
  if constexpr (requires { b.angle; }) {
    if (name == "angle") return f(b.angle), true;
  }
  if constexpr (requires { b.amount; }) {
    if (name == "amount") return f(b.amount), true;
  }
  if constexpr (requires { b.inner_radius; }) {
    if (name == "inner_radius") return f(b.inner_radius), true;
  }
  if constexpr (requires { b.outer_radius; }) {
    if (name == "outer_radius") return f(b.outer_radius), true;
  }
  return false;
}

template <class B, class F>
bool on_record(Block& bytes, std::string_view name, F&& f) {
  if (bytes.size() != sizeof(B)) return false;
  B b;
  std::memcpy(&b, bytes.data(), sizeof b);
  const bool found = with_member(b, name, f);
  std::memcpy(bytes.data(), &b, sizeof b);
  return found;
}

// Calls f on the named member of the effect's block record.
template <class F>
bool on_field(const std::string& effect, Block& bytes, std::string_view name, F&& f) {
  if (effect == "Ground Glass") return on_record<GroundGlassBlock>(bytes, name, f);
  if (effect == "Swirl") return on_record<SwirlBlock>(bytes, name, f);
  if (effect == "Vignette") return on_record<VignetteBlock>(bytes, name, f);
  if (effect == "Emboss" || effect == "Sketch") return on_record<AmountBlock>(bytes, name, f);
  if (effect == "Pinch" || effect == "Bulge") return on_record<RadialBlock>(bytes, name, f);
  if (effect == "Zoom Blur") return on_record<ZoomBlurBlock>(bytes, name, f);
  if (effect == "Motion Blur") return on_record<MotionBlurBlock>(bytes, name, f);
  return false;
}

}  // namespace

std::string effect_of_plugin(std::string_view plugin) {
  if (plugin.substr(0, kPrefix.size()) != kPrefix) return {};
  std::string effect(plugin.substr(kPrefix.size()));
  bool word_start = true;
  for (char& c : effect) {
    if (c == '_') {
      c = ' ';
      word_start = true;
    } else {
      if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      word_start = false;
    }
  }
  return effect;
}

std::string plugin_of_effect(std::string_view effect) {
  std::string name(kPrefix);
  for (char c : effect) name += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

int strength_code(double value) {
  const double scaled = value * 10000.0;
  if (scaled >= 2147483647.0) return std::numeric_limits<int>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(scaled));
}

bool make_block(const std::string& effect, double strength, const std::vector<Setting>& fields, Block& block) {
  block.clear();
  int size = 0;
  void* made = GetParamBuffer(effect.c_str(), strength_code(strength), &size);
  if (made != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(made);
    block.assign(bytes, bytes + size);
    ReleaseParamBuffer(made);
  }
  for (const Setting& s : fields) {
    auto set = [&](auto& member) { member = saturate<std::remove_reference_t<decltype(member)>>(s.value); };
    if (!on_field(effect, block, s.name, set)) return false;
  }
  return true;
}

bool read_field(const std::string& effect, const Block& block, std::string_view name, double& value) {
  Block copy = block;
  return on_field(effect, copy, name, [&](auto& member) { value = static_cast<double>(member); });
}

void apply(const std::string& effect, const Block& block, int width, int height, const std::uint8_t* in,
           std::uint8_t* out) {
  filter_check_format(effect.c_str(), kRGBA);
  AVFrame src{}, dst{};
  for (AVFrame* f : {&src, &dst}) {
    f->linesize[0] = width * 4;
    f->width = width;
    f->height = height;
    f->format = kRGBA;
  }
  src.data[0] = const_cast<std::uint8_t*>(in);
  dst.data[0] = out;
  Block copy = block;  // the routine takes a mutable pointer
  filter_video_frame(&dst, &src, effect.c_str(), copy.empty() ? nullptr : copy.data(), nullptr, 0, height);
}

}  // namespace bandfx::frei0r_test
