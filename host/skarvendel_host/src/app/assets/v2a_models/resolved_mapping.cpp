/*
 * Reads and writes the entries of the resolved mapping, where one JSON object holds both the
 * entry's fields and those of its own model. Reading takes two passes: the first fills the entry
 * and notes where the own model's values lie, the second goes back to those places. Writing puts
 * both field lists into one object again.
 */
#include "app/assets/v2a_models/resolved_mapping.hpp"

namespace skarvendel_host::app::v2a_models {

std::expected<ResolvedFile, manifest::ReadError> read_resolved_file(std::string_view text) {
  return manifest::read_json<ResolvedFile>(text);
}

}  // namespace skarvendel_host::app::v2a_models

namespace skarvendel_host::app::manifest {

namespace {

using v2a_models::ResolvedEntry;

constexpr auto kEntryFields = std::tuple{field("kind", &ResolvedEntry::kind, Presence::Required),
                                         field("type_id", &ResolvedEntry::type_id),
                                         field("unique", &ResolvedEntry::unique),
                                         field("scale", &ResolvedEntry::scale),
                                         field("textures", &ResolvedEntry::textures),
                                         field("options", &ResolvedEntry::options)};
constexpr auto& kOwnModelFields = RecordInfo<v2a_models::ResolvedModel>::fields;
constexpr std::size_t kOwnModelCount = std::tuple_size_v<std::remove_cvref_t<decltype(kOwnModelFields)>>;

bool is_own_model_member(std::string_view name) {
  return std::apply([&](const auto&... f) { return ((f.name == name) || ...); }, kOwnModelFields);
}

}  // namespace

void CustomCodec<ResolvedEntry>::read(JsonReader& r, ResolvedEntry& out) {
  if (r.peek() != NextValue::Object) r.type_error(expectation());
  r.begin_object("");
  const int inner_depth = r.depth();
  // One flag for each field in `kEntryFields`; the size must follow that list when a field is
  // added.
  std::array<bool, 6> seen{};
  // Members of the own model wait until the entry's own fields are complete.
  struct PutAside {
    std::string name;
    std::size_t offset;
  };
  std::vector<PutAside> aside;
  for (bool first = true; auto key = r.next_member(first);) {
    if (detail::read_named_field(r, out, kEntryFields, *key, seen)) continue;
    // The offset must be taken before `skip_value` moves past the value. In {"glb": "a.glb",
    // "kind": 1} the position of "a.glb" is noted, `kind` is read, and `glb` follows after the
    // loop.
    if (is_own_model_member(*key)) aside.push_back({std::string(*key), r.offset()});
    r.skip_value();
  }
  detail::check_required_fields(r, kEntryFields, seen);
  std::array<bool, kOwnModelCount> own_seen{};
  for (const PutAside& member : aside) {
    // A second reader starts on the same text at the noted value, with the depth it had inside the
    // entry's object, and leaves `r` where it stands.
    JsonReader value(r.text(), member.offset, inner_depth);
    detail::read_named_field(value, out.own, kOwnModelFields, member.name, own_seen);
  }
}

void CustomCodec<ResolvedEntry>::write(JsonWriter& w, const ResolvedEntry& v) {
  w.begin_object();
  detail::write_fields(w, v, kEntryFields);
  detail::write_fields(w, v.own, kOwnModelFields);
  w.end_object();
}

}  // namespace skarvendel_host::app::manifest
