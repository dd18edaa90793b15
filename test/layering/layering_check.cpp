/*
 * Checks the folder structure of a C++ source tree and returns what breaks its rules as a list of
 * findings in plain text. The include checks walk the source files in name order, resolve each
 * include to a root-relative path and map both ends to a group: an area, a folder or a module on a
 * floor. Groups become the nodes of a graph, in which link_cycles finds the circles. The check of
 * shared names works on text instead: code_only blanks what is no code, tokens_of splits the rest,
 * and namespace_functions picks out the functions, which are then compared between areas that meet
 * in one program.
 */
#include "layering_check.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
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
  // As written between the quotes or angle brackets; resolve turns it into a path.
  std::string header;
};

bool is_source_file(const fs::path& path) {
  const auto ext = path.extension();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".c" || ext == ".inl";
}

// The header named by an include line, or empty when the line is no include.
std::string included_name(std::string_view line) {
  // Blanks may stand before the #, after it and before the name, so "  # include <a.hpp>" gives
  // a.hpp. A directive that names its header through a macro has neither quote nor bracket and
  // gives nothing.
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
    // The '/' behind the prefix keeps an area in "core" from claiming "core_ui/a.cpp". With areas
    // in "src" and "src/net", the file "src/net/a.cpp" matches both, and length 7 beats length 3.
    // Of two areas with the same folder the later one wins.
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
  // The error_code overload answers false for a path that cannot be read instead of throwing.
  // Normalizing makes "a/../b.hpp" and "b.hpp" one path, which the prefix comparisons on the
  // result depend on.
  if (fs::is_regular_file(root / header, ec)) return fs::path(header).lexically_normal().generic_string();
  const fs::path beside = (fs::path(including_file).parent_path() / header).lexically_normal();
  // A path that still begins with ".." has climbed out of the root: "a/x.cpp" including
  // "../../y.hpp" gives "../y.hpp", which belongs to no group.
  if (!beside.empty() && *beside.begin() != ".." && fs::is_regular_file(root / beside, ec))
    return beside.generic_string();
  return {};
}

std::vector<Include> read_includes(const fs::path& root, const std::string& file) {
  std::vector<Include> out;
  std::ifstream in(root / file);
  std::string line;
  // Lines count from 1, those without an include as well. Conditions are not evaluated, so an
  // include inside an #if counts whichever branch is built; a file that cannot be opened has no
  // includes.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string header = included_name(line);
    if (!header.empty()) out.push_back({file, number, std::move(header)});
  }
  return out;
}

// Strongly connected groups of more than one area in the link graph (Tarjan's algorithm).
std::vector<std::vector<int>> link_cycles(const std::vector<std::vector<int>>& links) {
  const int n = static_cast<int>(links.size());
  // index is the order of the first visit, -1 before it; low is the smallest index found reachable
  // through areas still on the stack. For the links 0 -> 1, 1 -> 0 and 1 -> 2, area 2 leaves the
  // stack alone, low[1] drops to 0, and area 0 then takes 1 and itself off as the group {0, 1}.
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
        // An area already off the stack belongs to a finished group and must not lower low, or
        // separate groups would run together.
        low[v] = std::min(low[v], index[w]);
      }
    }
    // An earlier area is reachable from v, so v stays on the stack for that area to collect.
    if (low[v] != index[v]) return;
    std::vector<int> group;
    int w = -1;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack[w] = false;
      group.push_back(w);
    } while (w != v);
    // An area alone is no circle. The members are sorted because the callers look them up with
    // binary_search.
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
  // A root that cannot be opened gives an empty list, not an exception.
  for (fs::recursive_directory_iterator it(root, ec), end; it != end && !ec; it.increment(ec)) {
    if (it->is_regular_file() && is_source_file(it->path()))
      files.push_back(it->path().lexically_relative(root).generic_string());
  }
  // The order in which a directory is walked is unspecified; sorting keeps the findings, and the
  // numbering of groups built from this list, the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// A path without a slash is a file directly at the top and lies in no folder.
