#pragma once
// What the look's grade conversion takes from the look library's grade: the grade pass's default
// settings, identity tone curves among them.
#include "nerith_look/grade.hpp"

namespace skarvendel_host::app::look {

inline nerith_look::LookGradeSettings look_grade_default() { return nerith_look::LookGradeSettings{}; }

}  // namespace skarvendel_host::app::look
