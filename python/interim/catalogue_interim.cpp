// INTERIM, removed when the descriptor catalogue lands.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include "interface/catalogue.h"
#include "interface/param_blocks.h"
namespace bandfx {
namespace {
// Builds a constant table of effect descriptors, tying each name to its block maker, block size
// and field list. Lookups hand out pointers into that table, and read_field and write_field use a
// field's offset and type to move one number between a raw block and a double. Each descriptor's
// routine is this empty function, so running one leaves the destination as it was.
void unused(const BandCall&) {}
// The type is fixed to double, which is why the integer radius below is written out by hand. The
// last flag is true for the fields whose value the block makers derive from s.
#define F(B, n, u, lo, hi, fs) {#n, #n, offsetof(B, n), FieldType::kDouble, FieldUnit::u, lo, hi, fs}
const EffectField kGG[] = {{"radius", "radius", 0, FieldType::kInt32, FieldUnit::kPixels, 0, 20, true}};
const EffectField kSwirl[] = {F(SwirlBlock, center_x, kFraction, 0, 1, false), F(SwirlBlock, center_y, kFraction, 0, 1, false),
                              F(SwirlBlock, radius, kFraction, 0, 2, false), F(SwirlBlock, angle, kDegrees, -720, 720, true)};
// At s = 0 the maker gives radii 0.8 and 2.0, so the outer one starts at the top of its range.
const EffectField kVig[] = {F(VignetteBlock, center_x, kFraction, 0, 1, false), F(VignetteBlock, center_y, kFraction, 0, 1, false),
                            F(VignetteBlock, inner_radius, kPlain, 0, 2, true), F(VignetteBlock, outer_radius, kPlain, 0, 2, true)};
const EffectField kAmount[] = {F(AmountBlock, amount, kPlain, 0, 1, true)};
// Shared by Pinch and Bulge, whose makers differ only in the radius they store, 1.0 against 0.25.
const EffectField kRadial[] = {F(RadialBlock, center_x, kFraction, 0, 1, false), F(RadialBlock, center_y, kFraction, 0, 1, false),
                               F(RadialBlock, radius, kFraction, 0, 2, false), F(RadialBlock, amount, kPlain, 0, 1, true)};
const EffectField kZoom[] = {F(ZoomBlurBlock, center_x, kFraction, 0, 1, false), F(ZoomBlurBlock, center_y, kFraction, 0, 1, false),
                             F(ZoomBlurBlock, amount, kPercent, 0, 4, true)};
const EffectField kMotion[] = {F(MotionBlurBlock, amount, kPixels, 0, 4, true), F(MotionBlurBlock, angle, kDegrees, -180, 180, false)};
// sz and n are typed by hand and must match the block's size and the length of the field array.
#define D(name, neg, mk, sz, f, n) {name, name, Negotiation::neg, unused, mk, sz, f, n, false, false}
// Comicbook and Stretch have no maker, so they carry size 0 and no fields.
const EffectDescriptor kD[] = {
    D("Ground Glass", kThreeFormats, make_ground_glass_block, 4, kGG, 1),
    D("Swirl", kThreeFormats, make_swirl_block, 32, kSwirl, 4),
    D("Vignette", kThreeFormats, make_vignette_block, 32, kVig, 4),
    D("Emboss", kThreeFormats, make_amount_block, 8, kAmount, 1),
    D("Sketch", kPlanarOnly, make_amount_block, 8, kAmount, 1),
    D("Comicbook", kTwoFormats, nullptr, 0, nullptr, 0),
    D("Pinch", kThreeFormats, make_pinch_block, 32, kRadial, 4),
    D("Bulge", kThreeFormats, make_bulge_block, 32, kRadial, 4),
    D("Stretch", kTwoFormats, nullptr, 0, nullptr, 0),
    D("Zoom Blur", kThreeFormats, make_zoom_blur_block, 24, kZoom, 3),
    D("Motion Blur", kThreeFormats, make_motion_blur_block, 16, kMotion, 2),
};
// Both lookups go through these pointers, so a new entry in kD needs its own pointer here to be
// found.
const EffectDescriptor* const kP[] = {&kD[0], &kD[1], &kD[2], &kD[3], &kD[4], &kD[5], &kD[6], &kD[7], &kD[8], &kD[9], &kD[10]};
}  // namespace
// The inline namespace gives these functions symbols distinct from those catalogue.h declares
// directly in bandfx.
inline namespace interim {
std::span<const EffectDescriptor* const> catalogue() { return kP; }
const EffectDescriptor* find_effect(const char* name) {
  if (!name) return nullptr;
  for (auto* d : kP) if (std::strcmp(d->name, name) == 0) return d;
  return nullptr;
}
}
const char* field_unit_name(FieldUnit u) {
  switch (u) { case FieldUnit::kFraction: return "fraction"; case FieldUnit::kDegrees: return "degrees";
    case FieldUnit::kPixels: return "pixels"; case FieldUnit::kPercent: return "percent"; default: return "plain"; }
}
double read_field(const EffectField& f, const void* block) {
  // Copying bytes from the offset means the block needs no alignment; a 32-bit integer fits a
  // double exactly.
  const auto* p = static_cast<const unsigned char*>(block) + f.offset;
  if (f.type == FieldType::kInt32) { std::int32_t v; std::memcpy(&v, p, 4); return v; }
  double v; std::memcpy(&v, p, 8); return v;
}
void write_field(const EffectField& f, void* block, double value) {
  auto* p = static_cast<unsigned char*>(block) + f.offset;
  if (f.type == FieldType::kInt32) {
    // NaN fails every comparison, so it is tested first. The limits come before the cast because
    // converting an out-of-range double is undefined; in range it truncates, 20.9 to 20. The
    // field's own range is not applied.
    std::int32_t v = std::isnan(value) ? 0 : value >= 2147483647.0 ? 2147483647 : value <= -2147483648.0 ? INT32_MIN : static_cast<std::int32_t>(value);
    std::memcpy(p, &v, 4); return;
  }
  std::memcpy(p, &value, 8);
}
}  // namespace bandfx
