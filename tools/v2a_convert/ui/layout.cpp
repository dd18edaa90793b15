/*
 * Cleans relaxed JSON layouts into parseable text and extracts HUD and panel rectangles from the
 * parsed values. parse_layout_json produces the trees that the two extract functions walk by
 * element name, looking only at direct children. Panel values pass through variable resolution
 * against a profile before numbers are read, whereas HUD rectangles must already hold plain
 * numbers. Rectangles are x, y, width, height, and the first failure ends an extraction with its
 * error.
 */
#include "ui/layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "files/utf8.hpp"
#include "model/helpers.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::ui {
namespace {

using model::has_key;
using value::Array;
using value::Value;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

bool layout_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Copies the text, tracking JSON strings: bytes inside a string (an escaped byte included) are copied;
// outside strings `skip` is asked at each position how many bytes to drop there (0 copies the byte).
template <class Skip>
Result<std::string> outside_strings(std::string_view text, Skip skip) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      ++i;
      // The byte after a backslash is copied unexamined; otherwise the escaped quote in "a\"b"
      // would end the string early and the rest would be searched for comments and commas.
      if (c == '\\' && i < text.size()) {
        out.push_back(text[i++]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const Result<std::size_t> dropped = skip(i);
    if (!dropped) return std::unexpected(dropped.error());
    if (*dropped > 0) {
      i += *dropped;
      continue;
    }
    // Reached only for a byte that is kept, so a quote inside a dropped comment does not open a
    // string.
    in_string = c == '"';
    out.push_back(c);
    ++i;
  }
  return out;
}

// Line comments end before the next LF or CR; a block comment's "*/" begins two bytes after its "/*"
// at the earliest, so "/*/" stays open.
Result<std::string> strip_comments(std::string_view text) {
  return outside_strings(text, [text](std::size_t i) -> Result<std::size_t> {
    if (text[i] != '/' || i + 1 >= text.size()) return 0;
    if (text[i + 1] == '/') {
      const auto end = text.find_first_of("\n\r", i + 2);
      // The line break itself stays in the text.
      return (end == std::string_view::npos ? text.size() : end) - i;
    }
    if (text[i + 1] != '*') return 0;
    // Searching from i + 2 keeps the opening star from serving as the closing one.
    const auto close = text.size() - i < 4 ? std::string_view::npos : text.find("*/", i + 2);
    if (close == std::string_view::npos) return fail("unterminated layout comment");
    return close + 2 - i;
  });
}

// A comma goes when the next byte other than white space closes an array or object.
Result<std::string> drop_trailing_commas(std::string_view text) {
  return outside_strings(text, [text](std::size_t i) -> Result<std::size_t> {
    if (text[i] != ',') return 0;
    std::size_t j = i + 1;
    while (j < text.size() && layout_space(text[j])) ++j;
    // Only the comma is dropped, not the white space after it: [1, 2, ] becomes [1, 2 ]. In [1,,]
    // just the second comma goes, since the first is followed by another comma.
    return j < text.size() && (text[j] == ']' || text[j] == '}') ? 1 : 0;
  });
}

// Replaces strings of the form "$name" by the profile's entry for name, following further
// variables in the result. With Pos set to "$Base" and Base to an object with x = 5, "$Pos"
// becomes that object. Object members are resolved in turn; arrays are returned as they are, so a
// variable inside one is not replaced.
Result<Value> resolve(const Value& value, const Value& profile, std::vector<std::string>& stack) {
  if (const std::string* s = value.as_string()) {
    if (s->empty() || (*s)[0] != '$') return value;
    const std::string name = s->substr(1);
    // The stack holds only the names now being expanded. Two members may therefore use the same
    // variable, while a chain that leads back to itself is refused instead of recursing without
    // end.
    if (std::find(stack.begin(), stack.end(), name) != stack.end()) {
      return fail(fmt::format("cyclic panel variable {}", name));
    }
    if (!profile.is_object() || !has_key(profile, name)) return fail(fmt::format("unresolved panel variable {}", name));
    stack.push_back(name);
    auto resolved = resolve(profile[name], profile, stack);
    // Popped before the result is examined, so the stack is balanced on failure too.
    stack.pop_back();
    return resolved;
  }
  if (const value::Object* members = value.as_object()) {
    Value out = Value::object();
    for (const auto& [key, member] : *members) {
      auto resolved = resolve(member, profile, stack);
      if (!resolved) return resolved;
      out.set(key, std::move(*resolved));
    }
    return out;
  }
  return value;
}

// The first element with the name wins. The result points into the caller's elements and must not
// outlive them; null means no match.
const Value* find_element(std::span<const Value> elements, std::string_view name) {
  for (const Value& e : elements) {
    if (e.is_object() && e["name"].as_string() != nullptr && *e["name"].as_string() == name) return &e;
  }
  return nullptr;
}

Value floats(std::span<const double> values) {
  Value out = Value::array();
  for (double v : values) out.push(v);
  return out;
}

Value strings(std::initializer_list<std::string_view> names) {
  Value out = Value::array();
  for (std::string_view n : names) out.push(n);
  return out;
}

// Content may touch the panel's edges but needs a positive size. NaN fails these comparisons and
// so counts as outside.
bool inside_panel(const Rect& r, double pw, double ph) {
  return r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[0] + r[2] <= pw && r[3] > 0 && r[1] + r[3] <= ph;
}

// The order is a contract: equipment_rects and equipment_order both follow it, and
// build_classic_inventory_background picks the right arm and torso by position.
constexpr std::string_view EQUIPMENT[] = {"slot_head",      "slot_right_hand", "slot_left_hand", "slot_neck",
                                          "slot_right_arm", "slot_left_arm",   "slot_torso"};
constexpr std::string_view DISABLED_SLOTS[] = {"slot_belt", "slot_feet", "slot_gloves"};

}  // namespace

