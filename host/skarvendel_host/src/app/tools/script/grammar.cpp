/*
 * Turns script text into timed steps and checks the wording of each command before anything runs.
 * parse_script splits the text into lines, removes comments, reads the time in front and hands the
 * remaining words to parse_command, which picks a reader by the command word. The readers return
 * either a filled command value or an error message, and parse_script puts the line number before
 * that message. Words are found by Unicode white space, so trimming, splitting and the commands
 * that keep raw text share one scanner. The functions share no changing state: their results
 * depend on the arguments and on constant tables.
 */
#include "app/tools/script/grammar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/frame/manifest/json_reader.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::script {

namespace {

using engine::KeyCode;
using Result = std::expected<ScriptCommand, std::string>;

// Wraps a message so that functions with different expected value types can return the same
// failure. An error from an inner reader is rewrapped with std::unexpected for the same reason:
// the value types differ while the error type stays std::string.
std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// The length of the White_Space character at `i`, 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
  // The byte is made unsigned first, because where plain char is signed a byte such as 0xC2 would
  // be negative and match none of the comparisons below.
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  // Reads past the end give 0, which no multi-byte case below accepts, so a character cut off at
  // the end of the text counts as ordinary text and not as a space.
  const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  // U+0085 (next line) and U+00A0 (no-break space) take two bytes in UTF-8.
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (b == 0xE2 && at(1) == 0x80) {
    const unsigned c = at(2);
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The byte offsets of the words of `s`: (begin, end) pairs.
std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t i = 0;
  // Ordinary text is passed one byte at a time. That cannot split a well-formed UTF-8 character
  // wrongly, because the lead bytes space_at looks for are never continuation bytes. Leading,
  // trailing and repeated spaces give no empty spans: " a  b" yields (1, 2) and (4, 5).
  while (i < s.size()) {
    if (const std::size_t n = space_at(s, i)) {
      i += n;
      continue;
    }
    const std::size_t begin = i;
    while (i < s.size() && space_at(s, i) == 0) ++i;
    spans.emplace_back(begin, i);
  }
  return spans;
}

// Reads a whole word as a float and gives nullopt when a character is left over, so "1.5s" fails.
// The words "inf" and "nan" are accepted by from_chars, which is why callers that need a finite
// value or a range test for it themselves.
std::optional<float> read_float(std::string_view w) {
  if (w.empty()) return std::nullopt;
  // from_chars does not take a leading plus, so one is removed here. The check after it keeps
  // "+-1" and "++1" from being read as numbers.
  if (w.front() == '+') {
    w.remove_prefix(1);
    if (w.empty() || w.front() == '-' || w.front() == '+') return std::nullopt;
  }
  float v = 0;
  const auto* end = w.data() + w.size();
  auto [p, ec] = std::from_chars(w.data(), end, v, std::chars_format::general);
  // p == end shows that the whole word was a number and just its size was the problem. A word such
  // as "1e99x" falls through to the rejection below.
  if (ec == std::errc::result_out_of_range && p == end) {
    // Beyond the float's range: the nearest value the float has (an infinity, or zero).
    double d = 0;
    // The failed float read left no usable value, so the word is read again with the wider type.
    // "1e-60" is too small for a float but fits a double, and narrowing it gives zero.
    auto [dp, dec] = std::from_chars(w.data(), end, d, std::chars_format::general);
    if (dp != end) return std::nullopt;
    if (dec == std::errc::result_out_of_range) d = (w.front() == '-' ? -1.0 : 1.0) * (d == 0 ? 0.0 : HUGE_VAL);
    return static_cast<float>(d);
  }
  if (ec != std::errc{} || p != end) return std::nullopt;
  return v;
}

// Reads a signed 32-bit decimal. Leftover characters and overflow both give nullopt, so "12a" and
// "2147483648" are refused and not cut short or wrapped.
std::optional<std::int32_t> read_int(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty() || w.front() == '+') return std::nullopt;
  std::int32_t v = 0;
  const auto* end = w.data() + w.size();
  auto [p, ec] = std::from_chars(w.data(), end, v);
  if (ec != std::errc{} || p != end) return std::nullopt;
  return v;
}