std::string first_folder(const std::string& path) {
  const std::size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The includes between first-level folders that lie on a circle of folders, grouped by circle: each
// group names its folders and lists its includes.
struct FolderCircle {
  std::vector<std::string> folders;
  // One line for each include, as "from -> to: file:line "header"", in the order of the files.
  std::vector<std::string> includes;
};

// The folder of a root-relative path just below `within` ("" for the root itself, else a path ending in
// '/'); empty when the path does not lie in such a folder.
std::string folder_within(const std::string& path, const std::string& within) {
  // With `within` "app/", the path "app/world/lights/lights.cpp" gives "world"; with "app/world/"
  // it gives "lights". "app/plugin.cpp" has no further slash after "app/" and gives the empty
  // string.
  if (path.size() <= within.size() || path.compare(0, within.size(), within) != 0) return {};
  return first_folder(path.substr(within.size()));
}

// The circles among groups of files, a file's group given by `group_of` (empty: the file is in none).
std::vector<FolderCircle> group_circles(const fs::path& root,
                                        const std::function<std::string(const std::string&)>& group_of) {
  std::map<std::string, int> ids;
  std::vector<std::string> names;
  auto id = [&](const std::string& name) {
    // The size is taken before the name is pushed, so a new name's id is its position in names,
    // and the two containers stay inverse to each other.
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
    const std::string from = group_of(file);
    // Includes of a file outside the groups are not followed, so a path that runs through such a
    // file closes no circle.
    if (from.empty()) continue;
    for (const Include& include : read_includes(root, file)) {
      const std::string header = resolve(root, file, include.header);
      const std::string to = header.empty() ? std::string() : group_of(header);
      if (to.empty() || to == from) continue;
      edges.push_back(
          {id(from), id(to), include.file + ":" + std::to_string(include.line) + " \"" + include.header + "\""});
    }
  }
  // Built after all edges are known, since only then does names hold each group. Several includes
  // between the same two groups repeat the link, which does not change the circles.
  std::vector<std::vector<int>> graph(names.size());
  for (const Edge& e : edges) graph[e.from].push_back(e.to);
  std::vector<FolderCircle> circles;
  for (const std::vector<int>& group : link_cycles(graph)) {
    FolderCircle circle;
    // Ids follow the order of discovery, so the names need a sort of their own to be listed
    // alphabetically.
    for (int member : group) circle.folders.push_back(names[member]);
    std::sort(circle.folders.begin(), circle.folders.end());
    for (const Edge& e : edges) {
      // Both ends must lie in the circle: an include that merely leads into it or out of it is no
      // part of what closes it.
      if (std::binary_search(group.begin(), group.end(), e.from) &&
          std::binary_search(group.begin(), group.end(), e.to))
        circle.includes.push_back(names[e.from] + " -> " + names[e.to] + ": " + e.where);
    }
    circles.push_back(std::move(circle));
  }
  return circles;
}

// With an empty `within` the groups are the first-level folders of the root.
std::vector<FolderCircle> folder_circles(const fs::path& root, const std::string& within = {}) {
  return group_circles(root, [&](const std::string& path) { return folder_within(path, within); });
}

// One finding for a whole circle, with its includes on indented lines; the layering tests compare
// this text exactly.
std::vector<Finding> circle_findings(const std::vector<FolderCircle>& circles) {
  std::vector<Finding> findings;
  for (const FolderCircle& circle : circles) {
    std::string text = "folder circle among";
    for (const std::string& folder : circle.folders) text += " " + folder;
    text += " (" + std::to_string(circle.includes.size()) + " includes):";
    for (const std::string& include : circle.includes) text += "\n  " + include;
    findings.push_back({std::move(text)});
  }
  return findings;
}

// The text of a source file as code alone: comments, string and character literals and preprocessor
// lines become blanks, newlines stay, so that a token's line is its line in the file.
std::string code_only(std::string_view text) {
  // As long as the input and blank from the start, so skipped text needs only its newlines written
  // back.
  std::string out(text.size(), ' ');
  bool line_start = true;
  bool number = false;  // inside a number, where ' separates digits
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Moves i itself. The end may be npos or lie past the text, as with a comment that is never
    // closed; the second condition stops at the last character.
    auto skip_to = [&](std::size_t end) {
      for (; i < end && i < text.size(); ++i)
        if (text[i] == '\n') out[i] = '\n';
    };
    if (c == '\n') {
      out[i++] = '\n';
      line_start = true;
      number = false;
      continue;
    }
    if (line_start && c == '#') {  // a directive, with its continued lines
      // A newline behind a backslash continues the directive. The newline that ends it is left to
      // the main loop, which sets line_start again.
      std::size_t end = i;
      while (end < text.size() && !(text[end] == '\n' && text[end - 1] != '\\')) ++end;
      skip_to(end);
      continue;
    }
    // Blanks leave line_start set, so an indented # still opens a directive.
    if (c != ' ' && c != '\t') line_start = false;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      skip_to(text.find('\n', i));
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      skip_to(end == std::string_view::npos ? text.size() : end + 2);
      continue;
    }
    if (c == '"' && i > 0 && text[i - 1] == 'R') {  // a raw string: R"delimiter( ... )delimiter"
      // Comes before the case of ordinary strings because a raw string may hold quotes and
      // newlines. For R"x(a "b")x" the delimiter is x, and only )x" closes it.
      const std::size_t open = text.find('(', i);
      const std::string close = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
      const std::size_t end = open == std::string_view::npos ? open : text.find(close, open);
      skip_to(end == std::string_view::npos ? text.size() : end + close.size());
      continue;
    }
    if (c == '"' || (c == '\'' && !number)) {
      // A backslash takes the next character with it, so \" does not close the literal. An
      // unclosed literal stops at the end of its line and does not swallow the rest of the file.
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      skip_to(end + 1);
      continue;
    }
    // A number begins at a digit that follows no letter, digit or underscore. In 1'000 the quote
    // is therefore a separator, while in u8'a' the 8 follows a letter and the quote opens a
    // literal.
    const bool word = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\'';
    if (!word)
      number = false;
    else if (!number && std::isdigit(static_cast<unsigned char>(c)) &&
             (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')))
      number = true;
    out[i++] = c;
  }
  return out;
}

struct Token {
  std::string text;
  int line = 0;
};

// Identifiers, "::" and single punctuation characters; numbers are left out.
std::vector<Token> tokens_of(const std::string& code) {
  // Expects the output of code_only; in raw source the words of comments and strings would become
  // tokens.
  std::vector<Token> out;
  int line = 1;
  for (std::size_t i = 0; i < code.size();) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (c == '\n') ++line;
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      std::size_t end = i;
      while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_')) ++end;
      out.push_back({code.substr(i, end - i), line});
      i = end;
    } else if (std::isdigit(c)) {
      // Takes suffixes, separators and hex digits along, so that the letters of 0x1F or 2.5f do
      // not turn up as identifiers.
      while (i < code.size() &&
             (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '\'' || code[i] == '.' || code[i] == '_'))
        ++i;
    } else if (c == ':' && i + 1 < code.size() && code[i + 1] == ':') {
      out.push_back({"::", line});
      i += 2;
    } else {
      // Punctuation goes one character at a time, so the >> that ends nested template arguments
      // arrives as two closing brackets, as the depth counts further down need.
      out.push_back({std::string(1, code[i]), line});
      ++i;
    }
  }
  return out;
}

