#pragma once
// The brightness calibration's file display.json in the per-user settings folder, read into
// `Preferences`. Every field may be missing and then keeps its default; unknown keys are skipped. The
// value is read as written: which brightness applies is the calibration module's decision.
#include <cstdint>
#include <expected>
#include <string_view>
#include <tuple>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::brightness {

struct Preferences {
  std::uint32_t version = 0;
  float brightness = 0.0f;
  bool configured = false;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// Reads the whole file's text; a failed read counts as an uncalibrated display for the caller.
std::expected<Preferences, manifest::ReadError> read_preferences(std::string_view text);

}  // namespace skarvendel_host::app::brightness

namespace skarvendel_host::app::manifest {

template <>
struct RecordInfo<brightness::Preferences> {
  using R = brightness::Preferences;
  static constexpr std::string_view name = "Preferences";
  static constexpr auto fields = std::tuple{field("version", &R::version), field("brightness", &R::brightness),
                                            field("configured", &R::configured)};
};

}  // namespace skarvendel_host::app::manifest
