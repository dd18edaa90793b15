#pragma once
// Asset paths: "source://path/in/source.ext#Label". The source and the label are optional; a path
// without a source names the default source. to_string() gives the same text back.

#include <optional>
#include <string>
#include <string_view>

namespace engine::inline asset {

class AssetPath {
 public:
  AssetPath() = default;
  AssetPath(std::string_view text);  // NOLINT: paths are written as text
  AssetPath(const char* text) : AssetPath(std::string_view(text)) {}
  AssetPath(const std::string& text) : AssetPath(std::string_view(text)) {}

  const std::optional<std::string>& source() const { return source_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& label() const { return label_; }
  AssetPath with_label(std::string_view label) const;
  AssetPath without_label() const;
  // Text after the last '/' and its first '.', lower-cased ("tar.gz" for "a.tar.gz"); empty when none.
  std::string full_extension() const;
  // Text after the last '.' of the file name, lower-cased.
  std::string extension() const;
  std::string to_string() const;
  friend bool operator==(const AssetPath&, const AssetPath&) = default;
  friend auto operator<=>(const AssetPath&, const AssetPath&) = default;

 private:
  std::optional<std::string> source_;
  std::string path_;
  std::optional<std::string> label_;
};

// Whether a path stays inside the folder it is taken from: relative (no leading slash or drive letter)
// and never climbing out with "..", with no control character (a NUL would end the name where it is opened).
bool is_contained_path(std::string_view path);

}  // namespace engine::inline asset
