// SPDX-License-Identifier: MIT
// Writes what the editors need to show the plug-ins, from the descriptors:
//
//   bandfx_frei0r_describe kdenlive DIR   one Kdenlive effect XML per plug-in
//   bandfx_frei0r_describe shotcut DIR    per plug-in DIR/<plug-in>/meta.qml and ui.qml
//   bandfx_frei0r_describe readme         docs/frei0r.md's table of parameters
//
// The build runs it (frei0r/CMakeLists.txt) and installs what it writes; the
// texts, ranges and defaults are the ones the plug-ins themselves report.
// Editors list each effect under its display name ("Swirl (bandfx)"); the
// plug-ins of the effects that pass frames through get no Shotcut panel and a
// hidden Kdenlive description, so no editor offers them. Neither editor takes a category from a description:
// Kdenlive files effects into its categories from a list of its own ids
// (kdenliveeffectscategory.rc, one file for the whole program), so ours land
// under "Misc"; Shotcut has no categories, only search keywords.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/params.h"
#include "hostkit/editors.h"
#include "hostkit/markup.h"
#include "interface/catalogue.h"

namespace {

namespace f0r = bandfx::frei0r;
using bandfx::EffectDescriptor;
using bandfx::EffectField;
using bandfx::FieldUnit;
using bandfx::hostkit::escape_markup;

// A parameter as an editor shows it: a slider from `low` to `high` in the
// unit the user thinks in, `x = (shown - low) / (high - low)` going to the
// plug-in.
struct Shown {
  std::string property;  // the frei0r parameter name, MLT's property name
  std::string label;
  std::string comment;   // the plug-in's explanation
  double low, high;      // the slider's ends
  double default_x;      // the default, in 0..1
  // Held without a leading space: shotcut_ui puts one in front, kdenlive_xml chooses its own gap.
  // Empty means no unit is shown.
  std::string suffix;
  // Digits after the point in both editors. Zero marks a whole-number field, which shotcut_ui also
  // takes as the sign to step by 1.
  int decimals;
};

// Fractions of the frame are shown in percent of the frame.
double unit_scale(FieldUnit unit) { return unit == FieldUnit::kFraction ? 100.0 : 1.0; }

std::string unit_suffix(FieldUnit unit) {
  // There is no default label, so a compiler that checks enum switches can point here when a unit
  // is added.
  switch (unit) {
    case FieldUnit::kFraction:
      return "% of the frame";
    case FieldUnit::kDegrees:
      // kdenlive_xml compares the suffix with this exact text to leave out the space before the
      // sign, so the two must change together.
      return "\u00b0";
    case FieldUnit::kPixels:
      return "pixels";
    case FieldUnit::kPercent:
      return "%";
    case FieldUnit::kPlain:
      break;
  }
  return "";
}

// Entry i describes frei0r parameter i: strength first, then the fields in param_field's order.
// The ends are scaled to the shown unit, but the default stays a position in 0..1, which scaling
// both ends leaves unchanged.
std::vector<Shown> shown_params(const EffectDescriptor& e) {
  std::vector<Shown> params;
  // Strength has no EffectField, so its row is written by hand. Two decimals of a percent give
  // 10000 steps over 0..100, one for each step of the library's strength, and the default 0.5
  // shows as 50%.
  params.push_back({f0r::kStrengthName, "Strength", f0r::explanation(e, 0), 0.0, 100.0, 0.5, "%", 2});
  for (int i = 1; i < f0r::param_count(e); ++i) {
    // param_field is not null here: i stays within 1 and param_count - 1, and its two passes count
    // each field once.
    const EffectField& f = *f0r::param_field(e, i);
    const double scale = unit_scale(f.unit);
    // With a fraction field of 0..0.5 the scale is 100 and the slider runs 0..50 with the suffix
    // "% of the frame". Other units keep their own ends.
    params.push_back({f.name, f0r::field_label(f), f0r::explanation(e, i), f.min * scale, f.max * scale,
                      f0r::default_position(e, f), unit_suffix(f.unit),
                      f.type == bandfx::FieldType::kInt32 ? 0 : 3});
  }
  return params;
}

// A single-quoted QML/JavaScript string.
std::string qml_string(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // The backslash must be escaped as well as the quote, or one in the text would swallow the
    // character after it. The text it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The decimal sign is a point whatever the locale, which both the QML literals and the XML's
// LC_NUMERIC="C" need.
std::string num(double v) { return f0r::number_text(v); }

bool write_file(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps the line ends as they are in the text. A file that cannot be opened leaves
  // the stream failed, so the test after the insertion catches that case too.
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// Kdenlive shows value x factor between min and max and has no offset: a range
// that starts at 0 is shown in its unit; any other in percent of the range,
// its ends named in the label.
std::string kdenlive_xml(const EffectDescriptor& e) {
  const std::string tag = "frei0r." + f0r::plugin_name(e);
  std::ostringstream x;
  x << "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n"
    << "<effect LC_NUMERIC=\"C\" tag=\"" << tag << "\" id=\"" << tag << "\" type=\"video\">\n"
    << "    <name>" << escape_markup(f0r::display_name(e)) << "</name>\n"
    << "    <description>" << escape_markup(e.summary) << "</description>\n"
    << "    <author>bandfx</author>\n";
  for (const Shown& p : shown_params(e)) {
    double low = p.low, high = p.high;
    std::string label = p.label, suffix = p.suffix;
    if (low != 0.0) {
      const std::string gap = suffix == "\u00b0" ? "" : " ";
      label += " (0% = " + num(low) + gap + suffix + ", 100% = " + num(high) + gap + suffix + ")";
      low = 0.0;
      high = 100.0;
      suffix = "%";
    }
    x << "    <parameter type=\"animated\" name=\"" << p.property << "\" default=\"" << num(p.default_x)
      << "\" min=\"" << num(low) << "\" max=\"" << num(high) << "\" factor=\"" << num(high - low)
      << "\" decimals=\"" << p.decimals << "\"";
    if (!suffix.empty()) x << " suffix=\"" << escape_markup(suffix) << "\"";
    x << ">\n        <name>" << escape_markup(label) << "</name>\n"
      << "        <comment>" << escape_markup(p.comment) << "</comment>\n    </parameter>\n";
  }
  x << "</effect>\n";
  return x.str();
}

// What Kdenlive needs to leave a plug-in out of its effect lists: its id
// and the type "hidden", the way Kdenlive hides effects of its own.
std::string kdenlive_hidden_xml(const EffectDescriptor& e) {
  const std::string tag = "frei0r." + f0r::plugin_name(e);
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<effect LC_NUMERIC=\"C\" tag=\"" + tag + "\" id=\"" + tag +
         "\" type=\"hidden\">\n    <name>" + escape_markup(f0r::display_name(e)) + "</name>\n    <description>" +
         escape_markup(e.summary) + "</description>\n    <author>bandfx</author>\n</effect>\n";
}

std::string shotcut_meta(const EffectDescriptor& e, const std::vector<Shown>& params) {
  std::ostringstream q;
  q << "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n"
    << "    type: Metadata.Filter\n"
    << "    name: qsTr(" << qml_string(f0r::display_name(e)) << ")\n"
    << "    keywords: qsTr(" << qml_string(e.summary) << ") + ' bandfx " << bandfx::hostkit::kind_name(e.kind) << " "
    << f0r::plugin_name(e) << "'\n"
    << "    objectName: " << qml_string(f0r::plugin_name(e)) << "\n"
    << "    mlt_service: " << qml_string("frei0r." + f0r::plugin_name(e)) << "\n"
    << "    qml: 'ui.qml'\n\n"
    << "    keyframes {\n        allowAnimateIn: true\n        allowAnimateOut: true\n        simpleProperties: [";
  for (std::size_t i = 0; i < params.size(); ++i) q << (i ? ", " : "") << qml_string(params[i].property);
  q << "]\n        parameters: [\n";
  for (std::size_t i = 0; i < params.size(); ++i) {
    q << "            Parameter {\n"
      << "                name: qsTr(" << qml_string(params[i].label) << ")\n"
      << "                property: " << qml_string(params[i].property) << "\n"
      << "                isCurve: true\n                minimum: 0\n                maximum: 1\n"
      << "            }" << (i + 1 < params.size() ? "," : "") << "\n";
  }
  q << "        ]\n    }\n}\n";
  return q.str();
}

// The presets an editor offers for every effect besides its defaults: the
// strength (the plug-in's 0..1) at each; the other parameters keep theirs.
struct Preset {
  const char* name;
  double strength;
};
constexpr Preset kPresets[] = {{"Light", 0.25}, {"Strong", 1.0}};

// One slider per parameter in the unit it is shown in; the filter holds the
// plug-in's 0..1 values. MLT's `threads` property is never set: it would cut
// frames into slices that each effect would take for whole frames.
std::string shotcut_ui(const std::vector<Shown>& params) {
  auto list = [&](auto value) {
    std::string s = "[";
    for (std::size_t i = 0; i < params.size(); ++i) s += (i ? ", " : "") + value(params[i]);
    return s + "]";
  };
  std::ostringstream q;
  q << "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
    << "import Shotcut.Controls 1.0 as Shotcut\n\n"
    << "Shotcut.KeyframableFilter {\n"
    << "    // Per parameter: the MLT property, the slider's ends, the default in 0..1.\n"
    << "    property var props: " << list([](const Shown& p) { return qml_string(p.property); }) << "\n"
    << "    property var lows: " << list([](const Shown& p) { return num(p.low); }) << "\n"
    << "    property var highs: " << list([](const Shown& p) { return num(p.high); }) << "\n"
    << "    property var defaults: " << list([](const Shown& p) { return num(p.default_x); }) << "\n"
    << "    property var sliders: [" ;
  for (std::size_t i = 0; i < params.size(); ++i) q << (i ? ", " : "") << "slider" << i;
  q << "]\n    property var keyframeButtons: [";
  for (std::size_t i = 0; i < params.size(); ++i) q << (i ? ", " : "") << "keyframes" << i;
  q << "]\n\n"
    << "    function toSlider(i, x) {\n        return lows[i] + x * (highs[i] - lows[i]);\n    }\n\n"
    << "    function fromSlider(i, v) {\n        return (v - lows[i]) / (highs[i] - lows[i]);\n    }\n\n"
    << "    function setControls() {\n        var position = getPosition();\n        blockUpdate = true;\n"
    << "        for (var i = 0; i < props.length; i++) {\n"
    << "            sliders[i].value = toSlider(i, filter.getDouble(props[i], position));\n"
    << "            keyframeButtons[i].checked = filter.animateIn <= 0 && filter.animateOut <= 0 && "
       "filter.keyframeCount(props[i]) > 0;\n"
    << "        }\n        blockUpdate = false;\n        enableControls(isSimpleKeyframesActive());\n    }\n\n"
    << "    function enableControls(enabled) {\n"
    << "        for (var i = 0; i < sliders.length; i++)\n            sliders[i].enabled = enabled;\n    }\n\n"
    << "    function updateSimpleKeyframes() {\n        setControls();\n"
    << "        for (var i = 0; i < props.length; i++)\n"
    << "            updateFilter(props[i], fromSlider(i, sliders[i].value), keyframeButtons[i], null);\n    }\n\n"
    << "    keyframableParameters: props\n    startValues: defaults\n    middleValues: defaults\n"
    << "    endValues: defaults\n    width: 350\n    height: " << 50 + 30 * params.size() << "\n"
    << "    Component.onCompleted: {\n        if (filter.isNew) {\n"
    << "            // The stock presets: a strength each, the other parameters at their defaults.\n"
    << "            var presets = [";
  for (std::size_t i = 0; i < std::size(kPresets); ++i)
    q << (i ? ", " : "") << "[qsTr(" << qml_string(kPresets[i].name) << "), " << num(kPresets[i].strength) << "]";
  q << "];\n"
    << "            for (var p = 0; p < presets.length; p++) {\n"
    << "                for (var j = 0; j < props.length; j++)\n"
    << "                    filter.set(props[j], j === 0 ? presets[p][1] : defaults[j]);\n"
    << "                filter.savePreset(preset.parameters, presets[p][0]);\n            }\n"
    << "            for (var i = 0; i < props.length; i++)\n                filter.set(props[i], defaults[i]);\n"
    << "            filter.savePreset(preset.parameters);\n        }\n        setControls();\n    }\n\n"
    << "    GridLayout {\n        anchors.fill: parent\n        anchors.margins: 8\n        columns: 4\n\n"
    << "        Label {\n            text: qsTr('Preset')\n            Layout.alignment: Qt.AlignRight\n        }\n\n"
    << "        Shotcut.Preset {\n            id: preset\n\n            parameters: props\n"
    << "            Layout.columnSpan: 3\n"
    << "            onBeforePresetLoaded: {\n                resetSimpleKeyframes();\n            }\n"
    << "            onPresetSelected: {\n                setControls();\n                initializeSimpleKeyframes();\n"
    << "            }\n        }\n";
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Shown& p = params[i];
    const double step = p.decimals == 0 ? 1.0 : (p.high - p.low) / 1000.0;
    q << "\n        Label {\n            text: qsTr(" << qml_string(p.label) << ")\n"
      << "            Layout.alignment: Qt.AlignRight\n"
      << "            ToolTip.text: qsTr(" << qml_string(p.comment) << ")\n"
      << "            ToolTip.visible: hover" << i << ".hovered\n\n"
      << "            HoverHandler {\n                id: hover" << i << "\n            }\n        }\n\n"
      << "        Shotcut.SliderSpinner {\n            id: slider" << i << "\n\n"
      << "            minimumValue: " << num(p.low) << "\n            maximumValue: " << num(p.high) << "\n"
      << "            stepSize: " << num(step) << "\n            decimals: " << p.decimals << "\n"
      << "            suffix: " << qml_string(p.suffix.empty() ? "" : " " + p.suffix) << "\n"
      << "            onValueChanged: updateFilter(props[" << i << "], fromSlider(" << i << ", value), keyframes" << i
      << ", getPosition())\n        }\n\n"
      << "        Shotcut.UndoButton {\n            onClicked: slider" << i << ".value = toSlider(" << i
      << ", defaults[" << i << "])\n        }\n\n"
      << "        Shotcut.KeyframesButton {\n            id: keyframes" << i << "\n\n"
      << "            onToggled: {\n                enableControls(true);\n"
      << "                toggleKeyframes(checked, props[" << i << "], fromSlider(" << i << ", slider" << i
      << ".value));\n            }\n        }\n";
  }
  q << "\n        Item {\n            Layout.fillHeight: true\n        }\n    }\n\n"
    << "    Connections {\n        function onChanged() {\n            setControls();\n        }\n\n"
    << "        function onInChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
    << "        function onOutChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
    << "        function onAnimateInChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
    << "        function onAnimateOutChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
    << "        function onPropertyChanged(name) {\n            setControls();\n        }\n\n"
    << "        target: filter\n    }\n\n"
    << "    Connections {\n        function onPositionChanged() {\n            setControls();\n        }\n\n"
    << "        target: producer\n    }\n}\n";
  return q.str();
}

// docs/frei0r.md's table: every parameter of every plug-in with its map and default.
std::string readme_table() {
  std::ostringstream t;
  t << "| plug-in | effect | parameter | 0..1 maps onto | default |\n|---|---|---|---|---|\n";
  for (const EffectDescriptor* e : bandfx::catalogue()) {
    std::string effect = std::string("\"") + e->name + "\"";
    if (!f0r::offered_in_editors(*e)) effect += " (passes frames through; editors do not list it)";
    t << "| `" << f0r::plugin_name(*e) << "` | " << effect << " | `strength` | 0..10000, the library's strength | 0.5 |\n";
    for (int i = 1; i < f0r::param_count(*e); ++i) {
      const EffectField& f = *f0r::param_field(*e, i);
      t << "| | | `" << f.name << "` | " << f0r::with_unit(f, num(f.min) + ".." + num(f.max))
        << (f.type == bandfx::FieldType::kInt32 ? ", whole numbers" : "") << " | "
        << num(f0r::default_position(*e, f)) << " (" << f0r::with_unit(f, num(f0r::default_value(*e, f))) << ")"
        << (f.follows_strength ? ", follows the strength" : "") << " |\n";
    }
  }
  return t.str();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc == 2 && std::strcmp(argv[1], "readme") == 0) {
    std::fputs(readme_table().c_str(), stdout);
    return 0;
  }
  if (argc != 3 || (std::strcmp(argv[1], "kdenlive") != 0 && std::strcmp(argv[1], "shotcut") != 0)) {
    std::fprintf(stderr, "usage: %s kdenlive DIR | shotcut DIR | readme\n", argv[0]);
    return 2;
  }
  const bool kdenlive = std::strcmp(argv[1], "kdenlive") == 0;
  const fs::path dir = argv[2];
  std::error_code error;
  fs::create_directories(dir, error);
  bool ok = true;
  for (const EffectDescriptor* e : bandfx::catalogue()) {
    const std::string plugin = f0r::plugin_name(*e);
    if (plugin.empty()) {
      std::fprintf(stderr, "frei0r/plugins.h names no plug-in for \"%s\"\n", e->name);
      ok = false;
      continue;
    }
    if (!f0r::offered_in_editors(*e)) {
      // Kdenlive offers every frei0r plug-in MLT finds, described or not; a
      // description of type "hidden" keeps it out of the lists.
      if (kdenlive) ok = write_file(dir / ("frei0r_" + plugin + ".xml"), kdenlive_hidden_xml(*e)) && ok;
      continue;
    }
    if (kdenlive) {
      ok = write_file(dir / ("frei0r_" + plugin + ".xml"), kdenlive_xml(*e)) && ok;
    } else {
      fs::create_directories(dir / plugin, error);
      const std::vector<Shown> params = shown_params(*e);
      ok = write_file(dir / plugin / "meta.qml", shotcut_meta(*e, params)) && ok;
      ok = write_file(dir / plugin / "ui.qml", shotcut_ui(params)) && ok;
    }
  }
  return ok ? 0 : 1;
}
