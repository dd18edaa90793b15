#pragma once
// The core's layering check: every area of Source/ (one static library per folder) may include only its
// own headers and those of the areas it links, and the areas' links form no cycle, so the layers face one
// way. The link lists come from the build (one line per area: target, folder below Source/, linked core
// targets); the includes are read from the files.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layering {

struct Area {
  std::string target;              // "core_engine"
  std::string folder;              // "engine", relative to the source root
  std::vector<std::string> links;  // linked core targets
};

// Parses the build's area list; an error names the line that is not "target folder [links...]".
std::expected<std::vector<Area>, std::string> parse_areas(std::string_view text);

// One finding, as a line that names the file, the include and the rule it breaks.
struct Finding {
  std::string text;
};

// Checks every source file below `source_root` against the areas: includes of an area that is not
// linked, files outside every area, and link cycles (each reported with the includes behind its links).
std::vector<Finding> check_layering(const std::filesystem::path& source_root, const std::vector<Area>& areas);

// The folder tree as the layer graph: every area is a first-level folder of its own, and the includes
// between first-level folders, taken together, never lead from a folder back to itself. Each circle is
// one finding that lists every include on it.
std::vector<Finding> check_folders(const std::filesystem::path& source_root, const std::vector<Area>& areas);

// The same circle check one level down: the folders just below `within` (a root-relative path ending in
// '/', or empty for the root's own first-level folders) are the modules, and files outside them are not
// read. Used for the host's module folders (app/<module>/), whose includes are rooted one level above.
std::vector<Finding> check_module_circles(const std::filesystem::path& root, const std::string& within);

// The host's floors: the folders just below `within` (a root-relative path ending in '/') named in
// `floors`, from the lowest to the highest. A file of a floor includes only headers of its own floor and of
// the floors below it; each include up to a higher floor is one finding. Every file below `root` lies in
// a floor folder below `within`: a file outside `within`, a file beside the floors and a folder that is no
// floor are findings too. The modules are the
// folders one level further down (named "floor/module"); no include circle runs between them, across the
// floors as within one (each circle one finding, as check_module_circles reports it). Files that lie in a
// floor beside its modules are no module.
std::vector<Finding> check_floors(const std::filesystem::path& root, const std::string& within,
                                  const std::vector<std::string>& floors);

// One name per behaviour: a function that a file of one area declares or defines at namespace scope (in
// its own namespace, whatever its linkage, a file-local one in an unnamed namespace included) under the
// qualified name that a header of another area offers, where both areas are linked into one program (some
// area reaches both through its links). Each such name is one finding that lists every place it is
// declared or defined. Methods, operators and out-of-line definitions (qualified names) are not read.
std::vector<Finding> check_shared_names(const std::filesystem::path& source_root, const std::vector<Area>& areas);

// The number of includes that run between first-level folders lying on one circle of folders.
std::size_t count_includes_on_folder_circles(const std::filesystem::path& source_root);

}  // namespace layering