// Reads an unsigned 32-bit decimal, 0 to 4294967295. Besides core ticks it serves the entity type
// number and the COUNT of "state hash", where zero has to be refused by the caller.
std::optional<std::uint32_t> read_tick(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty() || w.front() == '-' || w.front() == '+') return std::nullopt;
  std::uint32_t v = 0;
  const auto* end = w.data() + w.size();
  auto [p, ec] = std::from_chars(w.data(), end, v);
  if (ec != std::errc{} || p != end) return std::nullopt;
  return v;
}

// Argument readers over the words after the command word.
struct Args {
  // Args owns nothing: the span and the view refer to the caller's words, so an Args, and the
  // pointers at() returns, may be used no longer than those words live.
  std::span<const std::string> words;
  std::string_view command;
  // Index 0 is the first word after the command word. A missing word gives null, which lets the
  // readers treat "absent" and "malformed" separately where that matters.
  const std::string* at(std::size_t p) const { return p < words.size() ? &words[p] : nullptr; }
  // A missing word and an unreadable one give the same message, which names the command: "tile 4
  // x" fails with "tile: expected a number".
  std::expected<std::int32_t, std::string> integer(std::size_t p) const {
    const std::string* w = at(p);
    if (auto v = w ? read_int(*w) : std::nullopt) return *v;
    return fail(fmt::format("{}: expected a number", command));
  }
  // Returns no message, since its callers phrase their own usage text; absent and unreadable both
  // give nullopt.
  std::optional<float> real(std::size_t p) const {
    const std::string* w = at(p);
    return w ? read_float(*w) : std::nullopt;
  }
  std::expected<std::uint32_t, std::string> button(std::size_t p) const {
    const std::string* w = at(p);
    // A button is optional wherever it is accepted: no word means left. A word that is present
    // must match the table exactly, so a misspelling is an error and does not fall back to left.
    if (!w) return kButtonLeft;
    static constexpr std::pair<std::string_view, std::uint32_t> kButtons[] = {
        {"hover", kButtonHover}, {"left", kButtonLeft}, {"right", kButtonRight}, {"middle", kButtonMiddle}};
    for (const auto& [name, code] : kButtons)
      if (*w == name) return code;
    return fail(fmt::format("unknown button '{}'", *w));
  }
};

// "screenshot" and "gameplaystate": the rest of the line after the command word, as a JSON string
// literal when it starts with a double quote, else up to its first "#".
std::expected<std::string, std::string> path_argument(std::string_view word, std::string_view line) {
  // The raw line is searched because the split words have lost their spacing. For "3 screenshot
  // shots/a b.png # note" the result is "shots/a b.png", with the inner space kept and the comment
  // dropped.
  const std::size_t at = line.find(word);
  std::string_view rest = trim_space(at == std::string_view::npos ? std::string_view{} : line.substr(at + word.size()));
  if (rest.empty()) return fail(fmt::format("{}: path", word));
  if (rest.front() == '"') {
    // The reader reports a bad literal by throwing; it is caught here so that callers see an
    // ordinary error value like that of the other commands. The quoted form is the one to use for
    // a path that contains "#".
    try {
      manifest::JsonReader reader(rest);
      std::string path = reader.read_string("a string");
      reader.finish();
      return path;
    } catch (const manifest::ReadFailure& failure) {
      return fail(fmt::format("{}: {}", word, failure.error.text()));
    }
  }
  return std::string(trim_space(rest.substr(0, rest.find('#'))));
}

// The text after the first two words of the trimmed line, trimmed, with its inner spacing kept.
std::string text_after_command(std::string_view line) {
  // spans[0] is the time and spans[1] the command word, so the text starts after the end of
  // spans[1]: "1.5 text  hello  world" gives "hello  world". With fewer than three words there is
  // no text and the result is empty, which is not an error.
  const auto spans = word_spans(line);
  if (spans.size() < 3) return {};
  return std::string(trim_space(line.substr(spans[1].second)));
}

