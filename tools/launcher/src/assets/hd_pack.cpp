/*
 * Finds the root of an HD pack, checks that its index files and 3D add-on manifests lead to usable
 * files, and supplies the path and manifest checks that the converted art uses too.
 * inspect_hd_pack drives the work: find_hd_root picks the one root, image_references or
 * collect_referenced_files lists what an index or manifest names, and resolve_hd_reference turns
 * each name into a checked path. The flag use_in_place is handed down all the way: true follows
 * links, false refuses them at the root and below it. The first failure ends the inspection with
 * its message.
 */
#include "assets/hd_pack.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <vector>

#include "assets/path_rules.hpp"
#include "file_read.hpp"
#include "files/utf8.hpp"
#include "folders.hpp"
#include "hd_packs/pack_layout.hpp"
#include "hd_packs/tile_description.hpp"
#include "text/text.hpp"

namespace launcher::assets {
namespace {

namespace fs = std::filesystem;
namespace game_pack = morvellian::hd_pack;
using nlohmann::json;

// Beside the index files the game reads (hd_packs/pack_layout.hpp), the 3D add-on manifests.
constexpr const char* kAddOnMarkers[] = {"3d/characters.json", "3d/free/manifest.json", "3d/hd/manifest.json"};
constexpr const char* kAddOnManifests[] = {"3d/free/manifest.json", "3d/hd/manifest.json", "3d/characters.json"};

// This accepts more names than the game reads; inspect_hd_pack tells the two apart later. The 10
// is the length of "tiles-" and ".txt" together, so tiles-.txt just passes.
bool is_index_name(std::string_view name) {
  for (std::string_view fixed : {"ui.txt", "items.txt", "sprites.txt", "objects.txt", "town-floor.txt"}) {
    if (name == fixed) return true;
  }
  return name.size() >= 10 && name.starts_with("tiles-") && name.ends_with(".txt");
}

// With `follow` false a link to a folder is no folder, which keeps find_hd_root from entering
// linked subfolders for an import.
bool is_folder(const fs::path& path, bool follow) {
  struct stat info {};
  const int got = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return got == 0 && S_ISDIR(info.st_mode);
}

// Unicode white space, as the index files' fields are separated.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one scalar of valid UTF-8 at `at` and advances past it.
char32_t next_scalar(std::string_view s, std::size_t& at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // The first byte gives the length, and the shifted mask keeps its payload bits. For 0xC3 0xA9
  // the length is 2, the mask 0x7F >> 2 = 0x1F leaves 0x03, and the second byte adds its low six
  // bits: 0x03 << 6 | 0x29 = 0xE9.
  const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? b : b & (0x7F >> length);
  for (int i = 1; i < length && at + i < s.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  at += length;
  return c;
}

// The views point into `line`, so its text must outlive them. `start` is npos between fields and
// the field's first byte within one; a last field with no space after it is added past the loop.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0, start = std::string_view::npos;
  while (at < line.size()) {
    const std::size_t here = at;
    const bool space = is_space(next_scalar(line, at));
    if (space && start != std::string_view::npos) {
      fields.push_back(line.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) fields.push_back(line.substr(start));
  return fields;
}

// The image references of an index file's text.
std::vector<std::string> image_references(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fields = fields_of(line);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    // An image stands in the third field: `clip walk walk.png 8` yields walk.png. Repeated
    // references are kept, and inspect_hd_pack counts each of them.
    if (fields.size() < 3) continue;
    if (fields[0] == "clip" || fields[0] == "page" || fields[0] == "atlas" || fields[0] == "sheet") {
      out.emplace_back(fields[2]);
    }
  }
  return out;
}

void add_string(const json& owner, const char* key, std::set<std::string>& out) {
  if (!owner.is_object()) return;
  const auto it = owner.find(key);
  if (it != owner.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    out.insert(it->get<std::string>());
}

// The pointer leads into `owner`, so it is valid only as long as that value lives unchanged.
const json* member(const json& owner, const char* key) {
  if (!owner.is_object()) return nullptr;
  const auto it = owner.find(key);
  return it == owner.end() ? nullptr : &*it;
}

template <class F>
void each_element(const json& owner, const char* key, F f) {
  const json* array = member(owner, key);
  if (array == nullptr || !array->is_array()) return;
  for (const json& element : *array) f(element);
}

template <class F>
void each_member(const json& owner, const char* key, F f) {
  const json* object = member(owner, key);
  if (object == nullptr || !object->is_object()) return;
  for (const auto& [name, value] : object->items()) f(name, value);
}

// Looks at the 12-byte header only: the letters glTF, version 2 and the total length, which must
// equal the file's size so that a cut-off file is noticed. The chunks behind it are not read.
Result<void> check_glb(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("Invalid GLB {}: {}", path.string(), os_error_text(errno)));
  unsigned char head[12] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() != sizeof head)
    return fail(fmt::format("Invalid GLB {}: failed to fill whole buffer", path.string()));
  auto le32 = [&](int at) {
    // The bytes are put together by hand, so the host's byte order does not matter: 10 02 00 00 at
    // offset 8 gives 0x210, a length of 528.
    return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8 |
           static_cast<std::uint32_t>(head[at + 2]) << 16 | static_cast<std::uint32_t>(head[at + 3]) << 24;
  };
  const std::string bad = fmt::format("Invalid GLB header: {}", path.string());
  if (std::string_view(reinterpret_cast<const char*>(head), 4) != "glTF" || le32(4) != 2) return fail(bad);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (static_cast<std::uint64_t>(le32(8)) != static_cast<std::uint64_t>(info.st_size)) return fail(bad);
  return {};
}

// A PNG or WebP image the host would refuse to decode, read from its header: cut off, unreadable or too
// large on a side. Files of other kinds are left to the game's readers.
Result<void> check_image(const fs::path& path, const fs::path& index) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // Opening at the end gives the size through tellg, which reports a failure as -1; max turns that
  // into 0 before the conversion to unsigned.
  const auto file_size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::array<std::uint8_t, game_pack::ImageHeaderBytes> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  // The file may be shorter than the buffer, so only the bytes really read are passed on and the
  // zeros behind them are not taken for image data.
  const std::span<const std::uint8_t> read(head.data(), static_cast<std::size_t>(in.gcount()));
  if (!game_pack::HasImageSignature(read)) return {};
  if (const auto refusal = game_pack::ImageHeaderRefusal(read, file_size))
    return fail(
        fmt::format("HD image {} (named in {}) is refused by the game: {}", path.string(), index.string(), *refusal));
  const auto size = game_pack::ImageSize(read, file_size);
  if (game_pack::IsImageSizeAllowed(size->first, size->second)) return {};
  return fail(fmt::format("HD image {} is {} x {} pixels; the game draws images of at most {} x {}", path.string(),
                          size->first, size->second, game_pack::MaxImageSide, game_pack::MaxImageSide));
}

// A tile set's description the game reads whole or not at all: one that does not parse leaves its tiles
// classic.
Result<void> check_tile_description(std::string_view name, const fs::path& path, std::string_view text) {
  // Only tile files that the game reads are parsed; another tiles- file with images ends up in the
  // unread list of inspect_hd_pack.
  if (!name.starts_with("tiles-") || !game_pack::IsGameIndexFile(name)) return {};
  const auto parsed = morvellian::ParseTilePageDescription(text, name);
  if (parsed) return {};
  return fail(fmt::format("HD index {} is refused by the game: {}", path.string(), parsed.error()));
}

}  // namespace