Result<std::string> clean_layout_text(std::string_view text) {
  // Comments must go first, because one may stand between a comma and the closing bracket and
  // would hide that the comma is trailing.
  auto stripped = strip_comments(text);
  if (!stripped) return stripped;
  return drop_trailing_commas(*stripped);
}

Result<Value> parse_layout_json(std::span<const std::uint8_t> bytes) {
  // Skips a UTF-8 byte order mark, which would otherwise reach the JSON parser as text.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Checked before cleaning. The cleaner works byte by byte and looks only for ASCII characters,
  // which never occur inside a multi-byte UTF-8 sequence.
  if (!files::is_valid_utf8(text)) return fail(std::string(UTF8_FAILURE));
  auto cleaned = clean_layout_text(text);
  if (!cleaned) return std::unexpected(cleaned.error());
  return value::parse_json(std::string_view(*cleaned));
}

Result<Value> resolve_panel_variables(const Value& value, const Value& profile) {
  std::vector<std::string> stack;
  return resolve(value, profile, stack);
}

Result<double> panel_number(const Value& value, std::string_view key) {
  if (auto d = value[key].as_f64()) return *d;
  return fail(fmt::format("invalid panel field {}", key));
}

Result<Rect> panel_rect(const Value& value, const Value& profile) {
  auto resolved = resolve_panel_variables(value, profile);
  if (!resolved) return std::unexpected(resolved.error());
  Rect out{};
  constexpr std::string_view keys[] = {"x", "y", "width", "height"};
  for (std::size_t i = 0; i < 4; ++i) {
    // An absent key leaves 0, while a present key that is not a number is an error: x = 10 and
    // width = 200 alone give 10, 0, 200, 0. A value that is no object gives four zeros.
    if (!resolved->is_object() || !has_key(*resolved, keys[i])) continue;
    auto n = panel_number(*resolved, keys[i]);
    if (!n) return std::unexpected(n.error());
    out[i] = *n;
  }
  return out;
}

Result<Value> child_rect_value(const Value& element) {
  if (!element.is_object() || !has_key(element, "fields") || !has_key(element["fields"], "rect")) {
    return fail("HUD layout missing rectangle");
  }
  return element["fields"]["rect"];
}