// The position in the table is the kind number that goes into the command, from player = 0 to
// missile = 5. Reordering the names or inserting one would change what existing scripts select;
// parse_entity also relies on object being 3.
std::expected<std::uint8_t, std::string> entity_kind(const std::string* word) {
  static constexpr std::string_view kKinds[] = {"player", "monster", "towner", "object", "item", "missile"};
  if (word)
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
      if (*word == kKinds[i]) return static_cast<std::uint8_t>(i);
  return fail("entity: unknown kind");
}

// Reads a decimal ID, or a hexadecimal one after a lowercase "0x": "0x1F" gives 31. from_chars
// does not skip that prefix itself, so it is removed first. Zero is refused, as are a sign, a bare
// "0x" and a value above 32 bits.
std::optional<std::uint32_t> native_id(std::string_view w) {
  std::uint32_t v = 0;
  int base = 10;
  if (w.starts_with("0x")) {
    w.remove_prefix(2);
    base = 16;
  }
  if (w.empty() || w.front() == '-' || w.front() == '+') return std::nullopt;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v, base);
  if (ec != std::errc{} || p != w.data() + w.size() || v == 0) return std::nullopt;
  return v;
}

// Three forms: "id ID [BUTTON]", "nearest KIND [BUTTON] [type N]" and "reachable object [BUTTON]
// type N". The type is optional for nearest and required for reachable.
Result parse_entity(const Args& a) {
  const std::string* form = a.at(0);
  if (!form || (*form != "nearest" && *form != "reachable" && *form != "id"))
    return fail("entity: expected 'nearest <kind>' or 'reachable object'");
  if (*form == "id") {
    const std::string* w = a.at(1);
    const auto id = w ? native_id(*w) : std::nullopt;
    if (!id) return fail("entity id: nonzero decimal or hexadecimal native ID required");
    auto button = a.button(2);
    if (!button) return std::unexpected(button.error());
    return command::EntityId{*id, *button};
  }
  const bool reachable = *form == "reachable";
  auto kind = entity_kind(a.at(1));
  if (!kind) return std::unexpected(kind.error());
  if (reachable && *kind != 3) return fail("entity reachable: only objects are supported");
  std::optional<std::uint32_t> type;
  // The first "type" word from index 2 on is used and the search stops there. The word "door"
  // stands for kDoorType in the reachable form; with nearest it is not a number and gives the
  // "type N" error.
  for (std::size_t i = 2; i < a.words.size(); ++i) {
    if (a.words[i] != "type") continue;
    const std::string* w = a.at(i + 1);
    if (w && reachable && *w == "door")
      type = kDoorType;
    else if (auto n = w ? read_tick(*w) : std::nullopt)
      type = *n;
    else
      return fail("entity: type N");
    break;
  }
  std::uint32_t button = kButtonLeft;
  // Index 2 holds either the button or the word "type", so "nearest object type 1" must not be
  // read as a button named "type". In "nearest object right type 1" the button is right.
  if (const std::string* w = a.at(2); w && *w != "type") {
    auto b = a.button(2);
    if (!b) return std::unexpected(b.error());
    button = *b;
  }
  if (!reachable) return command::EntityNearest{*kind, type, button};
  if (!type) return fail("entity reachable: type N or type door required");
  return command::EntityReachable{*type, button};
}

// The first value of command::Time selects the operation: 0 pause, 1 step, 2 seek, 3 live, 4
// resume. Step carries its count in the second value and seek its position in the third. "stop"
// yields a separate command because it carries an unsigned core tick.
Result parse_time(const Args& a) {
  const std::string* op = a.at(0);
  if (op) {
    if (*op == "pause") return command::Time{0};
    if (*op == "live") return command::Time{3};
    if (*op == "resume") return command::Time{4};
    if (*op == "step") {
      auto n = a.integer(1);
      if (!n) return std::unexpected(n.error());
      return command::Time{1, *n, 0};
    }
    if (*op == "seek") {
      auto f = a.real(1);
      if (!f) return fail("time seek F");
      return command::Time{2, 0, *f};
    }
    if (*op == "stop") {
      const std::string* w = a.at(1);
      auto tick = w ? read_tick(*w) : std::nullopt;
      if (!tick) return fail("time stop: expected a nonnegative core tick");
      return command::TimeStop{*tick};
    }
  }
  return fail("time: pause, live, step N or seek F");
}

