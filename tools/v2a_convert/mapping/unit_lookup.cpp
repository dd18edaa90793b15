/*
 * Looks a unit up by scanning the whole listing, with the name lower-cased once at the start. A
 * name that is itself a listed JSON path is accepted first; otherwise unit_json_matches tests each
 * path, and exactly one may remain. No match and several matches are both errors, the latter
 * naming all candidates.
 */
#include "mapping/unit_lookup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "text/text.hpp"

namespace v2a_convert::mapping {
namespace {

struct UnitFolder {
  std::string_view prefix;
  std::size_t slashes;  // "/" in the rest of the path: 0 directly in the folder, 1 one folder deeper
};

constexpr UnitFolder FOLDERS[] = {
    {"data/hd/character/enemy/", 0}, {"data/hd/character/player/", 0}, {"data/hd/character/npc/", 0},
    {"data/hd/objects/", 1},         {"data/hd/items/misc/gold/", 0},  {"data/hd/items/misc/potion/", 0},
};

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

bool unit_json_matches(std::string_view path, std::string_view wanted) {
  for (const UnitFolder& folder : FOLDERS) {
    if (!path.starts_with(folder.prefix)) continue;
    const std::string_view rest = path.substr(folder.prefix.size());
    // A miss here ends the test instead of trying the next folder, which works because no prefix
    // in the table begins another.
    if (static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/')) != folder.slashes) return false;
    if (rest.size() < 5 || !rest.ends_with(".json")) return false;
    if (rest.ends_with("_variant.json") || rest.ends_with("_state_machine.json") || rest.ends_with("objects.json")) {
      return false;
    }
    // "data/hd/objects/caskets/urn.json" leaves "caskets/urn.json" with its one permitted slash,
    // and so the stem "urn".
    std::string_view stem = rest.substr(rest.rfind('/') + 1);
    stem.remove_suffix(5);
    return stem == wanted;
  }
  return false;
}

Result<std::string> find_unit_json(std::string_view unit, const storage::Listing& listing) {
  const std::string wanted = text::lower(unit);
  if (wanted.ends_with(".json")) {
    for (const std::string& path : listing) {
      // The result is the lower-cased path, not the spelling in the listing. An unlisted path goes
      // on to the search by name.
      if (text::iequals_ascii(path, wanted)) return wanted;
    }
  }
  std::vector<std::string_view> found;
  for (const std::string& path : listing) {
    if (unit_json_matches(path, wanted)) found.push_back(path);
  }
  if (found.empty()) return std::unexpected(Error(fmt::format("No unit named {}", wanted)));
  if (found.size() == 1) return std::string(found[0]);
  std::string list = "[";
  for (std::size_t i = 0; i < found.size(); ++i) list += (i ? ", " : "") + quoted(found[i]);
  return std::unexpected(Error(fmt::format("Unit {} is ambiguous: {}]", wanted, list)));
}

}  // namespace v2a_convert::mapping