// One marker file is enough. Links are followed here, so whether the root or its files may be
// links is left to the callers.
bool is_hd_root(const fs::path& folder) {
  std::error_code ec;
  for (const std::string_view index : game_pack::GameIndexFiles)
    if (fs::is_regular_file(folder / index, ec)) return true;
  for (const char* marker : kAddOnMarkers)
    if (fs::is_regular_file(folder / marker, ec)) return true;
  return false;
}

// Looks at the folder and its hd subfolder first and goes one level down only when neither is a
// root. Exactly one root must remain: a folder with packs in a and in b/hd gives two and fails,
// and so does one where both the folder and its hd match.
Result<fs::path> find_hd_root(const fs::path& folder, bool use_in_place) {
  struct stat info {};
  if ((use_in_place ? ::stat(folder.c_str(), &info) : ::lstat(folder.c_str(), &info)) != 0) {
    return fail(fmt::format("Cannot read HD folder: {}", os_error_text(errno)));
  }
  if (!S_ISDIR(info.st_mode)) {
    return fail("HD imports require a regular folder; linked packs may be selected read-only with Use folder");
  }
  std::vector<fs::path> roots;
  for (const fs::path& candidate : {folder, folder / "hd"}) {
    if (is_hd_root(candidate)) roots.push_back(candidate);
  }
  if (roots.empty()) {
    // One entry above the limit is asked for, so that a folder of exactly the limit can be told
    // from a larger one.
    auto names = folder_entry_names(folder, kHdSearchEntryLimit + 1);
    if (!names) return std::unexpected(names.error());
    if (names->size() > kHdSearchEntryLimit) return fail("No HD root found; select the folder containing hd directly");
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      const fs::path sub = folder / name;
      if (!is_folder(sub, use_in_place)) continue;
      for (const fs::path& candidate : {sub, sub / "hd"}) {
        if (is_hd_root(candidate)) roots.push_back(candidate);
      }
    }
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  if (roots.size() != 1) return fail(fmt::format("Expected one recognizable HD root, found {}", roots.size()));
  if (use_in_place) return roots.front();
  // is_hd_root follows links, so a linked hd subfolder can get this far; the lstat keeps it out of
  // an import.
  if (::lstat(roots.front().c_str(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISLNK(info.st_mode)) return fail("HD import root cannot be a symlink; select it read-only with Use folder");
  return roots.front();
}

// Returns the path below `base` as written, even in place, where links are resolved only for the
// file check. The reference has to pass check_portable_asset_path before it is joined, because
// joining an absolute path would replace `base` altogether.
Result<fs::path> resolve_hd_reference(const fs::path& base, std::string_view reference, bool use_in_place,
                                      bool may_be_empty) {
  auto relative = check_portable_asset_path(reference);
  if (!relative) return std::unexpected(relative.error());
  const fs::path path = base / *relative;
  // The lenient case leaves the size untested; inspect_hd_pack asks for it with index files.
  const auto check_file = [may_be_empty](const fs::path& file) -> Result<void> {
    if (!may_be_empty) return require_nonempty_regular_file(file);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec) return fail(fmt::format("Missing {}: {}", file.string(), os_error_text(ec)));
    if (!fs::is_regular_file(status)) return fail(fmt::format("Not a regular file: {}", file.string()));
    return {};
  };
  if (use_in_place) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (ec) return fail(fmt::format("Cannot resolve HD reference {}: {}", path.string(), os_error_text(ec)));
    if (auto regular = check_file(target); !regular) return std::unexpected(regular.error());
  } else {
    // Each step below `base` is tested, since a link in the middle could lead out of the folder
    // although the file itself is regular: for a/b.png both a and a/b.png are looked at. `base`
    // itself is not tested, and a part that does not exist is left to check_file.
    fs::path partial = base;
    for (const fs::path& part : *relative) {
      partial /= part;
      struct stat info {};
      if (::lstat(partial.c_str(), &info) != 0) continue;
      if (S_ISLNK(info.st_mode)) {
        return fail(
            fmt::format("Asset references a symlink: {}. Imports require regular files; linked HD packs may be "
                        "selected read-only with Use folder",
                        partial.string()));
      }
    }
    if (auto regular = check_file(path); !regular) return std::unexpected(regular.error());
  }
  // The ending is compared without regard to case, so A.GLB gets the header check as well.
  if (text::iequals_ascii(files::lossy_utf8(path.extension().string()), ".glb")) {
    if (auto glb = check_glb(path); !glb) return std::unexpected(glb.error());
  }
  return path;
}