// Keywords such as int or const pass this test too.
bool is_identifier(const std::string& t) {
  return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// A function declared or defined at namespace scope.
struct NamedFunction {
  std::string name;  // qualified by its named namespaces, inline ones left out
  int line = 0;
  bool file_local = false;  // in an unnamed namespace, or static
  std::string parameters;   // the parameters' types, without names and default values
};

// The types of the parameter list that opens at stmt[open]: each parameter without its default value
// and its name (the last identifier of a parameter of more than one token).
std::string parameter_types(const std::vector<const Token*>& stmt, std::size_t open) {
  std::string out;
  std::vector<std::string> parameter;
  auto finish = [&] {
    // A lone token is a type without a name, as in f(int). A last identifier behind "::" belongs
    // to the type, so an unnamed std::string keeps its string.
    if (parameter.size() > 1 && is_identifier(parameter.back()) && parameter[parameter.size() - 2] != "::")
      parameter.pop_back();
    // For (const std::string& path, int n = 3) the result is "const std :: string & ,int ,". An
    // empty list gives ",", which differs from "int ,".
    for (const std::string& t : parameter) out += t + " ";
    out += ",";
    parameter.clear();
  };
  int depth = 0;
  bool in_default = false;
  for (std::size_t k = open + 1; k < stmt.size(); ++k) {
    const std::string& t = stmt[k]->text;
    if (t == "(" || t == "<" || t == "[" || t == "{") ++depth;
    // A closing bracket met at depth 0 is the end of the list itself; others only close what was
    // opened inside it.
    if ((t == ")" || t == ">" || t == "]" || t == "}") && depth-- == 0) break;
    // The comma in std::map<int, int> stands at depth 1 and separates no parameters.
    if (depth == 0 && t == ",") {
      finish();
      in_default = false;
      continue;
    }
    if (depth == 0 && t == "=") in_default = true;
    if (!in_default) parameter.push_back(t);
  }
  finish();
  return out;
}

// The function a statement at namespace scope declares or defines, if it does: the identifier before
// its first parenthesis outside template brackets, unless the statement is a type, alias or variable,
// the name is qualified (a member or an out-of-line definition), an operator or a macro's.
std::optional<NamedFunction> function_of(const std::vector<const Token*>& stmt) {
  static const std::set<std::string> not_functions = {
      "using",         "typedef",  "friend",   "static_assert", "class",    "struct",  "union",  "enum",
      "namespace",     "concept",  "requires", "return",        "decltype", "alignas", "sizeof", "noexcept",
      "__attribute__", "operator", "if",       "while",         "for",      "switch"};
  std::size_t i = 0;
  // Leaves i just behind the matching bracket, or at the end of the statement when there is none.
  auto skip_balanced = [&](const char* open, const char* close) {
    int depth = 0;
    for (; i < stmt.size(); ++i) {
      if (stmt[i]->text == open) ++depth;
      if (stmt[i]->text == close && --depth == 0) {
        ++i;
        return;
      }
    }
  };
  bool file_local = false;
  // Template heads and attributes such as [[nodiscard]] are passed over, so that the first word of
  // the declaration proper decides what it is.
  while (i < stmt.size()) {
    if (stmt[i]->text == "template") {
      ++i;
      skip_balanced("<", ">");
    } else if (stmt[i]->text == "[") {
      skip_balanced("[", "]");
    } else {
      break;
    }
  }
  if (i < stmt.size() && not_functions.contains(stmt[i]->text)) return std::nullopt;
  int angle = 0;
  for (std::size_t k = i; k < stmt.size(); ++k) {
    const std::string& t = stmt[k]->text;
    if (t == "static") file_local = true;
    if (t == "<") ++angle;
    if (t == ">" && angle > 0) --angle;
    // Parentheses inside template arguments are no parameter list: in std::function<void(int)>
    // make() the first one is skipped and make is found.
    if (angle > 0) continue;
    // An = or { ahead of the first parenthesis marks a variable with an initializer, not a
    // function.
    if (t == "=" || t == "{") return std::nullopt;
    if (t != "(") continue;
    if (k == 0 || !is_identifier(stmt[k - 1]->text) || not_functions.contains(stmt[k - 1]->text)) return std::nullopt;
    if (k >= 2 && (stmt[k - 2]->text == "::" || stmt[k - 2]->text == "operator" || stmt[k - 2]->text == "~"))
      return std::nullopt;
    const std::string& name = stmt[k - 1]->text;
    // A name of capitals, digits and underscores alone counts as a macro, so TEST(A, B) { ... } is
    // not taken for a function called TEST.
    if (std::all_of(name.begin(), name.end(), [](char c) {
          return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
        }))
      return std::nullopt;
    return NamedFunction{name, stmt[k - 1]->line, file_local, parameter_types(stmt, k)};
  }
  return std::nullopt;
}

// Every function a file declares or defines at namespace scope, outside classes and function bodies.
std::vector<NamedFunction> namespace_functions(const std::string& code) {
  struct Scope {
    bool is_namespace = false;
    std::string name;              // "" for an unnamed or inline namespace and for an extern "C" block
    bool unnamed = false;          // an unnamed namespace
    bool keeps_statement = false;  // braces inside a statement (an initializer or a default argument)
  };
  std::vector<Scope> scopes;
  std::vector<NamedFunction> out;
  // Points into tokens below, which is const and stays in place for the whole loop.
  std::vector<const Token*> stmt;
  int parens = 0;
  // Also true with no scope open, which is the global namespace.
  auto at_namespace_scope = [&] {
    return std::all_of(scopes.begin(), scopes.end(), [](const Scope& s) { return s.is_namespace; });
  };
  auto record = [&] {
    std::optional<NamedFunction> f = function_of(stmt);
    if (!f) return;
    std::string qualified;
    for (const Scope& s : scopes) {
      if (s.unnamed) f->file_local = true;
      if (!s.name.empty()) qualified += s.name + "::";
    }
    f->name = qualified + f->name;
    out.push_back(std::move(*f));
  };
  const std::vector<Token> tokens = tokens_of(code);
  for (const Token& token : tokens) {
    const std::string& t = token.text;
    // Inside a class, a body or an initializer only braces matter. Closing an initializer resumes
    // the statement around it; closing a body or class ends the statement.
    if (!at_namespace_scope()) {
      if (t == "{") scopes.push_back({});
      if (t == "}") {
        const bool keep = scopes.back().keeps_statement;
        scopes.pop_back();
        if (!keep) stmt.clear();
      }
      continue;
    }
    if (t == "(") ++parens;
    if (t == ")" && parens > 0) --parens;
    // A semicolon inside open parentheses ends no declaration.
    if (t == ";" && parens == 0) {
      record();
      stmt.clear();
      continue;
    }
    if (t == "}") {
      if (!scopes.empty()) scopes.pop_back();
      stmt.clear();
      parens = 0;
      continue;
    }
    if (t != "{") {
      stmt.push_back(&token);
      continue;
    }
    const auto ns = std::find_if(stmt.begin(), stmt.end(), [](const Token* s) { return s->text == "namespace"; });
    if (ns != stmt.end()) {
      // Unnamed until an identifier turns up. For a::inline v1::b the part v1 is left out and the
      // name becomes a::b, so a function has one name whether or not its inline namespace is
      // written.
      Scope scope{true, {}, true, false};
      bool inline_part = ns != stmt.begin() && (*(ns - 1))->text == "inline";
      for (auto it = ns + 1; it != stmt.end(); ++it) {
        const std::string& part = (*it)->text;
        if (part == "inline") {
          inline_part = true;
        } else if (is_identifier(part)) {
          scope.unnamed = false;
          if (!inline_part) scope.name += (scope.name.empty() ? "" : "::") + part;
          inline_part = false;
        }
      }
      scopes.push_back(std::move(scope));
      stmt.clear();
      continue;
    }
    // code_only has already blanked the "C", so extern stands alone. The block counts as a
    // namespace without a name, and its functions stay visible.
    if (stmt.size() == 1 && stmt[0]->text == "extern") {  // extern "C" {
      scopes.push_back({true, {}, false, false});
      stmt.clear();
      continue;
    }
    // For void f(X x = {}); the brace opens with parens at 1, so the statement is kept and f is
    // recorded at the semicolon. The brace of a function body stands outside parentheses and
    // records f at once.
    const bool inside_statement =
        parens > 0 || std::any_of(stmt.begin(), stmt.end(), [](const Token* s) { return s->text == "="; });
    if (!inside_statement) record();
    scopes.push_back({false, {}, false, inside_statement});
    if (!inside_statement) stmt.clear();
  }
  return out;
}
}  // namespace

