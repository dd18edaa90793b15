/*
 * Splits asset path text into source, path and label, joins the parts again, and judges whether a
 * path may be used beneath a folder. Parsing happens once, in the constructor; the extension
 * queries then look only at the file name in the stored path, so neither source nor label affects
 * them. The containment check is separate and works on plain text: building an AssetPath does not
 * run it.
 */
#include "engine/asset/path.hpp"

#include <algorithm>
#include <cctype>

#include "files/utf8.hpp"

namespace engine::inline asset {

AssetPath::AssetPath(std::string_view text) {
  if (auto s = text.find("://"); s != std::string_view::npos) {
    source_ = std::string(text.substr(0, s));
    text.remove_prefix(s + 3);
  }
  if (auto h = text.find('#'); h != std::string_view::npos) {
    label_ = std::string(text.substr(h + 1));
    text = text.substr(0, h);
  }
  path_ = std::string(text);
}

AssetPath AssetPath::with_label(std::string_view label) const {
  AssetPath p = *this;
  p.label_ = std::string(label);
  return p;
}

AssetPath AssetPath::without_label() const {
  AssetPath p = *this;
  p.label_.reset();
  return p;
}

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, hence the unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
std::string_view file_name(const std::string& p) {
  const auto slash = p.find_last_of("/\\");
  return slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
}
}  // namespace

std::string AssetPath::full_extension() const {
  const auto name = file_name(path_);
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : lower(name.substr(dot + 1));
}

std::string AssetPath::extension() const {
  const auto name = file_name(path_);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower(name.substr(dot + 1));
}

std::string AssetPath::to_string() const {
  std::string out;
  if (source_) out += *source_ + "://";
  out += path_;
  if (label_) out += "#" + *label_;
  return out;
}

bool is_contained_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (files::has_control_character(path)) return false;  // a NUL would end the name where it is opened
  if (path.size() >= 2 && path[1] == ':') return false;  // drive letter
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Whole segments are compared: "a/../b" is refused, "a..b" is accepted.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace engine::inline asset
