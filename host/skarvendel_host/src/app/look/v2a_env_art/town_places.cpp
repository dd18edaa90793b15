/*
 * Turns a tab-separated towner table into tile centres and keeps selected town buildings off them.
 * The table is split into lines and cells, with the position columns found by header name, and
 * each readable row becomes a point at its tile's centre. Clearing then measures a building's
 * ground rectangle, tries small shifts in order of length, and shrinks the building only when no
 * shift works. Placements are edited in place and tested against the towners alone, not against
 * each other. The only state kept between calls is the constant built-in table.
 */
#include "app/look/v2a_env_art/town_places.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "app/assets/v2a_env/structure.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";

// The adjacent literals join into one text, so "position_" and "y" form a single header name. The
// last row has no newline, so splitting yields no empty line at the end.
constexpr std::string_view kTownerTable =
    "type\tname\tposition_x\tposition_"
    "y\tdirection\tanimWidth\tanimPath\tanimFrames\tanimDelay\tgossipTexts\tanimOrder\n"
    "TOWN_SMITH\tBrann the Smith\t62\t63\tSouthWest\t96\ttowners\\smith\\smithn\t16\t3\t\t\n"
    "TOWN_HEALER\tYselde the Healer\t55\t79\tSouthEast\t96\ttowners\\healer\\healer\t20\t6\t\t\n"
    "TOWN_DEADGUY\tWounded Townsman\t24\t32\tNorth\t96\ttowners\\butch\\deadguy\t8\t6\t\t\n"
    "TOWN_TAVERN\tOdric the Innkeeper\t55\t62\tSouthWest\t96\ttowners\\twnf\\twnfn\t16\t3\t\t\n"
    "TOWN_STORY\tAldous the Elder\t62\t71\tSouth\t96\ttowners\\strytell\\strytell\t25\t3\t\t\n"
    "TOWN_DRUNK\tFenn the Drunk\t71\t84\tSouth\t96\ttowners\\drunk\\twndrunk\t18\t3\t\t\n"
    "TOWN_WITCH\tMaelis the Witch\t80\t20\tSouth\t96\ttowners\\townwmn1\\witch\t19\t6\t\t\n"
    "TOWN_BMAID\tLira the Barmaid\t43\t66\tSouth\t96\ttowners\\townwmn1\\wmnn\t18\t6\t\t\n"
    "TOWN_PEGBOY\tTobin\t11\t53\tSouth\t96\ttowners\\townboy\\pegkid1\t20\t6\t\t\n"
    "TOWN_COW\tCow\t58\t16\tSouthWest\t128\ttowners\\animals\\cow\t12\t3\t\t\n"
    "TOWN_COW\tCow\t56\t14\tNorthWest\t128\ttowners\\animals\\cow\t12\t3\t\t\n"
    "TOWN_COW\tCow\t59\t20\tNorth\t128\ttowners\\animals\\cow\t12\t3\t\t";

// Returns views into the given text, so that text must outlive the result. Empty cells are kept,
// which holds the column indices steady: "a\t\tb" gives three cells. Empty input gives one empty
// cell, so the result always has a front element.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Without this, a table with CRLF line ends would have a last header cell ending in '\r', which
// matches no column name.
std::string_view without_return(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

std::optional<float> number(std::string_view cell) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!cell.empty() && space(cell.front())) cell.remove_prefix(1);
  while (!cell.empty() && space(cell.back())) cell.remove_suffix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // The whole trimmed cell has to be consumed: " 62 " gives 62, while "62x" and an empty cell give
  // none.
  if (cell.empty() || error != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
  return value;
}

bool selected(const std::string& model) {
  return model.starts_with("cottage") || model.starts_with("ruin_house") || model == "cathedral";
}

struct Rect {
  float min_x, min_z, max_x, max_z;
};

// The yaw and scale both shape the rectangle, so it has to be measured again for every scale
// tried. Here k is the placement's own scale times the world scale.
Rect footprint(const v2a_env::EnvModel& model, float x, float z, float yaw, float k) {
  const v2a_env::Structure s = v2a_env::structure_from_bounds(model.bounds_min, model.bounds_max, x, z, yaw, k);
  return {s.min_x, s.min_z, s.max_x, s.max_z};
}

// A towner's y is compared with the rectangle's z, as both run along the same ground axis. The
// comparisons are strict, so a towner exactly 0.5 outside an edge is not covered.
bool covers(const Rect& r, const TownerPosition& t) {
  return r.min_x - 0.5f < t.x && t.x < r.max_x + 0.5f && r.min_z - 0.5f < t.y && t.y < r.max_z + 0.5f;
}

bool covers_any(const Rect& r, std::span<const TownerPosition> towners) {
  return std::any_of(towners.begin(), towners.end(), [&](const TownerPosition& t) { return covers(r, t); });
}

std::string pair_text(std::array<float, 2> p) { return fmt::format("[{}, {}]", p[0], p[1]); }

}  // namespace