std::expected<std::vector<Area>, std::string> parse_areas(std::string_view text) {
  std::vector<Area> areas;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A line reads: target, folder, then the targets it links. "app src/app core" is the area app
    // in src/app with a link to core. Blank lines are skipped but still counted, so the error
    // names the right line.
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
      // Names that are no area, such as outside libraries, are dropped, and so is a link of an
      // area to itself.
      if (auto it = by_target.find(link); it != by_target.end() && it->second != static_cast<int>(i))
        links[i].push_back(it->second);
    }
  }

  const std::vector<std::string> files = source_files(root);

  // The includes behind each link, for the cycle report.
  std::map<std::pair<int, int>, std::vector<std::string>> uses;
  for (const std::string& file : files) {
    const int from = area_of(areas, file);
    // Reported once for the file; without an area there are no links to hold its includes against.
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
      // Recorded whether or not the link exists; the cycle report below looks up only pairs that
      // are linked.
      uses[{from, to}].push_back(where);
      // Only direct links count: a header of an area reached through another one is still a
      // finding.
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
        // Links that leave the cycle are left out; links_cycle members arrive sorted, as this
        // search needs.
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
    // A slash means the area's folder is not at the first level.
    if (area.folder.find('/') != std::string::npos)
      findings.push_back({area.target + " lives in " + area.folder +
                          ", inside the folder of another area: every area is a first-level folder"});
  }
  for (Finding& circle : check_module_circles(root, {})) findings.push_back(std::move(circle));
  return findings;
}