Result<nlohmann::json> read_manifest_json(const fs::path& path) {
  if (auto regular = require_nonempty_regular_file(path); !regular) return std::unexpected(regular.error());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  // The size is tested before reading, so that a huge file is not loaded, and again afterwards in
  // case the file grew in between.
  if (static_cast<std::uint64_t>(info.st_size) > kManifestLimit) {
    return fail(fmt::format("Manifest is too large: {}", path.string()));
  }
  auto bytes = read_file_prefix(path, kManifestLimit + 1);
  if (!bytes) return fail(bytes.error().text);
  if (bytes->size() > kManifestLimit) return fail(fmt::format("Manifest is too large: {}", path.string()));
  // Any of the parser's exceptions is a bad manifest: a syntax error, and also a number out of range.
  try {
    return json::parse(*bytes);
  } catch (const json::exception& e) {
    return fail(fmt::format("Invalid {}: {}", path.string(), e.what()));
  }
}

Result<std::string> inspect_hd_pack(const fs::path& folder, bool use_in_place) {
  auto found = find_hd_root(folder, use_in_place);
  if (!found) return std::unexpected(found.error());
  const fs::path root = *found;
  auto names = folder_entry_names(root);
  if (!names) return std::unexpected(names.error());
  // Folder order differs between systems; sorting fixes which error is reported first and the
  // order of the unread names in the message.
  std::sort(names->begin(), names->end());
  std::int32_t indexes = 0, images = 0;
  // The indexes with images that the game does not read, and whether one that it reads has images.
  std::vector<std::string> unread;
  bool drawn = false;
  for (const std::string& name : *names) {
    if (!files::is_valid_utf8(name) || !is_index_name(name)) continue;
    // An empty index is no error: the game takes an empty ui.txt as well.
    auto index = resolve_hd_reference(root, name, use_in_place, true);
    if (!index) return std::unexpected(index.error());
    struct stat info {};
    if (::stat(index->c_str(), &info) != 0) return fail(os_error_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) > kHdIndexLimit) return fail("HD index exceeds supported size");
    auto text = read_file_prefix(*index, kHdIndexLimit + 1);
    if (!text) return fail(text.error().text);
    if (text->size() > kHdIndexLimit) return fail("HD index exceeds supported size");
    if (!files::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    if (auto tiles = check_tile_description(name, *index, *text); !tiles) return std::unexpected(tiles.error());
    const auto references = image_references(*text);
    for (const std::string& reference : references) {
      // As the game finds it: a leading "hd/" or "hd\" names the pack's folder.
      auto image = resolve_hd_reference(root, game_pack::PackRelativePath(reference), use_in_place);
      if (!image) return fail(fmt::format("{} (named in {})", image.error().text, index->string()));
      if (auto checked = check_image(*image, *index); !checked) return std::unexpected(checked.error());
    }
    if (!references.empty()) {
      ++indexes;
      // This counts references, not distinct files: two clip lines that share one image add 2.
      images += static_cast<std::int32_t>(references.size());
      if (game_pack::IsGameIndexFile(name))
        drawn = true;
      else
        unread.push_back(name);
    }
  }
  bool add_on = false;
  for (const char* name : kAddOnManifests) {
    struct stat info {};
    // lstat sees a dangling link as present, so resolve_hd_reference gets to report it instead of
    // the add-on passing as absent.
    if (::lstat((root / name).c_str(), &info) != 0) continue;
    auto checked = resolve_hd_reference(root, name, use_in_place);
    if (!checked) return std::unexpected(checked.error());
    fs::path manifest_path = *checked;
    // In place the manifest is read through its real path, while its references still start from
    // the folder where the pack lists it, not from the link's target.
    if (use_in_place) {
      std::error_code ec;
      manifest_path = fs::canonical(*checked, ec);
      if (ec) return fail(os_error_text(ec));
    }
    auto manifest = read_manifest_json(manifest_path);
    if (!manifest) return std::unexpected(manifest.error());
    std::set<std::string> references;
    collect_referenced_files(*manifest, "hd", references);
    const fs::path manifest_folder = (root / name).parent_path();
    for (const std::string& reference : references) {
      // The prefix hd/ stands for the pack's root: hd/3d/a.glb is looked up as 3d/a.glb in the
      // root, while a.glb in 3d/free/manifest.json leads to 3d/free/a.glb. The 3 passed to substr
      // is the length of the prefix.
      const bool from_root = reference.starts_with("hd/");
      const auto resolved =
          resolve_hd_reference(from_root ? root : manifest_folder,
                               from_root ? std::string_view(reference).substr(3) : reference, use_in_place);
      if (!resolved) return std::unexpected(resolved.error());
    }
    add_on = true;
  }
  // One index that the game reads and that names images is enough to pass, and the unread ones
  // then go unmentioned.
  if (indexes > 0 && !drawn) {
    return fail(
        fmt::format("The game draws nothing from this pack: it does not read {} (it reads sprites.txt, "
                    "items.txt, objects.txt, ui.txt, tiles-town.txt and tiles-cathedral.txt)",
                    fmt::join(unread, ", ")));
  }
  if (indexes > 0) {
    return fmt::format("{} HD indexes, {} referenced images{}", indexes, images, add_on ? "; 3D add-on present" : "");
  }
  // No index named an image. An add-on whose files all pass still fails here, since it has to go
  // over a base pack.
  return fail(add_on ? "3D add-on found; install it over a base HD pack"
                     : "HD indexes have no usable referenced images");
}

