#include "layering_check.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace layering {

namespace fs = std::filesystem;

namespace {

struct Include {
  std::string file;  // relative to the source root
  int line = 0;
  std::string header;
};

bool is_source_file(const fs::path& path) {
  const auto ext = path.extension();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".c" || ext == ".inl";
}

// The header named by an include line, or empty when the line is no include.
std::string included_name(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string_view::npos || (line[i] != '"' && line[i] != '<')) return {};
  const char close = line[i] == '"' ? '"' : '>';
  const std::size_t end = line.find(close, i + 1);
  if (end == std::string_view::npos) return {};
  return std::string(line.substr(i + 1, end - i - 1));
}

// The area whose folder is the longest prefix of a root-relative path; -1 when none.
int area_of(const std::vector<Area>& areas, const std::string& path) {
  int best = -1;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::string& folder = areas[i].folder;
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/' &&
        folder.size() >= best_length) {
      best = static_cast<int>(i);
      best_length = folder.size();
    }
  }
  return best;
}

// The root-relative path of a header as the compiler finds it: below the root (the include root of every
// area), else beside the including file; empty for headers from elsewhere (system and libraries).
std::string resolve(const fs::path& root, const std::string& including_file, const std::string& header) {
  std::error_code ec;
  if (fs::is_regular_file(root / header, ec)) return fs::path(header).lexically_normal().generic_string();
  const fs::path beside = (fs::path(including_file).parent_path() / header).lexically_normal();
  if (!beside.empty() && *beside.begin() != ".." && fs::is_regular_file(root / beside, ec))
    return beside.generic_string();
  return {};
}

std::vector<Include> read_includes(const fs::path& root, const std::string& file) {
  std::vector<Include> out;
  std::ifstream in(root / file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string header = included_name(line);
    if (!header.empty()) out.push_back({file, number, std::move(header)});
  }
  return out;
}

// Strongly connected groups of more than one area in the link graph (Tarjan's algorithm).
std::vector<std::vector<int>> link_cycles(const std::vector<std::vector<int>>& links) {
  const int n = static_cast<int>(links.size());
  std::vector<int> index(n, -1), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<int> stack;
  std::vector<std::vector<int>> groups;
  int counter = 0;
  std::function<void(int)> visit = [&](int v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    for (int w : links[v]) {
      if (index[w] < 0) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack[w]) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<int> group;
    int w = -1;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack[w] = false;
      group.push_back(w);
    } while (w != v);
    if (group.size() > 1) {
      std::sort(group.begin(), group.end());
      groups.push_back(std::move(group));
    }
  };
  for (int v = 0; v < n; ++v)
    if (index[v] < 0) visit(v);
  return groups;
}

// Every source file below the root, root-relative, in name order.
std::vector<std::string> source_files(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end && !ec; it.increment(ec)) {
    if (it->is_regular_file() && is_source_file(it->path()))
      files.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string first_folder(const std::string& path) {
  const std::size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The includes between first-level folders that lie on a circle of folders, grouped by circle: each
// group names its folders and lists its includes.
struct FolderCircle {
  std::vector<std::string> folders;
  std::vector<std::string> includes;
};

// The folder of a root-relative path just below `within` ("" for the root itself, else a path ending in
// '/'); empty when the path does not lie in such a folder.
std::string folder_within(const std::string& path, const std::string& within) {
  if (path.size() <= within.size() || path.compare(0, within.size(), within) != 0) return {};
  return first_folder(path.substr(within.size()));
}

std::vector<FolderCircle> folder_circles(const fs::path& root, const std::string& within = {}) {
  std::map<std::string, int> ids;
  std::vector<std::string> names;
  auto id = [&](const std::string& name) {
    auto [it, added] = ids.try_emplace(name, static_cast<int>(names.size()));
    if (added) names.push_back(name);
    return it->second;
  };
  struct Edge {
    int from, to;
    std::string where;
  };
  std::vector<Edge> edges;
  for (const std::string& file : source_files(root)) {
    const std::string from = folder_within(file, within);
    if (from.empty()) continue;
    for (const Include& include : read_includes(root, file)) {
      const std::string header = resolve(root, file, include.header);
      const std::string to = folder_within(header, within);
      if (to.empty() || to == from) continue;
      edges.push_back(
          {id(from), id(to), include.file + ":" + std::to_string(include.line) + " \"" + include.header + "\""});
    }
  }
  std::vector<std::vector<int>> graph(names.size());
  for (const Edge& e : edges) graph[e.from].push_back(e.to);
  std::vector<FolderCircle> circles;
  for (const std::vector<int>& group : link_cycles(graph)) {
    FolderCircle circle;
    for (int member : group) circle.folders.push_back(names[member]);
    std::sort(circle.folders.begin(), circle.folders.end());
    for (const Edge& e : edges) {
      if (std::binary_search(group.begin(), group.end(), e.from) &&
          std::binary_search(group.begin(), group.end(), e.to))
        circle.includes.push_back(names[e.from] + " -> " + names[e.to] + ": " + e.where);
    }
    circles.push_back(std::move(circle));
  }
  return circles;
}

}  // namespace

std::expected<std::vector<Area>, std::string> parse_areas(std::string_view text) {
  std::vector<Area> areas;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    Area area;
    if (!(words >> area.target)) continue;
    if (!(words >> area.folder))
      return std::unexpected("area list line " + std::to_string(number) + " has no folder: " + line);
    for (std::string link; words >> link;) area.links.push_back(link);
    areas.push_back(std::move(area));
  }
  return areas;
}