Result parse_look(const Args& a, std::span<const std::string> words) {
  if (words.empty()) return command::LookName{};
  if (words[0] == "off") return command::Look{false, 0, 0};
  // A first word that is not a number makes the whole argument a name. Its words are joined with
  // single spaces, so the spacing of the script line is not kept.
  if (!a.real(0)) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return command::LookName{std::move(text)};
  }
  const auto x = a.real(0), y = a.real(1);
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return fail("look: finite X Y required");
  // Half a unit is added to both coordinates: "look 10 20" gives 10.5 and 20.5.
  return command::Look{true, *x + 0.5f, *y + 0.5f};
}

// The result types of these forms are what the runner can tell apart as waits. Forms without a
// number ignore further words, while level and tick need theirs and fail without it.
Result parse_wait(const Args& a) {
  const std::string* w = a.at(0);
  if (w) {
    if (*w == "ingame") return command::WaitInGame{};
    if (*w == "sync") return command::WaitSync{};
    if (*w == "menu") return command::WaitMenu{};
    if (*w == "brightness") return command::WaitBrightness{};
    if (*w == "level") {
      auto n = a.integer(1);
      if (!n) return std::unexpected(n.error());
      return command::WaitLevel{*n};
    }
    if (*w == "tick") {
      const std::string* t = a.at(1);
      auto tick = t ? read_tick(*t) : std::nullopt;
      if (!tick) return fail("wait tick: expected a nonnegative core tick");
      return command::WaitTick{*tick};
    }
  }
  return fail("wait: ingame, menu, level N or tick N");
}

// "store": select N, pageup, pagedown, back, next, previous or leave.
Result parse_store(const Args& a) {
  // "next" and "previous" share type 14 and differ in the second value, 0 for next and 1 for
  // previous. "select" puts its line number in that value, and the other forms leave it 0.
  static constexpr std::pair<std::string_view, std::uint32_t> kForms[] = {
      {"select", 10}, {"pageup", 11}, {"pagedown", 12}, {"back", 13}, {"next", 14}, {"previous", 14}, {"leave", 15}};
  const std::string* w = a.at(0);
  for (const auto& [name, type] : kForms) {
    if (!w || *w != name) continue;
    if (name == "select") {
      auto line = a.integer(1);
      if (!line) return std::unexpected(line.error());
      return command::Store{type, *line};
    }
    return command::Store{type, name == "previous" ? 1 : 0};
  }
  return fail("store: select N, pageup, pagedown, back, next, previous or leave");
}

// "project": tile X Y PATH, entity ID PATH, storeline N PATH or slot N PATH.
Result parse_project(const Args& a) {
  using Target = command::Project::Target;
  const std::string* form = a.at(0);
  command::Project p;
  // Index of PATH: the target word plus one number puts it at 2, and "tile" with its two numbers
  // moves it to 3. The tile form sets no target and so relies on the default of command::Project.
  std::size_t path_at = 2;
  if (form && (*form == "tile" || *form == "storeline" || *form == "slot")) {
    auto x = a.integer(1);
    if (!x) return std::unexpected(x.error());
    p.x = *x;
    if (*form == "tile") {
      auto y = a.integer(2);
      if (!y) return std::unexpected(y.error());
      p.y = *y;
      path_at = 3;
    } else {
      p.target = *form == "slot" ? Target::Slot : Target::StoreLine;
    }
  } else if (form && *form == "entity") {
    const std::string* w = a.at(1);
    const auto id = w ? native_id(*w) : std::nullopt;
    if (!id) return fail("project entity: nonzero decimal or hexadecimal native ID required");
    p.target = Target::Entity;
    p.id = *id;
  } else {
    return fail("project: tile X Y PATH, entity ID PATH, storeline N PATH or slot N PATH");
  }
  const std::string* path = a.at(path_at);
  // The word count must match exactly, so a path containing a space is refused here: "tile 10 20 a
  // b" has five words where four are expected.
  if (!path || a.words.size() != path_at + 1) return fail("project: one PATH after the target");
  p.path = *path;
  return p;
}

