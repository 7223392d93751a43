// SPDX-License-Identifier: MIT
// The hosts' settings step over the whole catalogue: effect names in any of
// the spellings the hosts take, the messages for unknown effects and fields
// and for values outside a field's declared range, the block the settings
// make, the seed, and the thread policy.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx::test {
namespace {

using hostkit::Settings;
using hostkit::SettingsError;

// Runs the call and hands back the message of the SettingsError it throws. A call that throws
// nothing records a failure without stopping the test and yields an empty string, so the caller's
// comparison then fails too. Exceptions of other types pass through to gtest.
std::string what_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const SettingsError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no SettingsError";
  return {};
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string all_effects_quoted() {
  std::string list;
  // The list is empty only before the first name, so the separator lands between names. The order
  // is the catalogue's, and the message has to keep it.
  for (const EffectDescriptor* e : catalogue()) list += (list.empty() ? "" : ", ") + quoted(e->name);
  return list;
}

// The string is taken by value, so the edits touch a copy and the caller's name stays as it was.
std::string mapped(std::string s, const std::function<char(char)>& f) {
  for (char& c : s) c = f(c);
  return s;
}

// The cast to unsigned char is needed because std::tolower and std::toupper are undefined for
// negative values other than EOF, which a plain char above 127 can become.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

TEST(Settings, EveryEffectIsFoundInEverySpellingTheHostsTake) {
  // How users write the names: as listed, in lower or upper case, with
  // dashes (the CLI's and GStreamer's spelling) or underscores for blanks.
  const std::vector<std::function<std::string(const std::string&)>> spellings = {
      [](const std::string& n) { return n; },
      [](const std::string& n) { return mapped(n, lower); },
      [](const std::string& n) { return mapped(n, upper); },
      [](const std::string& n) { return mapped(n, [](char c) { return c == ' ' ? '-' : lower(c); }); },
      [](const std::string& n) { return hostkit::dashed_name(n); },
      [](const std::string& n) { return mapped(n, [](char c) { return c == ' ' ? '_' : upper(c); }); },
  };
  for (const EffectDescriptor* e : catalogue()) {
    for (const auto& spell : spellings) {
      const std::string name = spell(e->name);
      // Addresses are compared, so the lookup must return the catalogue's own descriptor; an equal
      // copy would fail.
      EXPECT_EQ(&hostkit::effect_named(name), e) << name;
    }
  }
}

TEST(Settings, AnExactNameWinsOverOneThatOnlyMatchesLeniently) {
  // The exact match stands second on purpose: a search that took the first lenient match would
  // return entry 0 for "zoom-blur". "ZOOM_BLUR" equals neither entry exactly, so the earlier
  // lenient match is expected.
  const std::vector<std::string> names = {"Zoom Blur", "zoom-blur"};
  EXPECT_EQ(&hostkit::match_effect_name(names, "zoom-blur"), &names[1]);
  EXPECT_EQ(&hostkit::match_effect_name(names, "ZOOM_BLUR"), &names[0]);
}

TEST(Settings, UnknownEffectsAreRefusedListingTheCatalogue) {
  // Leniency swaps one separator for another and ignores case, no more: a doubled, dropped or
  // leading blank still makes the name unknown.
  std::vector<std::string> unknown = {"", "Sepia", "Zoom  Blur", "zoomblur", " swirl"};
  // Every name cut short, or with a letter added, names no effect.
  for (const EffectDescriptor* e : catalogue()) {
    // "Zoom Blur", for instance, gives "Zoom Blu" and "Zoom Blurs". This relies on no listed name
    // being another one without its last letter or with an "s" added.
    unknown.push_back(std::string(e->name).substr(0, std::strlen(e->name) - 1));
    unknown.push_back(std::string(e->name) + "s");
  }
  for (const std::string& name : unknown) {
    EXPECT_EQ(what_of([&] { hostkit::effect_named(name); }),
              "unknown effect " + quoted(name) + "; the effects are " + all_effects_quoted());
  }
}

TEST(Settings, UnknownFieldsAreRefusedListingTheEffectsFields) {
  for (const EffectDescriptor* e : catalogue()) {
    SCOPED_TRACE(e->name);
    std::string fields;
    for (int i = 0; i < e->field_count; ++i) fields += (i > 0 ? ", " : "") + std::string(e->fields[i].name);
    const std::string rest = e->field_count == 0 ? "; it has no fields" : "; its fields are " + fields;
    // Field names are matched exactly: another case is another name.
    std::vector<std::string> unknown = {"", "no_such_field"};
    // This counts as unknown only while each field name holds a lower-case letter; a name already
    // in capitals would be found and throw nothing.
    for (int i = 0; i < e->field_count; ++i) unknown.push_back(mapped(e->fields[i].name, upper));
    for (const std::string& name : unknown) {
      Settings s(*e);
      // Setting a field and looking one up must refuse an unknown name with the same text.
      EXPECT_EQ(what_of([&] { s.set_field(name, 0.0); }), quoted(e->name) + " has no field " + quoted(name) + rest);
      EXPECT_EQ(what_of([&] { hostkit::field_named(*e, name); }),
                quoted(e->name) + " has no field " + quoted(name) + rest);
    }
  }
}

// The numbers of a range message, read back: "... takes MIN to MAX[ (unit)],
// not VALUE". They must give the very doubles that were checked.
struct RangeText {
  double min, max, value;
};

bool read_range_text(const std::string& text, RangeText& out) {
  const auto takes = text.find(" takes ");
  // The search starts at " takes ", so a " to " earlier in the text is passed over. If " takes "
  // was not found, this search starts at npos and finds nothing either, so one check afterwards
  // covers both.
  const auto to = text.find(" to ", takes);
  const auto not_at = text.rfind(", not ");
  if (takes == std::string::npos || to == std::string::npos || not_at == std::string::npos) return false;
  // The offsets 7, 4 and 6 are the lengths of " takes ", " to " and ", not ". strtod stops at the
  // first character that is not part of a number, so a unit after the maximum does no harm, and it
  // also reads infinities and NaN.
  out.min = std::strtod(text.c_str() + takes + 7, nullptr);
  out.max = std::strtod(text.c_str() + to + 4, nullptr);
  char* end = nullptr;
  out.value = std::strtod(text.c_str() + not_at + 6, &end);
  // The refused value must be the last thing in the message.
  return *end == '\0';
}

TEST(Settings, FieldValuesOutsideTheDeclaredRangeAreRefusedNamingTheRange) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const EffectDescriptor* e : catalogue()) {
    for (int i = 0; i < e->field_count; ++i) {
      const EffectField& f = e->fields[i];
      SCOPED_TRACE(std::string(e->name) + " " + f.name);
      // Both ends of the range belong to it. The value is kept as the double given, even for an
      // integer field with a fractional midpoint; truncation shows only in the block.
      for (const double inside : {f.min, f.max, (f.min + f.max) / 2}) {
        Settings s(*e);
        EXPECT_NO_THROW(s.set_field(f.name, inside)) << inside;
        EXPECT_EQ(s.fields[static_cast<std::size_t>(i)], inside);
      }
      const std::string unit =
          f.unit == FieldUnit::kPlain ? "" : std::string(" (") + field_unit_name(f.unit) + ")";
      // The first two values lie a single representable step outside the range, so a tolerance in
      // the check would show. NaN needs its own case because both "below min" and "above max" are
      // false for it.
      for (const double outside : {std::nextafter(f.min, -kInf), std::nextafter(f.max, kInf), f.min - 1e6,
                                   f.max + 1e6, -kInf, kInf, std::nan("")}) {
        Settings s(*e);
        const std::string text = what_of([&] { s.set_field(f.name, outside); });
        EXPECT_FALSE(s.fields[static_cast<std::size_t>(i)].has_value()) << "a refused value is not kept";
        const std::string head = "field " + quoted(f.name) + " of " + quoted(e->name) + " takes ";
        EXPECT_EQ(text.substr(0, head.size()), head) << text;
        EXPECT_NE(text.find(unit + ", not "), std::string::npos) << text;
        RangeText read{};
        ASSERT_TRUE(read_range_text(text, read)) << text;
        // Exact equality holds only if the message prints enough digits to read back the same
        // double. With a minimum of 0, the value just below it is about -4.9e-324 and must not be
        // printed as 0.
        EXPECT_EQ(read.min, f.min) << text;
        EXPECT_EQ(read.max, f.max) << text;
        // NaN is unequal even to itself, so EXPECT_EQ could not pass here.
        if (std::isnan(outside)) {
          EXPECT_TRUE(std::isnan(read.value)) << text;
        } else {
          EXPECT_EQ(read.value, outside) << text;
        }
      }
    }
  }
}

