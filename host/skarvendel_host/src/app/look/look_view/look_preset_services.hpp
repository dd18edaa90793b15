#pragma once
// What the look systems take from the look presets and summary: a scene's grade as the grade pass's
// settings, and the one-line status of the settings that every change of the look logs.
#include <string>

#include "app/frame/look/look_presets.hpp"
#include "app/frame/look/look_settings.hpp"
#include "nerith_look/grade.hpp"

namespace skarvendel_host::app::look_view {

inline nerith_look::LookGradeSettings grade_settings_from_look(const look::GradeLook& grade) {
  return look::look_grade_from_settings(grade);
}

inline std::string look_status_line(const look::LookSettings& settings) { return look::look_summary(settings); }

}  // namespace skarvendel_host::app::look_view
