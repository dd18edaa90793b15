/*
 * Turns import stamps and resume states into JSON text and back, and decides whether a recorded
 * import still matches the present source and outputs. Decoding first parses the text while
 * marking repeated member names, then opens each record through Fields, which hides whether it was
 * written as an object or an array, and then checks each value's type and range. Encoding uses
 * ordered JSON, so members come out in the order they are set. The two read functions turn any
 * failure into an empty optional, while the decoders and check_import_stamp return the reason.
 */
#include "jobs/import_records.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "file_read.hpp"
#include "files/utf8.hpp"
#include "jobs/records.hpp"

namespace launcher::jobs {
namespace {

using nlohmann::json;

// The parser keeps the last of two equal member names; the names an object repeated are kept under
// this key, which no parsed member can have since parsed names are valid UTF-8.
const std::string kRepeatedKey = "\xff";

// A repeated name is not an error at this stage, since records refuse it and maps accept it.
// {"a":1,"a":2} comes back as {"a":2} plus the list ["a"] under kRepeatedKey, and the caller
// decides.
Result<json> parse_marking_repeats(std::string_view text) {
  // Both vectors are stacks with one level for each object still open, so a name is compared only
  // with names of its own object, and the same name in a nested object is no repeat.
  std::vector<std::set<std::string>> seen;
  std::vector<std::vector<std::string>> repeated;
  json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        repeated.emplace_back();
        break;
      case json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second) repeated.back().push_back(parsed.get<std::string>());
        break;
      case json::parse_event_t::object_end:
        // At this event `parsed` is the finished object, so the marker can be added to it. It must
        // happen before the pop, which drops the list.
        if (!repeated.back().empty()) parsed[kRepeatedKey] = repeated.back();
        seen.pop_back();
        repeated.pop_back();
        break;
      default: break;
    }
    // Returning true keeps the value; false would make the parser drop it.
    return true;
  };
  try {
    // The parser expects the end of the input after the value, so trailing text other than white
    // space throws as well.
    return json::parse(text.begin(), text.end(), note);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

struct FieldSource {
  const json* object = nullptr;  // object form
  const json* array = nullptr;   // array form
};

// The record's fields by name, in either form; `names` in their order.
class Fields {
 public:
  static Result<Fields> open(const json& value, std::string_view record,
                             std::initializer_list<std::string_view> names) {
    Fields f;
    f.names_.assign(names.begin(), names.end());
    if (value.is_array()) {
      // The array form has no names to tell what is absent, so its length must match exactly. A
      // Checkpoint may be [7, null] but not [7], although the object {"recipe":7} is accepted.
      if (value.size() != names.size()) {
        return fail(
            fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), record, names.size()));
      }
      f.array_ = &value;
      return f;
    }
    if (!value.is_object()) return fail(fmt::format("invalid type, expected struct {}", record));
    // Only a repeat of one of the record's own fields fails. Repeated unknown names are skipped
    // like other unknown members.
    if (const auto it = value.find(kRepeatedKey); it != value.end()) {
      for (const auto& name : *it) {
        for (std::string_view field : names) {
          if (name.get<std::string>() == field) return fail(fmt::format("duplicate field `{}`", field));
        }
      }
    }
    f.object_ = &value;
    return f;
  }

  // The field's value; nullptr when an object lacks it.
  const json* get(std::string_view name) const {
    // In the array form the position in `names_` is the position of the value, so the order passed
    // to `open` is part of the file format.
    if (array_ != nullptr) {
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return &(*array_)[i];
      }
      return nullptr;
    }
    const auto it = object_->find(std::string(name));
    return it == object_->end() ? nullptr : &*it;
  }
  Result<const json*> require(std::string_view name) const {
    // A member that is present with the value null passes here; the type check that follows is
    // what refuses it.
    const json* v = get(name);
    if (v == nullptr) return fail(fmt::format("missing field `{}`", name));
    return v;
  }

 private:
  std::vector<std::string_view> names_;
  const json* object_ = nullptr;
  const json* array_ = nullptr;
};

Result<std::uint64_t> whole_number(const json& v, std::uint64_t max, std::string_view name) {
  // The parser stores non-negative integers as unsigned, so -1 and 5.0 both fail here. So does an
  // integer too large for 64 bits, which the parser turns into a floating-point number.
  if (!v.is_number_unsigned()) return fail(fmt::format("invalid type for `{}`, expected an unsigned integer", name));
  const std::uint64_t n = v.get<std::uint64_t>();
  if (n > max) return fail(fmt::format("invalid value {} for `{}`, out of range", n, name));
  return n;
}

Result<std::string> text_value(const json& v, std::string_view name) {
  if (!v.is_string()) return fail(fmt::format("invalid type for `{}`, expected a string", name));
  return v.get<std::string>();
}

