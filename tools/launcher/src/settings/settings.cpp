/*
 * Reads the launcher settings from JSON and writes them back. parse_settings_json runs the
 * library's event parser over CountingIterator, which shares a byte count with SettingsReader; the
 * reader collects one top-level value at a time and assign checks and stores it. Fields the
 * document does not name keep their defaults, and the first problem ends the reading with an
 * error. Reading checks types but not ranges: normalize_settings is a separate step for the
 * caller. Both writers build their object in settings_object and fail on text that is not valid
 * UTF-8.
 */
#include "settings/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <limits>
#include <vector>

#include "files/utf8.hpp"
#include "settings/legacy_options.hpp"

namespace launcher::settings {
namespace {

using nlohmann::json;

// The outer object or array counts as level 1. The limit also holds inside values of unknown keys.
constexpr std::size_t kMaxDepth = 128;

// The order matters: a field's number is its index in kKeys, its bit in seen_ and its position in
// the array form of the settings. Moving an entry changes what stored arrays mean, and kKeys has
// to change in step.
enum class Field : std::uint8_t {
  version,
  game,
  runtime,
  data_dir,
  hd_dir,
  v2a_dir,
  v2a_install,
  importer,
  use_hd,
  use_v2a,
  use_models,
  use_environment,
  resolution,
  auto_resolution,
  render_mode,
  rt,
  rt_quality,
  sound_pack,
  sound_dir,
  legacy_options,
  companions,
  companion_voice,
  companion_ai,
  voice_microphone,
  reimport_generation,
};

// clang-format off
constexpr std::array<std::string_view, kSettingsFieldCount> kKeys{
    "version",     "game",           "runtime",         "data_dir",       "hd_dir",
    "v2a_dir",     "v2a_install",    "importer",        "use_hd",         "use_v2a",
    "use_models",  "use_environment", "resolution",     "auto_resolution", "render_mode",
    "rt",          "rt_quality",     "sound_pack",      "sound_dir",      "legacy_options",
    "companions",  "companion_voice", "companion_ai",   "voice_microphone", "reimport_generation",
};
// clang-format on

constexpr std::array<std::string_view, 2> kRuntimeNames{"Nerith", "Classic"};
// Read as Nerith, never written.
constexpr std::string_view kRuntimeSynonym = "Host";
// A name's position is the enumerator's value: assign casts the index to the enum and
// sound_pack_to_json indexes with it. Reordering either side alone would swap meanings without an
// error. The runtime and companion AI names work the same way.
constexpr std::array<std::string_view, 4> kSoundPackNames{"original", "v2", "v2a_classic", "v2a_remastered"};
constexpr std::array<std::string_view, 2> kCompanionAiNames{"built_in", "quillimar"};

std::optional<Field> field_of(std::string_view key) {
  const auto it = std::find(kKeys.begin(), kKeys.end(), key);
  if (it == kKeys.end()) return std::nullopt;
  return static_cast<Field>(it - kKeys.begin());
}

// A pointer into the document that tells the reader how far the parser has read, so that the
// reader's own errors can say where they are.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  // With a null read pointer the iterator counts nothing, which is enough for the end position.
  CountingIterator(const char* at, const char* base, std::size_t* read) : at_(at), base_(base), read_(read) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // Copies share one counter, so it holds the position of the copy that was advanced last.
    if (read_ != nullptr) *read_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Compares positions only, so the counting start iterator can meet the end iterator that has no
  // counter.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* read_ = nullptr;
};

// The reader's error texts drop the library's bracketed exception tag.
std::string library_error_text(std::string_view what) {
  if (what.starts_with('[')) {
    if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Builds the record from the parser's events. A top-level value is assembled into a small generic
// value and checked against its field when it is complete; values of unknown keys are only counted
// through, since the parser has already checked that they are well-formed.
class SettingsReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Keeps a view and a pointer, so both the bytes and the counter must outlive the reader.
  SettingsReader(std::string_view bytes, const std::size_t* read) : bytes_(bytes), read_(read) {}

  // Each event returns true to go on; false makes the parser stop.
  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool value) { return scalar(json(value)); }
  bool number_integer(number_integer_t value) { return scalar(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return scalar(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return scalar(json(value)); }
  bool string(string_t& value) { return scalar(json(std::move(value))); }
  bool binary(binary_t&) { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    // Depth 1 means a key of the settings object itself. A known key may come once, while unknown
    // keys may repeat.
    if (depth_ == 1) {
      const auto field = field_of(name);
      if (field && seen_.test(static_cast<std::size_t>(*field))) {
        return refuse(fmt::format("duplicate field \"{}\"", name));
      }
      field_ = field;
      if (field) seen_.set(static_cast<std::size_t>(*field));
      return true;
    }
    // Inside the value of an unknown key nothing is built, so building_ is empty and must not be
    // touched.
    if (!field_) return true;
    json& object = *building_.back();
    // A repeated nested key is only noted here; enumeration is what refuses it.
    if (object.contains(name)) duplicate_inside_ = true;
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Keeps an error the reader has already recorded.
    if (error_.empty()) error_ = library_error_text(e.what());
    return false;
  }

  Settings& result() { return settings_; }
  const std::string& error() const { return error_; }

 private:
  bool open(json container) {
    // The outermost container is not built; it only settles whether keys or positions name the
    // fields.
    if (depth_ == 0) {
      top_is_object_ = container.is_object();
      depth_ = 1;
      return true;
    }
    if (++depth_ > kMaxDepth) return refuse(fmt::format("nesting deeper than {} levels", kMaxDepth));
    // Depth 2 has just been reached, so this container is itself a top-level value. Deeper
    // containers belong to a value already begun.
    if (depth_ == 2 && !begin_value()) return false;
    if (!field_) return true;
    // place hands back the container's final location, so that later events can fill it where it
    // stands.
    json* placed = place(std::move(container));
    building_.push_back(placed);
    return true;
  }

  bool close() {
    --depth_;
    // The outer container ends here. In the array form field_ is still set at this point, so this
    // test must come before the pop of building_, which is then empty.
    if (depth_ == 0) return true;
    if (!field_) return true;
    building_.pop_back();
    // An empty stack means that the outermost container of this value has closed and the value is
    // complete.
    return building_.empty() ? finish_value() : true;
  }

  bool scalar(json value) {
    if (depth_ == 0) return refuse("the settings must be a JSON object or array");
    // A scalar at depth 1 is a whole top-level value. Deeper ones are elements or members of the
    // container being built.
    if (depth_ == 1 && !begin_value()) return false;
    if (!field_) return true;
    place(std::move(value));
    return building_.empty() ? finish_value() : true;
  }

  // At the start of a top-level value: in the array form the element's position names its field.
  bool begin_value() {
    if (!top_is_object_) {
      // Checked before the cast, so that no Field is made from a position past the last one. A
      // shorter array is accepted and leaves the remaining fields at their defaults.
      if (element_ >= kSettingsFieldCount) {
        return refuse(fmt::format("the settings array has more than {} elements", kSettingsFieldCount));
      }
      field_ = static_cast<Field>(element_++);
    }
    // Clears what the previous value left behind, above all the duplicate mark, which would
    // otherwise make a valid enumeration fail.
    value_ = json();
    duplicate_inside_ = false;
    return true;
  }

  // Puts a value where the document has it: as the root, at the end of the open array, or under
  // the key read last. The result points to the stored value.
  json* place(json value) {
    if (building_.empty()) {
      value_ = std::move(value);
      return &value_;
    }
    json& container = *building_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    // Creates the member or, for a repeated key, overwrites the earlier value, so the last one
    // stays.
    json& slot = container[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool finish_value() {
    const Field field = *field_;
    // The field was copied first because this clears it. In the object form the next key sets it
    // again; in the array form begin_value does.
    if (top_is_object_) field_.reset();
    return assign(field, value_);
  }

  bool assign(Field field, const json& v);

  // Records the first problem with its position and always returns false, so an event can return
  // its result directly to stop the parser.
  bool refuse(std::string problem) {
    if (error_.empty()) error_ = fmt::format("{} at {}", problem, position());
    return false;
  }
  bool wrong(Field field, std::string_view expected) {
    return refuse(
        fmt::format("invalid value for \"{}\": expected {}", kKeys[static_cast<std::size_t>(field)], expected));
  }

  std::string position() const {
    // This is how far the parser has read, which can lie just past the value at fault: a number
    // ends only once the character after it has been read.
    const std::size_t at = std::min(*read_, bytes_.size());
    const std::string_view before = bytes_.substr(0, at);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t last_nl = before.rfind('\n');
    const std::size_t column = last_nl == std::string_view::npos ? at : at - last_nl - 1;
    return fmt::format("line {}, column {}", line, column);
  }

  // Accepts a name as a string or as an object with that single key and a null value: "v2" and
  // {"v2": null} give the same index. None for anything else.
  template <std::size_t N>
  std::optional<std::size_t> enumeration(const json& v, const std::array<std::string_view, N>& names,
                                         std::string_view synonym = {}) const {
    std::string text;
    if (v.is_object()) {
      // The single key is the value's name.
      if (v.size() != 1 || duplicate_inside_ || !v.begin().value().is_null()) return std::nullopt;
      text = v.begin().key();
    } else if (v.is_string()) {
      text = v.get<std::string>();
    } else {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (text == names[i]) return i;
    }
    // The synonym stands for the first name, so it comes back as index 0 and is written out under
    // that name.
    if (!synonym.empty() && text == synonym) return 0;
    return std::nullopt;
  }

  std::string_view bytes_;
  const std::size_t* read_;
  // Starting from the defaults is what makes every field optional in the document.
  Settings settings_ = default_settings();
  std::bitset<kSettingsFieldCount> seen_;
  bool top_is_object_ = true;
  // Open containers, the outer one included: 0 before it, 1 between top-level values.
  std::size_t depth_ = 0;
  // The position of the next element in the array form; unused in the object form.
  std::size_t element_ = 0;
  std::optional<Field> field_;  // the field whose value is being read; none for an unknown key
  // The open containers of the current value, innermost last. An array may move its elements when
  // it grows, but a parent gains none while a child is open, so these pointers stay valid.
  std::vector<json*> building_;
  // The root that building_ points into; it must stay in place until the value is complete.
  json value_;
  std::string pending_key_;
  // A generic object keeps one member per key, so its size alone would not show that a key came
  // twice.
  bool duplicate_inside_ = false;
  std::string error_;
};

std::optional<std::uint32_t> unsigned_32(const json& v) {
  // The parser reports a negative number as signed and one with a fraction or exponent as
  // floating, so -1 and 1.0 both fail here.
  if (!v.is_number_unsigned()) return std::nullopt;
  const auto n = v.get<json::number_unsigned_t>();
  // 4294967295 passes and 4294967296 is refused rather than wrapped.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// The value must be a string, as get_ref throws on any other type; the callers test this first.
std::optional<fs::path> as_path(const json& v) { return fs::path(v.get_ref<const std::string&>()); }

// Stores one complete value in its field, or records an error and returns false. The helpers write
// only after their check has passed, so a refused value leaves the field unchanged.
bool SettingsReader::assign(Field field, const json& v) {
  Settings& s = settings_;
  auto unsigned_field = [&](std::uint32_t& out) {
    const auto n = unsigned_32(v);
    if (!n) return wrong(field, "an unsigned 32-bit integer");
    out = *n;
    return true;
  };
  auto boolean_field = [&](bool& out) {
    if (!v.is_boolean()) return wrong(field, "true or false");
    out = v.get<bool>();
    return true;
  };
  auto text_field = [&](std::string& out) {
    if (!v.is_string()) return wrong(field, "a string");
    out = v.get<std::string>();
    return true;
  };
  // Null clears the folder, while an empty string is stored as an empty path.
  auto folder_field = [&](std::optional<fs::path>& out) {
    if (v.is_null()) {
      out.reset();
    } else if (v.is_string()) {
      out = as_path(v);
    } else {
      return wrong(field, "a path string or null");
    }
    return true;
  };

  switch (field) {
    case Field::version: return unsigned_field(s.version);
    case Field::reimport_generation: return unsigned_field(s.reimport_generation);
    case Field::game:
      if (!v.is_string()) return wrong(field, "a path string");
      // Unlike the optional folders, the game path has no null form.
      s.game = *as_path(v);
      return true;
    case Field::runtime: {
      const auto i = enumeration(v, kRuntimeNames, kRuntimeSynonym);
      if (!i) return wrong(field, "\"Nerith\" or \"Classic\"");
      s.runtime = static_cast<GameRuntime>(*i);
      return true;
    }
    case Field::sound_pack: {
      const auto i = enumeration(v, kSoundPackNames);
      if (!i) return wrong(field, "\"original\", \"v2\", \"v2a_classic\" or \"v2a_remastered\"");
      s.sound_pack = static_cast<SoundPack>(*i);
      return true;
    }
    case Field::companion_ai: {
      const auto i = enumeration(v, kCompanionAiNames);
      if (!i) return wrong(field, "\"built_in\" or \"quillimar\"");
      s.companion_ai = static_cast<CompanionAi>(*i);
      return true;
    }
    case Field::data_dir: return folder_field(s.data_dir);
    case Field::hd_dir: return folder_field(s.hd_dir);
    case Field::v2a_dir: return folder_field(s.v2a_dir);
    case Field::v2a_install: return folder_field(s.v2a_install);
    case Field::importer: return folder_field(s.importer);
    case Field::sound_dir: return folder_field(s.sound_dir);
    case Field::voice_microphone:
      if (v.is_null()) {
        s.voice_microphone.reset();
      } else if (v.is_string()) {
        s.voice_microphone = v.get<std::string>();
      } else {
        return wrong(field, "a string or null");
      }
      return true;
    case Field::use_hd: return boolean_field(s.use_hd);
    case Field::use_v2a: return boolean_field(s.use_v2a);
    case Field::use_models: return boolean_field(s.use_models);
    case Field::use_environment: return boolean_field(s.use_environment);
    case Field::auto_resolution: return boolean_field(s.auto_resolution);
    case Field::rt: return boolean_field(s.rt);
    case Field::companions: return boolean_field(s.companions);
    case Field::companion_voice: return boolean_field(s.companion_voice);
    case Field::render_mode: return text_field(s.render_mode);
    case Field::rt_quality: return text_field(s.rt_quality);
    case Field::legacy_options: return text_field(s.legacy_options);
    // Both sides are checked before either is stored. The size itself is not limited here;
    // normalize_settings does that.
    case Field::resolution: {
      if (!v.is_array() || v.size() != 2) return wrong(field, "an array of two unsigned 32-bit integers");
      const auto w = unsigned_32(v[0]);
      const auto h = unsigned_32(v[1]);
      if (!w || !h) return wrong(field, "an array of two unsigned 32-bit integers");
      s.resolution = {*w, *h};
      return true;
    }
  }
  // Each enumerator returns from its own case, so only a number outside the enum gets here.
  return wrong(field, "a known value");
}

Result<std::string> path_text(const fs::path& path) {
  std::string text = path.string();
  // A path can hold bytes that are not UTF-8, which JSON text cannot carry. The whole write then
  // fails instead of storing an altered path.
  if (!files::is_valid_utf8(text)) return fail(std::string(kInvalidPathText));
  return text;
}

template <class J>
Result<J> folder_value(const std::optional<fs::path>& folder) {
  // An unset folder is written as null, which folder_field reads back as unset.
  if (!folder) return J(nullptr);
  auto text = path_text(*folder);
  if (!text) return std::unexpected(text.error());
  return J(std::move(*text));
}

// The record as a generic object; J decides the key order of the written form.
template <class J>
Result<J> settings_object(const Settings& s) {
  auto game = path_text(s.game);
  if (!game) return std::unexpected(game.error());
  J folders[6];
  // The order here fixes the indexes used below: folders[0] is data_dir and folders[5] is
  // sound_dir. All six are converted before the object is begun, so a bad path leaves nothing half
  // built.
  const std::optional<fs::path>* sources[6] = {&s.data_dir,    &s.hd_dir,   &s.v2a_dir,
                                               &s.v2a_install, &s.importer, &s.sound_dir};
  for (int i = 0; i < 6; ++i) {
    auto value = folder_value<J>(*sources[i]);
    if (!value) return std::unexpected(value.error());
    folders[i] = std::move(*value);
  }
  // The members are added in the order of kKeys. ordered_json keeps that order; plain json sorts
  // its keys by name.
  J out = J::object();
  out["version"] = s.version;
  out["game"] = std::move(*game);
  out["runtime"] = std::string(runtime_to_json(s.runtime));
  out["data_dir"] = std::move(folders[0]);
  out["hd_dir"] = std::move(folders[1]);
  out["v2a_dir"] = std::move(folders[2]);
  out["v2a_install"] = std::move(folders[3]);
  out["importer"] = std::move(folders[4]);
  out["use_hd"] = s.use_hd;
  out["use_v2a"] = s.use_v2a;
  out["use_models"] = s.use_models;
  out["use_environment"] = s.use_environment;
  out["resolution"] = J::array({s.resolution[0], s.resolution[1]});
  out["auto_resolution"] = s.auto_resolution;
  out["render_mode"] = s.render_mode;
  out["rt"] = s.rt;
  out["rt_quality"] = s.rt_quality;
  out["sound_pack"] = std::string(sound_pack_to_json(s.sound_pack));
  out["sound_dir"] = std::move(folders[5]);
  out["legacy_options"] = s.legacy_options;
  out["companions"] = s.companions;
  out["companion_voice"] = s.companion_voice;
  out["companion_ai"] = std::string(companion_ai_to_json(s.companion_ai));
  out["voice_microphone"] = s.voice_microphone ? J(*s.voice_microphone) : J(nullptr);
  out["reimport_generation"] = s.reimport_generation;
  return out;
}

}  // namespace

// These three index without a check, so the argument has to be one of the enumerators.
std::string_view runtime_to_json(GameRuntime runtime) { return kRuntimeNames[static_cast<std::size_t>(runtime)]; }
std::string_view sound_pack_to_json(SoundPack pack) { return kSoundPackNames[static_cast<std::size_t>(pack)]; }
std::string_view companion_ai_to_json(CompanionAi ai) { return kCompanionAiNames[static_cast<std::size_t>(ai)]; }

Settings default_settings() {
  Settings s;
  // The text carries the defaults version, so parsing it later does not reset any switch.
  s.legacy_options = legacy_options_text(LegacyOptions{});
  return s;
}

Result<Settings> parse_settings_json(std::string_view bytes) {
  // Shared by the start iterator, which writes it, and the reader, which uses it for error
  // positions.
  std::size_t read = 0;
  SettingsReader reader(bytes, &read);
  const CountingIterator first(bytes.data(), bytes.data(), &read);
  const CountingIterator last(bytes.data() + bytes.size(), bytes.data(), nullptr);
  bool ok = false;
  try {
    // The first flag makes text after the settings an error; the second leaves comments
    // disallowed.
    ok = json::sax_parse(first, last, &reader, json::input_format_t::json, true, false);
  } catch (const json::exception& e) {
    return fail(library_error_text(e.what()));
  }
  // The fixed text covers a stop for which the reader recorded no reason.
  if (!ok) return fail(reader.error().empty() ? "the settings could not be read" : reader.error());
  return std::move(reader.result());
}

Settings normalize_settings(Settings s) {
  // Must run before the version is overwritten on the next line. "3d" from an older version
  // becomes "hd", while "3d" in current settings stays.
  if (s.version < kSettingsVersion && s.render_mode == "3d") s.render_mode = "hd";
  s.version = kSettingsVersion;
  // Limits each side on its own, without keeping the aspect ratio: 320 by 200 becomes 640 by 480.
  s.resolution[0] = std::clamp<std::uint32_t>(s.resolution[0], 640, 7680);
  s.resolution[1] = std::clamp<std::uint32_t>(s.resolution[1], 480, 4320);
  // A mode that is not known becomes "hd". The comparison is exact, so "HD" is replaced as well.
  if (s.render_mode != "classic" && s.render_mode != "3d" && s.render_mode != "hd") s.render_mode = "hd";
  if (s.rt_quality != "low" && s.rt_quality != "medium" && s.rt_quality != "high" && s.rt_quality != "ultra") {
    s.rt_quality = "low";
  }
  // An empty path means the same as no folder, so it becomes unset and is written as null.
  if (s.sound_dir && s.sound_dir->empty()) s.sound_dir.reset();
  return s;
}

Result<std::string> settings_to_json_text(const Settings& settings) {
  auto object = settings_object<nlohmann::ordered_json>(settings);
  if (!object) return std::unexpected(object.error());
  try {
    // dump throws on a string that is not valid UTF-8. Paths were checked before, but fields such
    // as render_mode and legacy_options are checked only here.
    return object->dump(2);
  } catch (const json::exception& e) {
    return fail(library_error_text(e.what()));
  }
}

Result<json> settings_to_json_value(const Settings& settings) {
  auto object = settings_object<json>(settings);
  if (!object) return std::unexpected(object.error());
  // The written form must be valid UTF-8 throughout, as the text form is.
  try {
    (void)object->dump();
  } catch (const json::exception& e) {
    return fail(library_error_text(e.what()));
  }
  // Moves the object out of the local result instead of copying it.
  return std::move(*object);
}

}  // namespace launcher::settings