// Adds to `out` without clearing it and passes over what is absent, empty or of another type. The
// names are neither checked nor resolved; the folder they start from differs by kind and is the
// caller's to choose.
void collect_referenced_files(const json& manifest, std::string_view kind, std::set<std::string>& out) {
  if (kind == "hd") {
    for (const char* list : {"models", "characters"}) {
      each_element(manifest, list, [&](const json& element) {
        add_string(element, "file", out);
        // The keys of "variants" are the file names; their values are not looked at.
        each_member(element, "variants", [&](const std::string& name, const json&) { out.insert(name); });
      });
    }
  } else if (kind == "ui") {
    for (const char* object : {"images", "fonts"}) {
      each_member(manifest, object, [&](const std::string&, const json& value) { add_string(value, "file", out); });
    }
  } else if (kind == "portal") {
    each_member(manifest, "textures", [&](const std::string&, const json& value) { add_string(value, "png", out); });
    each_member(manifest, "meshes", [&](const std::string&, const json& value) { add_string(value, "glb", out); });
  } else if (kind == "mapping") {
    each_element(manifest, "entries", [&](const json& entry) {
      add_string(entry, "glb", out);
      each_element(entry, "options", [&](const json& option) { add_string(option, "glb", out); });
    });
  } else if (kind == "environment") {
    each_member(manifest, "materials", [&](const std::string&, const json& material) {
      for (const char* key : {"albedo", "normal", "orm", "height"}) add_string(material, key, out);
    });
    each_member(manifest, "models", [&](const std::string&, const json& model) {
      add_string(model, "glb", out);
      if (const json* contract = member(model, "contract")) {
        each_element(*contract, "lods", [&](const json& lod) { add_string(lod, "glb", out); });
      }
    });
  }
}

}  // namespace launcher::assets