Result<Value> panel_child_fields(std::span<const Value> elements, std::string_view name) {
  const Value* element = find_element(elements, name);
  // An element without fields is reported just like an absent one.
  if (element == nullptr || !has_key(*element, "fields")) return fail(fmt::format("panel missing {}", name));
  return (*element)["fields"];
}

Result<Rect> panel_child_rect(std::span<const Value> elements, const Value& profile, std::string_view name) {
  auto fields = panel_child_fields(elements, name);
  if (!fields) return std::unexpected(fields.error());
  if (!has_key(*fields, "rect")) return fail("rect missing");
  return panel_rect((*fields)["rect"], profile);
}

Result<Value> extract_hud_fills(const Value& hud) {
  const Array* children = hud["children"].as_array();
  if (children == nullptr) return fail("HUD layout missing children");
  const Value* overlay = find_element(*children, "Overlay");
  if (overlay == nullptr) return fail("HUD layout missing Overlay");
  auto overlay_rect = child_rect_value(*overlay);
  if (!overlay_rect) return overlay_rect;
  // The overlay's position may be left out and then counts as 0; the two balls below must state
  // all four numbers.
  const double ox = (*overlay_rect)["x"].as_f64().value_or(0), oy = (*overlay_rect)["y"].as_f64().value_or(0);

  Value out = Value::object();
  constexpr std::pair<std::string_view, std::string_view> fills[] = {{"health", "HealthBall"}, {"mana", "ManaBall"}};
  for (const auto& [prefix, name] : fills) {
    const Value* element = find_element(*children, name);
    if (element == nullptr) return fail(fmt::format("HUD layout missing {}", name));
    auto rect = child_rect_value(*element);
    if (!rect) return rect;
    Rect r{};
    constexpr std::string_view keys[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
      auto n = (*rect)[keys[i]].as_f64();
      if (!n) return fail(fmt::format("invalid HUD rectangle {}", keys[i]));
      r[i] = *n;
    }
    // Moves the ball into the overlay's coordinates: an overlay at 100, 50 and a ball at 130, 90
    // sized 80 by 80 give 30, 40, 80, 80.
    const Rect relative{r[0] - ox, r[1] - oy, r[2], r[3]};
    out.set(fmt::format("{}_fill_rect", prefix), floats(relative));
  }
  return out;
}

