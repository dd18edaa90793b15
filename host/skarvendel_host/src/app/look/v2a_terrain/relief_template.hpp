#pragma once
// The relief stone template: a raised stone one unit across standing on y = 0, in two levels of detail
// (46 and 22 triangles), compiled into the program as a JSON text and read once.
//   read_relief_template(text)   -> the record or the reader's error (only "lods", "positions", "triangles")
//   relief_templates(slot)       -> the built-in template, read into the slot on first use
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

struct ReliefTemplateLod {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  friend bool operator==(const ReliefTemplateLod&, const ReliefTemplateLod&) = default;
};

struct ReliefTemplate {
  std::vector<ReliefTemplateLod> lods;  // the finer level first
  friend bool operator==(const ReliefTemplate&, const ReliefTemplate&) = default;
};

// The built-in template's JSON text.
std::string_view builtin_relief_template_text();

std::expected<ReliefTemplate, manifest::ReadError> read_relief_template(std::string_view text);

// The built-in template, parsed into `slot` when it is still empty; a failed read of the fixed text is a
// defect of the program and stops it.
const ReliefTemplate& relief_templates(std::shared_ptr<const ReliefTemplate>& slot);

}  // namespace skarvendel_host::app::v2a_env::terrain

namespace skarvendel_host::app::manifest {

template <>
struct RecordInfo<v2a_env::terrain::ReliefTemplateLod> {
  using R = v2a_env::terrain::ReliefTemplateLod;
  static constexpr std::string_view name = "ReliefTemplateLod";
  static constexpr auto fields = std::tuple{field("positions", &R::positions, Presence::Required),
                                            field("triangles", &R::triangles, Presence::Required)};
};

template <>
struct RecordInfo<v2a_env::terrain::ReliefTemplate> {
  using R = v2a_env::terrain::ReliefTemplate;
  static constexpr std::string_view name = "ReliefTemplate";
  static constexpr auto fields = std::tuple{field("lods", &R::lods, Presence::Required)};
};

}  // namespace skarvendel_host::app::manifest
