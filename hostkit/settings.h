// SPDX-License-Identifier: MIT
// What a user sets and what every host of ours turns it into: the effect,
// found by its name written in any case with '-' or '_' for blanks, the
// strength, block fields set by name, and the grain seed, made into a
// parameter block with the same checks and the same messages in every host.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "effects/descriptor.h"
#include "hostkit/whole_frame.h"

namespace bandfx::hostkit {

inline constexpr int kDefaultStrength = 5000;

// A setting that names no effect or field, or a field value outside the
// field's range; what() says which and what would do.
class SettingsError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The form names are compared in: lower case, '-' and '_' as blanks
// ("Zoom Blur", "zoom-blur" and "ZOOM_BLUR" all give "zoom blur").
std::string name_key(std::string_view name);

// A name as the CLI and GStreamer spell it: lower case, '-' for blanks and
// underscores ("Zoom Blur" -> "zoom-blur", "center_x" -> "center-x"); a
// spelling that name_key matches to the name.
std::string dashed_name(std::string_view name);

// The entry of `names` that `wanted` means: the one equal to it, else the
// first with the same name_key. Throws SettingsError listing the names when
// none does.
const std::string& match_effect_name(std::span<const std::string> names, std::string_view wanted);

// The catalogue's effect that `wanted` means, matched as match_effect_name does.
const EffectDescriptor& effect_named(std::string_view wanted);

// The field of `effect` named `name` exactly; throws SettingsError listing
// the effect's fields when it has none of that name.
const EffectField& field_named(const EffectDescriptor& effect, std::string_view name);

// Throws SettingsError when `value` lies outside the range `field` of `effect`
// declares (NaN lies outside every range).
void check_field_value(const EffectDescriptor& effect, const EffectField& field, double value);

// A parameter block that hands itself back through `release` when it goes: the
// library's ReleaseParamBuffer, or a loaded library's. Null is a valid block
// (the effects that have none).
struct BlockReleaser {
  void (*release)(void* block) = nullptr;
  void operator()(void* block) const {
    if (release != nullptr) release(block);
  }
};

class ParamBlock {
 public:
  using Release = void (*)(void* block);
  ParamBlock() = default;
  ParamBlock(void* block, Release release) : block_(block, BlockReleaser{release}) {}

  void* get() const { return block_.get(); }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  std::unique_ptr<void, BlockReleaser> block_;
};

// The effect's block for `strength` as GetParamBuffer makes it (s = strength /
// 10000). No strength is refused: past 10000 the fields that follow it go past
// their ranges (Swirl's angle is 720 at 20000), below 0 below them (most
// effects then pass frames through). Null for an effect without a block;
// throws std::bad_alloc when the heap refuses it.
ParamBlock strength_block(const EffectDescriptor& effect, int strength);

// The value `field` of `effect` has in the block `strength` makes (0 for an
// effect without a block, or when the heap refuses it).
double strength_value(const EffectDescriptor& effect, const EffectField& field, int strength);

struct Settings {
  explicit Settings(const EffectDescriptor& e, int s = kDefaultStrength) : effect(&e), strength(s) {}

  const EffectDescriptor* effect;
  int strength;
  // By field index: a value that replaces the one the strength gives the
  // field. Hosts whose controls keep to the ranges themselves (or, as frei0r
  // does, extrapolate them) store here; the others call set_field.
  std::array<std::optional<double>, kMaxFieldCount> fields{};
  // "Ground Glass": grain from this seed and the sample's place, the same for
  // any split; without it the thread's generator draws it.
  std::optional<std::uint64_t> seed;

  // Sets the field named `name` (exactly, as the descriptor spells it) to
  // `value`; throws SettingsError for a field the effect lacks or a value
  // outside its range.
  void set_field(std::string_view name, double value);
  // The same for a field of the effect's descriptor, by reference.
  void set_field(const EffectField& field, double value);

  // The block of the strength with every field set written over it; throws
  // std::bad_alloc when the heap refuses it.
  ParamBlock make_block() const;

  RenderOptions render_options() const;
};

}  // namespace bandfx::hostkit