// "state": save PATH, load PATH or hash PATH COUNT [beside].
Result parse_state(const Args& a) {
  using Operation = command::State::Operation;
  static constexpr std::pair<std::string_view, Operation> kForms[] = {
      {"save", Operation::Save}, {"load", Operation::Load}, {"hash", Operation::Hash}};
  const std::string* form = a.at(0);
  for (const auto& [name, operation] : kForms) {
    if (!form || *form != name) continue;
    const std::string* path = a.at(1);
    const bool hash = operation == Operation::Hash;
    // "beside" counts just as the fourth word of "hash". With another word there, beside stays
    // false, the expected count is three and the line is refused by the test below.
    const bool beside = hash && a.words.size() == 4 && a.words[3] == "beside";
    if (!path || a.words.size() != (hash ? (beside ? 4u : 3u) : 2u))
      return fail(hash ? "state hash: PATH COUNT [beside]" : fmt::format("state {}: one PATH", name));
    command::State state{operation, *path, 0, beside};
    if (hash) {
      const auto count = read_tick(a.words[2]);
      if (!count || *count == 0) return fail("state hash: COUNT must be a positive number of ticks");
      state.count = *count;
    }
    return state;
  }
  return fail("state: save PATH, load PATH or hash PATH COUNT [beside]");
}

// "pad": hold|release|tap BUTTON, stick left|right X Y or trigger left|right V.
Result parse_pad(const Args& a) {
  using Action = command::Pad::Action;
  static constexpr std::string_view kUsage =
      "pad: hold|release|tap BUTTON, stick left|right X Y or trigger left|right V";
  const std::string* form = a.at(0);
  static constexpr std::pair<std::string_view, Action> kButtonForms[] = {
      {"hold", Action::Hold}, {"release", Action::Release}, {"tap", Action::Tap}};
  for (const auto& [name, action] : kButtonForms) {
    if (!form || *form != name) continue;
    const std::string* w = a.at(1);
    // The button is sent as its number in the table of pad_button_from_name.
    const auto button = w ? pad_button_from_name(*w) : std::nullopt;
    if (!button || a.words.size() != 2)
      return fail(
          fmt::format("pad {}: one button (a, b, x, y, back, guide, start, leftstick, rightstick, "
                      "leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright)",
                      name));
    return command::Pad{action, *button, 0, 0};
  }
  if (form && (*form == "stick" || *form == "trigger")) {
    const bool stick = *form == "stick";
    const std::string* side = a.at(1);
    const std::size_t words = stick ? 4 : 3;
    if (!side || (*side != "left" && *side != "right") || a.words.size() != words)
      return fail(stick ? "pad stick: left|right X Y" : "pad trigger: left|right V");
    const auto x = a.real(2), y = stick ? a.real(3) : std::optional<float>(0.0f);
    const float low = stick ? -1.0f : 0.0f;
    // Written as two positive comparisons so that a NaN fails the test, as it compares false with
    // both limits. An absent or unreadable value fails as well.
    const auto in_range = [&](std::optional<float> v) { return v && *v >= low && *v <= 1.0f; };
    if (!in_range(x) || !in_range(y))
      return fail(stick ? "pad stick: X and Y from -1 to 1" : "pad trigger: V from 0 to 1");
    const bool left = *side == "left";
    // A stick uses 0 (left) or 2 (right) and carries both X and Y; a trigger uses 4 or 5 and
    // carries V in the first value with 0 in the second. "pad stick right 0.5 -1" gives axis 2
    // with 0.5 and -1.
    const std::uint8_t axis = stick ? (left ? 0 : 2) : (left ? 4 : 5);
    return command::Pad{Action::Axes, axis, *x, *y};
  }
  return fail(std::string(kUsage));
}

}  // namespace

// Returns a view into the given text, so the text must outlive the result. Text made up of white
// space alone gives an empty view.
std::string_view trim_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = space_at(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  // Trailing: find the last character that is not white space.
  std::size_t end = 0;
  // White space may be several bytes long, so the end is found by scanning forward and noting the
  // position after the last byte that is not a space; inner spaces are passed over without moving
  // it.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = space_at(text, i);
    if (n) {
      i += n;
    } else {
      ++i;
      end = i;
    }
  }
  return text.substr(0, end);
}