std::vector<Finding> check_layering(const fs::path& root, const std::vector<Area>& areas) {
  std::vector<Finding> findings;
  std::map<std::string, int> by_target;
  for (std::size_t i = 0; i < areas.size(); ++i) by_target[areas[i].target] = static_cast<int>(i);

  std::vector<std::vector<int>> links(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    for (const std::string& link : areas[i].links) {
      if (auto it = by_target.find(link); it != by_target.end() && it->second != static_cast<int>(i))
        links[i].push_back(it->second);
    }
  }

  const std::vector<std::string> files = source_files(root);

  // The includes behind each link, for the cycle report.
  std::map<std::pair<int, int>, std::vector<std::string>> uses;
  for (const std::string& file : files) {
    const int from = area_of(areas, file);
    if (from < 0) {
      findings.push_back({file + ": belongs to no area (no folder with a CMakeLists.txt that builds one)"});
      continue;
    }
    for (const Include& include : read_includes(root, file)) {
      const std::string header = resolve(root, file, include.header);
      if (header.empty()) continue;
      const int to = area_of(areas, header);
      if (to < 0 || to == from) continue;
      const std::string where = include.file + ":" + std::to_string(include.line) + " \"" + include.header + "\"";
      uses[{from, to}].push_back(where);
      if (std::find(links[from].begin(), links[from].end(), to) == links[from].end())
        findings.push_back(
            {where + ": a header of " + areas[to].target + ", which " + areas[from].target + " does not link"});
    }
  }

  for (const std::vector<int>& group : link_cycles(links)) {
    std::string text = "link cycle among";
    for (int member : group) text += " " + areas[member].target;
    text += ":";
    for (int from : group) {
      for (int to : links[from]) {
        if (!std::binary_search(group.begin(), group.end(), to)) continue;
        text += "\n  " + areas[from].target + " -> " + areas[to].target;
        const auto found = uses.find({from, to});
        if (found == uses.end()) {
          text += " (linked, no include)";
          continue;
        }
        for (const std::string& where : found->second) text += "\n    " + where;
      }
    }
    findings.push_back({std::move(text)});
  }
  return findings;
}

std::vector<Finding> check_folders(const fs::path& root, const std::vector<Area>& areas) {
  std::vector<Finding> findings;
  for (const Area& area : areas) {
    if (area.folder.find('/') != std::string::npos)
      findings.push_back({area.target + " lives in " + area.folder +
                          ", inside the folder of another area: every area is a first-level folder"});
  }
  for (Finding& circle : check_module_circles(root, {})) findings.push_back(std::move(circle));
  return findings;
}

std::vector<Finding> check_module_circles(const fs::path& root, const std::string& within) {
  std::vector<Finding> findings;
  for (const FolderCircle& circle : folder_circles(root, within)) {
    std::string text = "folder circle among";
    for (const std::string& folder : circle.folders) text += " " + folder;
    text += " (" + std::to_string(circle.includes.size()) + " includes):";
    for (const std::string& include : circle.includes) text += "\n  " + include;
    findings.push_back({std::move(text)});
  }
  return findings;
}

std::size_t count_includes_on_folder_circles(const fs::path& root) {
  std::size_t count = 0;
  for (const FolderCircle& circle : folder_circles(root)) count += circle.includes.size();
  return count;
}

}  // namespace layering
