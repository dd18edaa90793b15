#pragma once
// The resolved model mapping mapping.resolved.json of the conversion cache: `ResolvedFile`, a list of
// `ResolvedEntry` (one per mapped classic entity), each with its own `ResolvedModel` and alternative
// model options.
//   read_resolved_file(text) -> ResolvedFile or the reader's error
// An entry is an object only: its fields kind, type_id, unique, scale, textures and options are read as
// they come; the members glb, clips, static, label, model and gear of the same object form the entry's
// own model and are read after the whole object (so a missing `kind` is reported before them); other
// members are dropped. Written back, the own model's members follow the entry's fields in one object.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::v2a_models {

struct ResolvedModel {
  std::optional<std::string> glb;
  std::map<std::string, std::optional<std::string>> clips;  // clip name -> clip, or none
  bool is_static = false;                                   // "static"
  std::optional<std::string> label;
  std::string model;
  bool gear = true;
  friend bool operator==(const ResolvedModel&, const ResolvedModel&) = default;
};

struct ResolvedEntry {
  std::uint8_t kind = 0;
  std::uint32_t type_id = 0;
  std::optional<std::uint32_t> unique;
  std::optional<float> scale;
  std::map<std::string, std::string> textures;
  std::vector<ResolvedModel> options;
  ResolvedModel own;  // the entry's own model
  friend bool operator==(const ResolvedEntry&, const ResolvedEntry&) = default;
};

struct ResolvedFile {
  std::vector<ResolvedEntry> entries;
  friend bool operator==(const ResolvedFile&, const ResolvedFile&) = default;
};

std::expected<ResolvedFile, manifest::ReadError> read_resolved_file(std::string_view text);

}  // namespace skarvendel_host::app::v2a_models

namespace skarvendel_host::app::manifest {

template <>
struct RecordInfo<v2a_models::ResolvedModel> {
  using R = v2a_models::ResolvedModel;
  static constexpr std::string_view name = "ResolvedModel";
  static constexpr auto fields =
      std::tuple{field("glb", &R::glb),     field("clips", &R::clips), field("static", &R::is_static),
                 field("label", &R::label), field("model", &R::model), field("gear", &R::gear)};
};

template <>
struct CustomCodec<v2a_models::ResolvedEntry> {
  static std::string_view expectation() { return "struct ResolvedEntry"; }
  static void read(JsonReader& r, v2a_models::ResolvedEntry& out);
  static void write(JsonWriter& w, const v2a_models::ResolvedEntry& v);
};

template <>
struct RecordInfo<v2a_models::ResolvedFile> {
  using R = v2a_models::ResolvedFile;
  static constexpr std::string_view name = "ResolvedFile";
  static constexpr auto fields = std::tuple{field("entries", &R::entries)};
};

}  // namespace skarvendel_host::app::manifest