std::vector<Finding> check_module_circles(const fs::path& root, const std::string& within) {
  return circle_findings(folder_circles(root, within));
}

std::vector<Finding> check_floors(const fs::path& root, const std::string& within,
                                  const std::vector<std::string>& floors) {
  std::vector<Finding> findings;
  auto floor_index = [&](const std::string& path) -> int {
    const std::string floor = folder_within(path, within);
    const auto it = std::find(floors.begin(), floors.end(), floor);
    // The position is the height of the floor, lowest first. -1 stands both for a file beside the
    // floors and for a folder that is not in the list.
    return it == floors.end() ? -1 : static_cast<int>(it - floors.begin());
  };
  std::string floor_names;
  for (const std::string& floor : floors) floor_names += " " + floor;
  std::set<std::string> strays;
  for (const std::string& file : source_files(root)) {
    if (file.size() <= within.size() || file.compare(0, within.size(), within) != 0) {
      findings.push_back({file + ": lies outside " + within + " (every file stands on a floor)"});
      continue;
    }
    const int from = floor_index(file);
    if (from < 0) {
      const std::string folder = folder_within(file, within);
      // An empty folder means the file lies directly in `within`. An unknown folder is reported
      // for its first file only, as strays remembers it.
      if (folder.empty())
        findings.push_back({file + ": lies beside the floors (every file belongs to one floor folder)"});
      else if (strays.insert(folder).second)
        findings.push_back(
            {within + folder + "/: a folder that is no floor (the floors, from the lowest:" + floor_names + ")"});
      continue;
    }
    for (const Include& include : read_includes(root, file)) {
      const std::string header = resolve(root, file, include.header);
      if (header.empty()) continue;
      const int to = floor_index(header);
      // A header on no floor has index -1 and is never above the including file, so headers beside
      // the floors can be included from each of them.
      if (to > from)
        findings.push_back({include.file + ":" + std::to_string(include.line) + " \"" + include.header +
                            "\": an include from the floor " + floors[from] + " up to the floor " + floors[to]});
    }
  }
  // The modules: the folders of each floor, named "floor/module"; files beside them belong to none.
  auto module_of = [&](const std::string& path) -> std::string {
    // "app/world/lights/lights.cpp" becomes "world/lights". The floor in the name keeps modules of
    // the same name on two floors apart, and all floors share one graph, so a circle across floors
    // is found as well as one within a floor.
    if (floor_index(path) < 0) return {};
    const std::string floor = folder_within(path, within);
    const std::string module = folder_within(path, within + floor + "/");
    return module.empty() ? std::string() : floor + "/" + module;
  };
  for (Finding& circle : circle_findings(group_circles(root, module_of))) findings.push_back(std::move(circle));
  return findings;
}