// Accepts an object only; the array form is for records, not for maps.
Result<OutputInventory> inventory(const json& v, std::string_view name) {
  if (!v.is_object()) return fail(fmt::format("invalid type for `{}`, expected a map", name));
  OutputInventory out;
  for (const auto& [key, value] : v.items()) {
    // The marker is not an entry of the map. Skipping it leaves the last value of a repeated name
    // in force.
    if (key == kRepeatedKey) continue;
    auto n = whole_number(value, std::numeric_limits<std::uint64_t>::max(), key);
    if (!n) return std::unexpected(n.error());
    out[key] = *n;
  }
  return out;
}

// Unwraps a Result or returns its error from the enclosing function. It expands to several
// statements, so it needs a braced block, and `var` refers into the local `var_result`, which must
// stay in scope while `var` is used.
#define SK_TRY(var, expr)                                          \
  auto var##_result = (expr);                                      \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto&& var = *var##_result

Result<SourceFingerprint> fingerprint(const json& v) {
  SK_TRY(f, Fields::open(v, "SourceFingerprint", {"game_dir", "build", "build_info", "converter"}));
  SK_TRY(game_dir, f.require("game_dir"));
  SK_TRY(build, f.require("build"));
  SK_TRY(build_info, f.require("build_info"));
  SK_TRY(converter, f.require("converter"));
  SK_TRY(dir_text, text_value(*game_dir, "game_dir"));
  SK_TRY(build_text, text_value(*build, "build"));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  SK_TRY(info, whole_number(*build_info, kMax, "build_info"));
  SK_TRY(conv, whole_number(*converter, kMax, "converter"));
  return SourceFingerprint{std::filesystem::path(dir_text), build_text, info, conv};
}

Result<Checkpoint> checkpoint(const json& v) {
  SK_TRY(f, Fields::open(v, "Checkpoint", {"recipe", "outputs"}));
  SK_TRY(recipe, f.require("recipe"));
  SK_TRY(n, whole_number(*recipe, std::numeric_limits<std::uint64_t>::max(), "recipe"));
  // A missing or null `outputs` both leave the optional empty. An empty map is different: it gives
  // an inventory with no entries.
  Checkpoint c{n, std::nullopt};
  if (const json* outputs = f.get("outputs"); outputs != nullptr && !outputs->is_null()) {
    SK_TRY(inv, inventory(*outputs, "outputs"));
    c.outputs = std::move(inv);
  }
  return c;
}

}  // namespace

Result<ImportStamp> decode_import_stamp(std::string_view text) {
  SK_TRY(doc, parse_marking_repeats(text));
  SK_TRY(f, Fields::open(doc, "ImportStamp", {"version", "launcher", "source", "outputs"}));
  // All fields are looked up before a value is checked, so a missing field is reported ahead of a
  // wrong type in another one.
  SK_TRY(version, f.require("version"));
  SK_TRY(launcher, f.require("launcher"));
  SK_TRY(source, f.require("source"));
  SK_TRY(outputs, f.require("outputs"));
  // The bound makes the cast to 32 bits below lossless. Whether the version is a supported one is
  // not decided here but by the callers that use the record.
  SK_TRY(v, whole_number(*version, std::numeric_limits<std::uint32_t>::max(), "version"));
  SK_TRY(l, text_value(*launcher, "launcher"));
  SK_TRY(s, fingerprint(*source));
  SK_TRY(o, inventory(*outputs, "outputs"));
  return ImportStamp{static_cast<std::uint32_t>(v), l, s, o};
}

Result<ResumeState> decode_resume_state(std::string_view text) {
  SK_TRY(doc, parse_marking_repeats(text));
  SK_TRY(f, Fields::open(doc, "State", {"version", "source", "phases"}));
  SK_TRY(version, f.require("version"));
  SK_TRY(source, f.require("source"));
  SK_TRY(phases, f.require("phases"));
  SK_TRY(v, whole_number(*version, std::numeric_limits<std::uint32_t>::max(), "version"));
  SK_TRY(s, fingerprint(*source));
  if (!phases->is_object()) return fail("invalid type for `phases`, expected a map");
  ResumeState state{static_cast<std::uint32_t>(v), s, {}};
  for (const auto& [name, value] : phases->items()) {
    // The marker's value is a list of names, not a checkpoint. Decoding ["ui"] would fail with an
    // invalid length of 1, and a repeated phase name would then spoil the whole state.
    if (name == kRepeatedKey) continue;
    SK_TRY(c, checkpoint(value));
    state.phases[name] = c;
  }
  return state;
}

#undef SK_TRY