std::vector<unsigned char> bytes_of(const void* block, int size) {
  const auto* p = static_cast<const unsigned char*>(block);
  // Two pointers cannot become unsigned char elements, so the braces pick the iterator-pair
  // constructor and copy size bytes.
  return {p, p + size};
}

TEST(Settings, TheBlockIsTheLibrarysForAnyStrength) {
  // The strength is not held to 0..10000: the block is GetParamBuffer's.
  for (const EffectDescriptor* e : catalogue()) {
    for (const int strength : {INT_MIN, -5, 0, 1, 5000, 10000, 20000, INT_MAX}) {
      SCOPED_TRACE(std::string(e->name) + " at " + std::to_string(strength));
      int size = 0;
      void* library = GetParamBuffer(e->name, strength, &size);
      const hostkit::ParamBlock block = Settings(*e, strength).make_block();
      // Where the library gives no buffer, the settings must give an empty block as well. The
      // assertion stops the test before a null pointer is read below.
      ASSERT_EQ(block.get() != nullptr, library != nullptr);
      if (library != nullptr) {
        // Vectors compare by length too, so the size the library reports must equal the
        // descriptor's block_size.
        EXPECT_EQ(bytes_of(block.get(), e->block_size), bytes_of(library, size));
      }
      for (int i = 0; i < e->field_count; ++i)
        EXPECT_EQ(hostkit::strength_value(*e, e->fields[i], strength), read_field(e->fields[i], library));
      ReleaseParamBuffer(library);
    }
  }
}

