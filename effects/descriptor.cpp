// SPDX-License-Identifier: MIT
#include "effects/descriptor.h"

#include <cstring>

#include "frame/pixel_format.h"

namespace bandfx {

// Picks the pixel format an effect works in, names field units for display, and moves single
// settings between a raw parameter block and doubles. Both block accessors locate a setting by its
// byte offset and handle every type but kInt32 as a double, so offset and type must match the
// block's real layout.
int negotiate(Negotiation rule, int offered) {
  switch (rule) {
    case Negotiation::kThreeFormats:
      return (offered == kBGRA || offered == kYUV420P || offered == kRGB24) ? offered : kBGRA;
    case Negotiation::kTwoFormats:
      return (offered == kBGRA || offered == kYUV420P) ? offered : kBGRA;
    case Negotiation::kPlanarOnly:
      return kYUV420P;
  }
  return kBGRA;
}

const char* field_unit_name(FieldUnit unit) {
  switch (unit) {
    case FieldUnit::kFraction: return "fraction";
    case FieldUnit::kDegrees: return "degrees";
    case FieldUnit::kPixels: return "pixels";
    case FieldUnit::kPercent: return "percent";
    case FieldUnit::kPlain: return "plain";
  }
  return "plain";
}

double read_field(const EffectField& field, const void* block) {
  const auto* at = static_cast<const unsigned char*>(block) + field.offset;
  if (field.type == FieldType::kInt32) {
    std::int32_t v;
    // Copying bytes avoids any demand on the block's alignment or declared type.
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  double v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void write_field(const EffectField& field, void* block, double value) {
  auto* at = static_cast<unsigned char*>(block) + field.offset;
  if (field.type == FieldType::kInt32) {
    // Comparisons first: a NaN fails both and a converted out-of-range double
    // would be undefined.
    std::int32_t v = 0;
    if (value >= 2147483647.0) {
      v = 2147483647;
    } else if (value <= -2147483648.0) {
      // Written as a subtraction because 2147483648 does not fit a 32-bit int.
      v = -2147483647 - 1;
    } else if (value == value) {
      // The cast drops the fraction: 2.9 stores 2 and -2.9 stores -2.
      v = static_cast<std::int32_t>(value);
    }
    std::memcpy(at, &v, sizeof v);
    return;
  }
  std::memcpy(at, &value, sizeof value);
}

}  // namespace bandfx