std::vector<std::string> split_space(std::string_view text) {
  std::vector<std::string> words;
  for (const auto& [begin, end] : word_spans(text)) words.emplace_back(text.substr(begin, end - begin));
  return words;
}

// Names are case-sensitive except for the letter in "KeyX": "Keya" and "KeyA" are the same key.
// The letter, digit and function keys are computed by offset, which needs KeyA to KeyZ, Digit0 to
// Digit9 and F1 to F12 to be consecutive in KeyCode.
std::optional<KeyCode> key_from_name(std::string_view name) {
  static constexpr std::pair<std::string_view, KeyCode> kFixed[] = {
      {"Enter", KeyCode::Enter},
      {"Escape", KeyCode::Escape},
      {"Space", KeyCode::Space},
      {"Tab", KeyCode::Tab},
      {"Backspace", KeyCode::Backspace},
      {"ArrowUp", KeyCode::ArrowUp},
      {"ArrowDown", KeyCode::ArrowDown},
      {"ArrowLeft", KeyCode::ArrowLeft},
      {"ArrowRight", KeyCode::ArrowRight},
      {"ShiftLeft", KeyCode::ShiftLeft},
      {"ControlLeft", KeyCode::ControlLeft},
      {"ControlRight", KeyCode::ControlRight},
      {"AltLeft", KeyCode::AltLeft},
      {"AltRight", KeyCode::AltRight},
      {"Home", KeyCode::Home},
      {"End", KeyCode::End},
      {"PageUp", KeyCode::PageUp},
      {"PageDown", KeyCode::PageDown},
      {"Delete", KeyCode::Delete},
      {"Minus", KeyCode::Minus},
      {"Equal", KeyCode::Equal},
  };
  for (const auto& [n, code] : kFixed)
    if (n == name) return code;
  if (name.size() == 4 && name.starts_with("Key")) {
    char c = name[3];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (c - 'A'));
  }
  if (name.size() == 6 && name.starts_with("Digit") && name[5] >= '0' && name[5] <= '9')
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (name[5] - '0'));
  // "F12" reads 12 and gives F1 + 11. The limit of 1 to 12 keeps the result inside the function
  // keys, and the test for '0' refuses "F01" as a second spelling of F1.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    std::uint32_t n = 0;
    auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc{} && p == name.data() + name.size() && n >= 1 && n <= 12 && name[1] != '0')
      return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + static_cast<int>(n - 1));
  }
  return std::nullopt;
}

// Each name maps to a single bit of its own, so the result can be used directly as a mask, as
// "waitui" does.
std::optional<std::uint32_t> ui_status_flag_from_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint32_t> UiStatusFlags[] = {
      {"mainmenu", 0x1},        {"loading", 0x2},        {"store", 0x4},         {"questtext", 0x8},
      {"gamemenu", 0x10},       {"golddrop", 0x20},      {"goldwithdraw", 0x40}, {"help", 0x80},
      {"character", 0x100},     {"inventory", 0x200},    {"spellbook", 0x400},   {"questlog", 0x800},
      {"stash", 0x1000},        {"visualstore", 0x2000}, {"automap", 0x4000},    {"chat", 0x8000},
      {"spellselect", 0x10000}, {"chatlog", 0x20000},    {"paused", 0x40000},    {"dead", 0x80000},
      {"message", 0x100000},
  };
  for (const auto& [n, bit] : UiStatusFlags)
    if (n == name) return bit;
  return std::nullopt;
}