TEST(Settings, AFieldSetReplacesTheStrengthsValueAndNoOther) {
  for (const EffectDescriptor* e : catalogue()) {
    for (int i = 0; i < e->field_count; ++i) {
      const EffectField& f = e->fields[i];
      SCOPED_TRACE(std::string(e->name) + " " + f.name);
      // A point a third of the way in: not a whole number for most ranges, so
      // an integer field shows its truncation.
      const double value = f.min + (f.max - f.min) / 3;
      Settings s(*e, 7000);
      s.set_field(f.name, value);
      const hostkit::ParamBlock block = s.make_block();
      ASSERT_TRUE(block);
      // The baseline uses the same strength of 7000 as the settings above; otherwise the untouched
      // fields would differ for that reason alone.
      const hostkit::ParamBlock plain = hostkit::strength_block(*e, 7000);
      for (int k = 0; k < e->field_count; ++k) {
        const EffectField& other = e->fields[k];
        // For a range of 0 to 100 the value is 33.33..., which an integer field reads back as 33.
        // Truncation goes toward zero, so -3.3 would become -3.
        const double want = k == i ? (f.type == FieldType::kInt32 ? std::trunc(value) : value)
                                   : read_field(other, plain.get());
        EXPECT_EQ(read_field(other, block.get()), want) << other.name;
      }
    }
  }
}

TEST(Settings, TheSeedMakesTheGrainRepeatable) {
  const EffectDescriptor& e = hostkit::effect_named("ground glass");
  Settings s(e);
  EXPECT_FALSE(s.render_options().seeded);
  // Both ends of the 64-bit range are tried, so no seed value can double as a mark for "not set".
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{7}, ~std::uint64_t{0}}) {
    s.seed = seed;
    const RenderOptions options = s.render_options();
    EXPECT_TRUE(options.seeded) << "a seed of 0 is a seed too";
    EXPECT_EQ(options.seed, seed);
  }
}

// The count is a global because the release function is passed as a plain function pointer, which
// cannot carry state of its own.
int releases = 0;
void count_release(void*) { ++releases; }

TEST(Settings, ABlockIsReleasedOnceThroughItsOwnFunction) {
  static int storage;
  // Reset here so that repeating the test in one process starts from zero again.
  releases = 0;
  {
    hostkit::ParamBlock a(&storage, &count_release);
    // The move must leave the source null, or both blocks would release the same storage at the
    // closing brace.
    hostkit::ParamBlock b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), &storage);
    hostkit::ParamBlock none(nullptr, &count_release);
    EXPECT_EQ(releases, 0);
  }
  // Three blocks have been destroyed but only one held a pointer: the moved-from and the null
  // block must not call the release function.
  EXPECT_EQ(releases, 1);
}

TEST(ThreadCount, NeverMoreThanTheBandsAFrameIsCutInto) {
  struct Frame {
    int width, height;
    bool planar;
  };
  const Frame frames[] = {{1920, 1080, false}, {3840, 2160, true}, {64, 48, false}, {8, 2, true}, {1, 1, false}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + (f.planar ? " planar" : ""));
    const int cut = hostkit::default_band_count(f.width, f.height, f.planar);
    EXPECT_EQ(hostkit::thread_count(0, f.width, f.height, f.planar), std::min(hostkit::cpu_count(), cut))
        << "0: one per CPU";
    // 1 << 40 has its low 32 bits all zero, so narrowing it to int before taking the minimum would
    // typically turn it into 0, the request for one thread per CPU.
    for (const long long requested : {1LL, 3LL, 64LL, 1LL << 40}) {
      EXPECT_EQ(hostkit::thread_count(requested, f.width, f.height, f.planar),
                static_cast<int>(std::min<long long>(requested, cut)))
          << requested;
    }
    // Bands asked for: as many threads as bands, never more than the frame takes.
    const int most = hostkit::max_bands(f.height, f.planar);
    for (const int bands : {1, 2, 100000}) {
      // The request of 1 << 20 exceeds even 100000 bands, so only the band count and the frame's
      // own limit decide the result.
      EXPECT_EQ(hostkit::thread_count(1 << 20, f.width, f.height, f.planar, bands), std::min(bands, most)) << bands;
    }
  }
  // A count of 0 would make the expected minimum above 0 threads as well, and that comparison
  // could then pass unnoticed.
  EXPECT_GE(hostkit::cpu_count(), 1);
}

}  // namespace
}  // namespace bandfx::test