std::vector<Finding> check_shared_names(const fs::path& root, const std::vector<Area>& areas) {
  // The areas each area reaches through its links, itself included.
  std::map<std::string, int> by_target;
  for (std::size_t i = 0; i < areas.size(); ++i) by_target[areas[i].target] = static_cast<int>(i);
  std::vector<std::set<int>> reach(areas.size());
  std::function<const std::set<int>&(int)> reached = [&](int a) -> const std::set<int>& {
    // A set that is not empty has been started already. Each area enters itself first, which is
    // also what ends the recursion when links run in a circle.
    if (!reach[a].empty()) return reach[a];
    reach[a].insert(a);
    for (const std::string& link : areas[a].links)
      if (auto it = by_target.find(link); it != by_target.end() && !reach[it->second].contains(a)) {
        const std::set<int> below = reached(it->second);
        reach[a].insert(below.begin(), below.end());
      }
    return reach[a];
  };
  // Two areas meet when some area reaches both: if app links ui and net, those two share app
  // although neither links the other. An area that links another shares a program with it in the
  // same way.
  auto in_one_program = [&](int a, int b) {
    for (std::size_t x = 0; x < areas.size(); ++x) {
      const std::set<int>& r = reached(static_cast<int>(x));
      if (r.contains(a) && r.contains(b)) return true;
    }
    return false;
  };

  struct Place {
    int area;
    std::string where;
    bool offered;  // declared or defined in a header, not file-local
    bool file_local;
    std::string parameters;
  };
  std::map<std::string, std::vector<Place>> places;
  for (const std::string& file : source_files(root)) {
    const int area = area_of(areas, file);
    if (area < 0) continue;
    std::ifstream in(root / file);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool header = fs::path(file).extension() == ".hpp" || fs::path(file).extension() == ".h";
    for (const NamedFunction& f : namespace_functions(code_only(text))) {
      std::vector<Place>& at = places[f.name];
      const std::string where = file + ":" + std::to_string(f.line);
      // Functions of a file come in line order, so comparing with the last place is enough to list
      // a line once for a name.
      if (at.empty() || at.back().where != where)
        at.push_back({area, where, header && !f.file_local, f.file_local, f.parameters});
    }
  }

  std::vector<Finding> findings;
  for (const auto& [name, at] : places) {
    // Another area's definition of the offered function itself (the same parameters, not file-local) is
    // the one function; a file-local one, or one of other parameters, is a second behaviour of the name.
    std::vector<bool> involved(at.size(), false);
    for (std::size_t o = 0; o < at.size(); ++o)
      for (std::size_t i = 0; i < at.size(); ++i) {
        // Suppose core offers f(int) in a header. A static f(int) in app marks both places, and so
        // does an f(long) there, while a plain f(int) in app is the same function and marks
        // nothing.
        const Place &offer = at[o], &other = at[i];
        if (offer.offered && other.area != offer.area && in_one_program(offer.area, other.area) &&
            (other.file_local || other.parameters != offer.parameters))
          involved[o] = involved[i] = true;
      }
    // Without an offered function nothing is marked, so file-local helpers in different areas may
    // share a name.
    if (std::find(involved.begin(), involved.end(), true) == involved.end()) continue;
    std::string text = name + ": one name in several areas of one program:";
    for (std::size_t i = 0; i < at.size(); ++i)
      if (involved[i])
        text +=
            "\n  " + at[i].where + " (" + areas[at[i].area].target + (at[i].offered ? "" : ", within its area") + ")";
    findings.push_back({std::move(text)});
  }
  return findings;
}

std::size_t count_includes_on_folder_circles(const fs::path& root) {
  std::size_t count = 0;
  // Circles have no folder in common, so an include is counted once at most.
  for (const FolderCircle& circle : folder_circles(root)) count += circle.includes.size();
  return count;
}

}  // namespace layering
