#pragma once
// The two built-in looks, the one parser of preset names, the spellings of the look enumerations, and the
// values derived from a look for other modules: the status line, the grade settings of a scene and the
// ambient fill folded into an environment gradient.
//   auto look = look_settings_default();                // v2a
//   log->info("{}", look_summary(look));             // "look V2a: tonemap Neutral  exp +0.0 ..."
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/frame/look/look_settings.hpp"
#include "nerith_look/grade.hpp"

namespace skarvendel_host::app::look {

// Fresh records of the v2a and legacy presets, `rt_active` false.
LookSettings look_settings_default();
LookSettings look_settings_legacy();
LookSettings look_settings_for(LookPreset preset);

// "v2", "v2a", "ascendant" give v2a; "legacy", "off", "old" legacy, ASCII letters without regard to
// case, nothing trimmed; any other text (the empty one included) none.
std::optional<LookPreset> parse_look_preset(std::string_view text);

// The file spellings ("neutral", "smaa", "v2a") in ordinal order, and the names the status line uses
// ("Neutral", "Smaa", "V2a").
std::span<const std::string_view> tonemap_spellings();
std::span<const std::string_view> antialiasing_spellings();
std::span<const std::string_view> preset_spellings();
std::string_view spelling(Tonemap v);
std::string_view spelling(AntiAliasing v);
std::string_view spelling(LookPreset v);
std::string_view display_name(Tonemap v);
std::string_view display_name(AntiAliasing v);
std::string_view display_name(LookPreset v);

// "look V2a: tonemap Neutral  exp +0.0  AA Smaa  sharpen 0.55  bloom 0.09  SSAO off  fog on  grade on",
// with "  (RT)" appended while ray-traced lighting is active.
std::string look_summary(const LookSettings& settings);

// A scene's grade section as the grade pass's settings: a curve of other than 16 knots gives the identity
// curve for that channel; the focus keeps its default; nothing is clamped.
nerith_look::LookGradeSettings look_grade_from_settings(const GradeLook& grade);

// Three linear RGBA colours of an environment gradient.
using GradientColors = std::array<Rgba, 3>;
// The scene's ambient fill added to an environment gradient: the linear ambient colour times
// intensity x clamp(ambient_env_fill, 0, 1) x 0.85 / environment intensity added to each colour's rgb
// (alpha 1); the intensity is `override_value` x 1800 when `use_override`, else the scene's ambient. None
// when the environment intensity is 0.001 or less or the fill adds nothing.
std::optional<GradientColors> ambient_fill_gradient(const SceneLook& scene, const GradientColors& colors,
                                                    bool use_override, float override_value,
                                                    float environment_intensity, bool no_fill);

}  // namespace skarvendel_host::app::look