namespace {

Result<nlohmann::ordered_json> fingerprint_json(const SourceFingerprint& f) {
  const std::string dir = f.game_dir.string();
  // The JSON library throws when it writes a string that is not valid UTF-8, so the path is tested
  // first and reported as an ordinary error.
  if (!files::is_valid_utf8(dir)) return fail("path contains invalid UTF-8 characters");
  nlohmann::ordered_json out;
  out["game_dir"] = dir;
  out["build"] = f.build;
  out["build_info"] = f.build_info;
  out["converter"] = f.converter;
  return out;
}

nlohmann::ordered_json inventory_json(const OutputInventory& inventory) {
  // Starts as an explicit object, so that an empty inventory is written as {} and not as null,
  // which `inventory` would refuse.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [path, value] : inventory) out[path] = value;
  return out;
}

// Shared by import_stamp_text and write_import_stamp, so both give the same members in the same
// order.
Result<nlohmann::ordered_json> stamp_json(const ImportStamp& stamp) {
  auto source = fingerprint_json(stamp.source);
  if (!source) return std::unexpected(source.error());
  nlohmann::ordered_json out;
  out["version"] = stamp.version;
  out["launcher"] = stamp.launcher;
  out["source"] = std::move(*source);
  out["outputs"] = inventory_json(stamp.outputs);
  return out;
}

}  // namespace

Result<std::string> import_stamp_text(const ImportStamp& stamp) {
  auto doc = stamp_json(stamp);
  if (!doc) return std::unexpected(doc.error());
  return doc->dump(2);
}

Result<std::string> resume_state_text(const ResumeState& state) {
  auto source = fingerprint_json(state.source);
  if (!source) return std::unexpected(source.error());
  nlohmann::ordered_json out;
  out["version"] = state.version;
  out["source"] = std::move(*source);
  nlohmann::ordered_json phases = nlohmann::ordered_json::object();
  for (const auto& [name, checkpoint] : state.phases) {
    nlohmann::ordered_json c;
    c["recipe"] = checkpoint.recipe;
    // Null stands for a phase without recorded outputs and is read back as an empty optional,
    // which keeps it apart from a phase that recorded an empty map.
    c["outputs"] = checkpoint.outputs ? inventory_json(*checkpoint.outputs) : nlohmann::ordered_json(nullptr);
    phases[name] = std::move(c);
  }
  out["phases"] = std::move(phases);
  return out.dump();
}

Result<void> write_import_stamp(const std::filesystem::path& path, const ImportStamp& stamp) {
  auto doc = stamp_json(stamp);
  if (!doc) return std::unexpected(doc.error());
  return write_json_atomic(path, *doc);
}

// The tests run in a fixed order and the first that fails gives the reason, so a changed source is
// reported before any difference in the files.
Result<void> check_import_stamp(const std::optional<ImportStamp>& recorded, const SourceFingerprint& current,
                                const Result<OutputInventory>& outputs) {
  if (!recorded) return fail("no previous import recorded");
  if (recorded->version != kImportRecordVersion) return fail("import record is from another launcher format");
  // Compares the paths by spelling after normalizing, without asking the file system: /games/./v2a
  // equals /games/v2a, but a link to that folder does not.
  if (recorded->source.game_dir.lexically_normal() != current.game_dir.lexically_normal()) {
    return fail("a different V2A installation was selected");
  }
  // The number decides; the build text only fills the message.
  if (recorded->source.build_info != current.build_info) {
    return fail(fmt::format("V2A build changed ({} -> {})", recorded->source.build, current.build));
  }
  if (recorded->source.converter != current.converter) return fail("the importer changed");
  // Without this test an empty record would match an empty output folder and count as a valid
  // import.
  if (recorded->outputs.empty()) return fail("previous import recorded no files");
  if (!outputs) return fail(fmt::format("outputs unreadable: {}", outputs.error().text));
  // The first loop finds missing and resized files, the second finds additional ones. With a:1
  // recorded and a:1, b:2 present, the first passes and the second names b.
  for (const auto& [path, size] : recorded->outputs) {
    const auto found = outputs->find(path);
    if (found == outputs->end()) return fail(fmt::format("{} is missing", path));
    if (found->second != size) return fail(fmt::format("{} changed size", path));
  }
  for (const auto& [path, size] : *outputs) {
    if (!recorded->outputs.contains(path)) return fail(fmt::format("{} was not part of the recorded import", path));
  }
  return {};
}

std::optional<ImportStamp> read_import_stamp(const std::filesystem::path& path) {
  // The cap bounds how much of a damaged or foreign file is read into memory before decoding.
  auto bytes = read_capped_file(path, kImportRecordCap);
  if (!bytes) return std::nullopt;
  auto stamp = decode_import_stamp(*bytes);
  if (!stamp) return std::nullopt;
  return std::move(*stamp);
}

std::optional<ResumeState> read_resume_state(const std::filesystem::path& path) {
  auto bytes = read_capped_file(path, kImportRecordCap);
  if (!bytes) return std::nullopt;
  auto state = decode_resume_state(*bytes);
  if (!state) return std::nullopt;
  return std::move(*state);
}

}  // namespace launcher::jobs