std::string_view builtin_towner_table() { return kTownerTable; }

std::optional<TownerPosition> parse_towner_position(std::string_view line, std::size_t x_index, std::size_t y_index) {
  const std::vector<std::string_view> cells = split(line, '\t');
  if (x_index >= cells.size() || y_index >= cells.size()) return std::nullopt;
  const std::optional<float> x = number(cells[x_index]), y = number(cells[y_index]);
  if (!x || !y) return std::nullopt;
  // The first row's cells 62 and 63 become 62.5 and 63.5.
  return TownerPosition{*x + 0.5f, *y + 0.5f};
}

// Rows that cannot be read are skipped, so the result may be shorter than the table and its
// indices need not match row numbers. Blank lines drop out this way too. Taking the front line is
// valid even for an empty table, because split returns at least one element.
std::vector<TownerPosition> town_towner_positions(std::string_view table) {
  const std::vector<std::string_view> lines = split(table, '\n');
  const std::vector<std::string_view> header = split(without_return(lines.front()), '\t');
  const auto column = [&](std::string_view name) { return std::find(header.begin(), header.end(), name); };
  const auto x = column("position_x"), y = column("position_y");
  if (x == header.end() || y == header.end()) return {};
  std::vector<TownerPosition> out;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (const auto p = parse_towner_position(without_return(lines[i]), static_cast<std::size_t>(x - header.begin()),
                                             static_cast<std::size_t>(y - header.begin())))
      out.push_back(*p);
  return out;
}

void clear_town_placements(std::span<v2a_env::Place> placements, const v2a_env::EnvFile& contract, float world_scale,
                           std::span<const TownerPosition> towners) {
  auto log = module_logger(kModule);
  for (v2a_env::Place& place : placements) {
    if (!selected(place.model)) continue;
    const auto found = contract.models.find(place.model);
    // A placement whose model the contract does not list has no bounds to measure and stays as it
    // is.
    if (found == contract.models.end()) continue;
    const v2a_env::EnvModel& model = found->second;
    const std::array<float, 2> start = place.at;
    const float start_scale = place.scale;
    const Rect r = footprint(model, start[0], start[1], place.yaw, start_scale * world_scale);
    std::vector<TownerPosition> covered;
    for (const TownerPosition& t : towners)
      if (covers(r, t)) covered.push_back(t);
    if (covered.empty()) continue;

    // The shifts that take each covered towner 0.51 tile past an edge, shortest first.
    constexpr float c = 0.51f;
    // Only covered towners propose shifts, four each: left, right, and both ways along z. With a
    // rectangle spanning x 60 to 64 and a towner at 62.5, the left shift is 62.5 - 0.51 - 64 =
    // -2.01. The right edge lands at 61.99, and the 0.01 beyond the margin absorbs rounding.
    std::vector<std::array<float, 2>> shifts;
    for (const TownerPosition& t : covered) {
      shifts.push_back({t.x - c - r.max_x, 0});
      shifts.push_back({t.x + c - r.min_x, 0});
      shifts.push_back({0, t.y - c - r.max_z});
      shifts.push_back({0, t.y + c - r.min_z});
    }
    // The stable sort keeps table order among shifts of equal length, so the same input always
    // gives the same choice.
    std::stable_sort(shifts.begin(), shifts.end(),
                     [](const auto& a, const auto& b) { return std::hypot(a[0], a[1]) < std::hypot(b[0], b[1]); });
    bool cleared = false;
    for (const auto& s : shifts) {
      // The shifts are sorted by length, so every later one is too long as well. In the example
      // above the right shift, 62.5 + 0.51 - 60 = 3.01, is already past the limit.
      if (std::hypot(s[0], s[1]) > 3.0f) break;
      const Rect moved{r.min_x + s[0], r.min_z + s[1], r.max_x + s[0], r.max_z + s[1]};
      // Tested against all towners, because a shift that clears one may carry the building onto
      // another.
      if (!covers_any(moved, towners)) {
        place.at = {start[0] + s[0], start[1] + s[1]};
        cleared = true;
        break;
      }
    }
    // Smaller where it stands, while above half its size.
    while (!cleared) {
      // The limit is checked before each step, so the last size tried can fall just under half.
      // From scale 1, thirteen steps leave about 0.513, the fourteenth tries about 0.488, and only
      // if that fails is the original scale restored.
      if (place.scale <= start_scale * 0.5f) {
        place.at = start;
        place.scale = start_scale;
        log->warn("V2A town: {} still covers a towner", place.label);
        break;
      }
      place.scale *= 0.95f;
      cleared = !covers_any(footprint(model, start[0], start[1], place.yaw, place.scale * world_scale), towners);
    }
    if (cleared)
      log->info("V2A town: {} moved {} -> {}, scale {:.3f} -> {:.3f}, clear of towners", place.label, pair_text(start),
                pair_text(place.at), start_scale, place.scale);
  }
}

}  // namespace skarvendel_host::app::v2a_env_art