// The position in the list is the button code, so the order must stay as it is: "a" is 0 and
// "dpright" is 14.
std::optional<std::uint8_t> pad_button_from_name(std::string_view name) {
  static constexpr std::string_view kButtons[] = {
      "a",
      "b",
      "x",
      "y",
      "back",
      "guide",
      "start",
      "leftstick",
      "rightstick",
      "leftshoulder",
      "rightshoulder",
      "dpup",
      "dpdown",
      "dpleft",
      "dpright",
  };
  for (std::size_t i = 0; i < std::size(kButtons); ++i)
    if (kButtons[i] == name) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

std::expected<ScriptCommand, std::string> parse_command(std::string_view word, std::span<const std::string> arguments,
                                                        std::string_view line) {
  // Both the split arguments and the line are needed: most commands read the words, while text and
  // the path commands go back to the line for its original spacing.
  const Args a{arguments, word};
  if (word == "pointer") {
    // Both numbers are read before either is tested, and the error for X is reported first.
    auto x = a.integer(0), y = a.integer(1);
    if (!x) return std::unexpected(x.error());
    if (!y) return std::unexpected(y.error());
    return command::Pointer{*x, *y};
  }
  if (word == "probe") {
    auto probe = probe::parse_probe_command(arguments);
    if (!probe) return std::unexpected(probe.error());
    return command::Probe{std::move(*probe)};
  }
  if (word == "click") {
    auto button = a.button(0);
    if (!button) return std::unexpected(button.error());
    command::Click click{*button, std::nullopt};
    // The position follows the button, so the button has to be written out to give one: "click
    // left 100 200". Without both numbers the position stays empty.
    if (arguments.size() >= 3) {
      auto x = a.integer(1), y = a.integer(2);
      if (!x) return std::unexpected(x.error());
      if (!y) return std::unexpected(y.error());
      click.position = std::pair{*x, *y};
    }
    return click;
  }
  if (word == "hold" || word == "release") {
    // "ctrl" has to be tested before the button reader, which would refuse it as an unknown
    // button.
    if (const std::string* w = a.at(0); w && *w == "ctrl") return command::Ctrl{word == "hold"};
    auto button = a.button(0);
    if (!button) return std::unexpected(button.error());
    if (word == "hold") return command::Hold{*button};
    return command::Release{*button};
  }
  if (word == "key") {
    const std::string* w = a.at(0);
    auto key = w ? key_from_name(*w) : std::nullopt;
    if (!key) return fail("unknown key");
    return command::Key{*key};
  }
  if (word == "text") return command::Text{text_after_command(line)};
  if (word == "tile") {
    auto x = a.integer(0), y = a.integer(1);
    if (!x) return std::unexpected(x.error());
    if (!y) return std::unexpected(y.error());
    auto button = a.button(2);
    if (!button) return std::unexpected(button.error());
    return command::Tile{*x, *y, *button};
  }
  if (word == "entity") return parse_entity(a);
  if (word == "mode") {
    const std::string* w = a.at(0);
    auto mode = w ? render_mode_from_name(*w) : std::nullopt;
    if (!mode) return fail("mode: 3d, classic or hd");
    return command::Mode{*mode};
  }
  if (word == "budget") {
    const std::string* w = a.at(0);
    if (!w || (*w != "on" && *w != "off") || a.words.size() != 1) return fail("budget: on or off");
    return command::Budget{*w == "on"};
  }
  if (word == "crowd") {
    const std::string* w = a.at(0);
    if (!w || (*w != "on" && *w != "off") || a.words.size() != 1) return fail("crowd: on or off");
    return command::Crowd{*w == "on"};
  }
  if (word == "rt") {
    const std::string* w = a.at(0);
    if (!w) return fail("rt: on, off, low, medium, high or ultra");
    if (*w == "on") return command::Rt{true, std::nullopt};
    if (*w == "off") return command::Rt{false, std::nullopt};
    // Naming a quality also switches the feature on, whereas "on" and "off" carry no quality.
    if (auto q = rt_quality_from_name(*w)) return command::Rt{true, *q};
    return fail(fmt::format("rt: unknown quality '{}'", *w));
  }
  if (word == "screenshot" || word == "gameplaystate" || word == "uilayer") {
    auto path = path_argument(word, line);
    if (!path) return std::unexpected(path.error());
    if (word == "screenshot") return command::Screenshot{std::move(*path)};
    if (word == "uilayer") return command::UiLayer{std::move(*path)};
    return command::GameplayState{std::move(*path)};
  }
  if (word == "walkto") {
    auto x = a.integer(0), y = a.integer(1);
    if (!x) return std::unexpected(x.error());
    if (!y) return std::unexpected(y.error());
    auto seconds = a.real(2);
    if (!seconds) return fail("walkto: X Y SECONDS");
    return command::WalkTo{*x, *y, *seconds};
  }
  if (word == "panel") return command::Panel{};
  if (word == "logpos") return command::LogPos{};
  if (word == "exit") return command::Exit{};
  if (word == "time") return parse_time(a);
  if (word == "heromodel") {
    const std::string* w = a.at(0);
    if (!w) return fail("heromodel: next or a choice id");
    return command::HeroModel{*w};
  }
  if (word == "camera") {
    auto distance = a.real(0);
    if (!distance) return fail("camera: DISTANCE [YAW]");
    return command::CameraSet{*distance, a.real(1)};
  }
  if (word == "view") {
    auto yaw = a.real(0), pitch = a.real(1);
    if (!yaw || !pitch) return fail("view: YAW PITCH in degrees");
    if (!std::isfinite(*yaw) || !std::isfinite(*pitch)) return fail("view: finite YAW PITCH required");
    return command::View{*yaw, *pitch};
  }
  if (word == "look") return parse_look(a, arguments);
  if (word == "waitui") {
    const std::string* w = a.at(0);
    if (!w) return fail("waitui: a flag (store, questtext, gamemenu, ...)");
    std::string_view name = *w;
    bool set = true;
    // A leading minus asks for the flag to be clear: "waitui -store" gives mask 0x4 with set =
    // false. It is removed before the lookup, since the table holds plain names.
    if (name.starts_with('-')) {
      name.remove_prefix(1);
      set = false;
    }
    auto mask = ui_status_flag_from_name(name);
    if (!mask) return fail(fmt::format("waitui: unknown flag '{}'", name));
    return command::WaitUi{*mask, set};
  }
  if (word == "wait") return parse_wait(a);
  if (word == "store") return parse_store(a);
  if (word == "project") return parse_project(a);
  if (word == "state") return parse_state(a);
  if (word == "pad") return parse_pad(a);
  return fail(fmt::format("unknown command '{}'", word));
}

// One bad line fails the whole script: the steps read so far are dropped and the error of that
// line is returned. Text with no commands gives an empty list, which is a success. Times are kept
// as written, without checking that they ascend.
std::expected<std::vector<ScriptStep>, std::string> parse_script(std::string_view text) {
  std::vector<ScriptStep> steps;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    // The last line may lack a line feed. Its end is then the text size, and start becomes one
    // more than that, which ends the loop.
    if (last) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (!last && raw.ends_with('\r')) raw.remove_suffix(1);
    ++number;

    const auto raw_words = word_spans(raw);
    // The command word has to be known before comments are cut, because a path may hold "#", as in
    // "2 screenshot \"a#1.png\"". For the three path commands the cut is left to path_argument,
    // which knows whether the path is quoted.
    const std::string_view second =
        raw_words.size() >= 2 ? raw.substr(raw_words[1].first, raw_words[1].second - raw_words[1].first) : "";
    if (second != "gameplaystate" && second != "screenshot" && second != "uilayer") raw = raw.substr(0, raw.find('#'));
    const std::string_view line = trim_space(raw);
    if (line.empty()) continue;
    const std::vector<std::string> words = split_space(line);
    const auto fail_line = [&](std::string_view message) {
      return std::unexpected(fmt::format("script line {}: {}", number, message));
    };
    const auto time = read_float(words[0]);
    if (!time) return fail_line("expected a time in seconds");
    if (words.size() < 2) return fail_line("missing command");
    // subspan(2) skips the time and the command word; the size test above makes it valid. With
    // exactly two words the arguments are empty and the command's reader decides whether that is
    // allowed.
    auto command = parse_command(words[1], std::span(words).subspan(2), line);
    if (!command) return fail_line(command.error());
    steps.push_back(ScriptStep{*time, std::move(*command)});
  }
  return steps;
}

}  // namespace skarvendel_host::app::script