// Reads the panel's own size, the grid, the named children and, for the inventory, the equipment
// slots, and builds the result only after the containment check has passed. Callers may pass just
// "inventory" or "shop"; both need a grid 10 cells wide, with 4 rows for the inventory and 10 for
// the shop.
Result<Value> extract_panel_geometry(const Value& layout, const Value& profile, std::string_view panel) {
  const bool inventory = panel == "inventory";
  if (!inventory && panel != "shop") return fail(fmt::format("unknown panel {}", panel));
  const double rows = inventory ? 4 : 10;
  const Array* children = layout["children"].as_array();
  if (children == nullptr) return fail("panel children missing");
  if (!has_key(layout["fields"], "rect")) return fail("panel rect missing");
  auto own = panel_rect(layout["fields"]["rect"], profile);
  if (!own) return std::unexpected(own.error());
  const double pw = (*own)[2], ph = (*own)[3];
  // Written as negated comparisons so that NaN is refused as well.
  if (!(pw > 0) || !(ph > 0)) return fail("panel dimensions must be positive");

  auto grid = panel_child_fields(*children, "grid");
  if (!grid) return grid;
  if (!has_key(*grid, "cellCount")) return fail("grid count missing");
  // The count, and the cell size after it, may be a variable as a whole or hold variables in x and
  // y, so each is resolved before its numbers are read.
  auto count = resolve_panel_variables((*grid)["cellCount"], profile);
  if (!count) return count;
  if (!has_key(*grid, "cellSize")) return fail("grid size missing");
  auto size = resolve_panel_variables((*grid)["cellSize"], profile);
  if (!size) return size;
  const auto unsupported = [&] { return fail(fmt::format("unsupported {} grid", panel)); };
  auto cx = panel_number(*count, "x");
  if (!cx) return std::unexpected(cx.error());
  auto cy = panel_number(*count, "y");
  if (!cy) return std::unexpected(cy.error());
  if (*cx != 10 || *cy != rows) return unsupported();
  auto sx = panel_number(*size, "x");
  if (!sx) return std::unexpected(sx.error());
  if (!(*sx > 0)) return unsupported();
  auto sy = panel_number(*size, "y");
  if (!sy) return std::unexpected(sy.error());
  if (!(*sy > 0)) return unsupported();
  if (!has_key(*grid, "rect")) return fail("grid rect missing");
  auto grid_at = panel_rect((*grid)["rect"], profile);
  if (!grid_at) return std::unexpected(grid_at.error());
  // Only the grid's position comes from its rectangle; its extent is computed from the cells, so
  // inventory cells of 50 by 50 give 500 by 200.
  const Rect grid_rect{(*grid_at)[0], (*grid_at)[1], *sx * 10, *sy * rows};

  Rect named[3];
  constexpr std::string_view names[] = {"title", "gold_amount", "close"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto r = panel_child_rect(*children, profile, names[i]);
    if (!r) return std::unexpected(r.error());
    named[i] = *r;
  }
  std::vector<Rect> equipment, disabled;
  if (inventory) {
    for (std::string_view slot : EQUIPMENT) {
      auto r = panel_child_rect(*children, profile, slot);
      if (!r) return std::unexpected(r.error());
      equipment.push_back(*r);
    }
    for (std::string_view slot : DISABLED_SLOTS) {
      // A disabled slot missing from the layout is skipped, but one that is present must have a
      // valid rectangle.
      if (!panel_child_fields(*children, slot)) continue;
      auto r = panel_child_rect(*children, profile, slot);
      if (!r) return std::unexpected(r.error());
      disabled.push_back(*r);
    }
  }

  // The close button and the disabled slots are not held to the panel's bounds. The pointers into
  // equipment stay valid because the vector no longer grows from here on.
  std::vector<const Rect*> contained = {&grid_rect, &named[0], &named[1]};
  for (const Rect& r : equipment) contained.push_back(&r);
  for (const Rect* r : contained) {
    if (!inside_panel(*r, pw, ph)) return fail(fmt::format("{} content outside native panel", panel));
  }

  Value out = Value::object();
  out.set("size", floats(std::array{pw, ph}));
  out.set("grid_rect", floats(grid_rect));
  out.set("cell_size", floats(std::array{*sx, *sy}));
  Value grid_count = Value::array();
  grid_count.push(10);
  // The rows are kept as a double for the comparison with the layout's number and become an
  // integer here.
  grid_count.push(static_cast<int>(rows));
  out.set("grid_count", std::move(grid_count));
  out.set("title_rect", floats(named[0]));
  out.set("gold_rect", floats(named[1]));
  // Only the position of the close button is passed on, not its size.
  out.set("close_origin", floats(std::array{named[2][0], named[2][1]}));
  out.set("background", inventory ? "inventory_classic_background" : "shop_background");
  if (inventory) {
    Value rects = Value::array();
    for (const Rect& r : equipment) rects.push(floats(r));
    out.set("equipment_rects", std::move(rects));
    Value order = Value::array();
    for (std::string_view slot : EQUIPMENT) order.push(slot);
    out.set("equipment_order", std::move(order));
    // Names all three slots even when some were skipped above, so this list can be longer than
    // disabled_slot_rects.
    out.set("disabled_v2_slots", strings({"slot_belt", "slot_feet", "slot_gloves"}));
    Value slots = Value::array();
    for (const Rect& r : disabled) slots.push(floats(r));
    out.set("disabled_slot_rects", std::move(slots));
  } else {
    // For the shop the content area is the grid itself.
    out.set("content_rect", floats(grid_rect));
    out.set("disabled_v2_actions", strings({"tabs", "button_repair_all", "button_refresh", "StashWidget"}));
  }
  return out;
}

}  // namespace v2a_convert::ui
