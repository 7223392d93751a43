// SPDX-License-Identifier: MIT
// The library's own bytes for a frei0r plug-in's settings, computed without
// the plug-in: the block comes from GetParamBuffer for the strength, block
// fields are set by their names through the effect descriptors' fields, and the frame is
// one whole-frame band over an RGBA frame record (format 28, line size
// width x 4) with the frame time's grain seed, as the plug-ins promise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bandfx::frei0r_test {

// The catalogue effect of a plug-in name, from the frozen table: "bandfx_zoom_blur"
// -> "Zoom Blur"; empty for a name outside it.
std::string effect_of_plugin(std::string_view plugin);
// The plug-in name of a catalogue effect: "Zoom Blur" -> "bandfx_zoom_blur".
std::string plugin_of_effect(std::string_view effect);

// The plug-in's parameter names in index order: "strength", then the
// descriptor's fields the strength does not drive, then those it drives, each
// group in the descriptor's order. Command lines rely on this order (ffmpeg's
// filter_params are positional); empty for an effect outside the catalogue.
std::vector<std::string> parameter_names(const std::string& effect);

// The block value the plug-in's 0..1 value `x` of the field `name` stands for:
// the descriptor's range mapped linearly, exactly its ends at 0 and 1
// (std::lerp), the nearest whole number for an integer field; NaN for a name
// that is no field of the effect.
double mapped_value(const std::string& effect, std::string_view name, double x);

// A 0..1 value of the plug-in's parameter `name` for the tests that set every
// parameter, derived from the field's declared type and range: 0.8 for the
// strength; for a field the first of 3/8, 5/8, 7/8, 1/8 (starting at the
// field's place in the descriptor, so that fields differ) whose block value,
// rounded for an integer field, differs from its value at the default.
// Multiples of 1/8 map onto a double field's range without rounding. NaN for
// a name that is no parameter of the effect.
double test_position(const std::string& effect, std::string_view name);

// The library's strength for a frei0r strength value: x 10000, nearest, saturated.
int strength_code(double value);

struct Setting {
  std::string name;
  double value;
};

// A parameter block, empty for the effects without one.
using Block = std::vector<unsigned char>;

// GetParamBuffer(effect, strength_code(strength)) with each named field set to
// its value (an integer field takes the value truncated toward zero and
// saturated). False when a name is not a field of the effect's block.
bool make_block(const std::string& effect, double strength, const std::vector<Setting>& fields, Block& block);

// The named field of a block of the effect, as a double; false if there is none.
bool read_field(const std::string& effect, const Block& block, std::string_view name, double& value);

// The library over RGBA frames of width x height (after the negotiation a
// host makes) as one band over the whole frame, drawing its grain from the
// seed the plug-ins give a frame at `time` (frei0r/params.h grain_seed): the
// effects without grain give the bytes of one filter_video_frame call. `in`
// and `out` hold width x height x 4 bytes.
void apply(const std::string& effect, const Block& block, int width, int height, const std::uint8_t* in,
           std::uint8_t* out, double time = 0.0);

}  // namespace bandfx::frei0r_test
