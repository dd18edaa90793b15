#pragma once
// Read-only access to the sequel's local CASC storage: open it by game folder (".build.info" beside a
// "Data" folder, optionally "*" and a product code after the folder) or by the path of a build
// configuration file inside the data folder; list every stored name with its size; read a file in
// chunks. Names are found without regard to the letter case of ASCII letters; where stored names differ
// only in case, the exact spelling finds its own file. Content is located through the data folder's bucket
// index files and the virtual file system manifest named by the build configuration ("vfs-root"); a file
// of a manifest that is itself one of the build configuration's further manifests ("vfs-1", "vfs-2" ...)
// is a folder, whose names are listed as the file's name, ":" and the name inside it. Frames are stored
// plain, zlib-compressed, as nested encoded files or encrypted (blte.hpp) with the keys of the key ring
// that the build configuration ("keyring") or the ".build.info" row ("KeyRing") names, a configuration
// file of "key-<key name in hexadecimal> = <key in hexadecimal>" lines; frames decode to no more than the
// sizes the build configuration and the manifests state (a file that would is refused with code 50).
#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace casc {

// Version text of this reader, shown by the tools that use it.
inline constexpr std::string_view version_text = "3.0";

// Error codes follow the platform's system error numbers, so callers can give advice per code.
enum ErrorCode : int {
  file_not_found = 2,
  path_not_found = 3,
  bad_format = 13,
  not_supported = 50,
  file_encrypted = 6002,  // encrypted with a key the storage does not give
};

struct Error {
  int code;
  std::string text;
};

struct FileEntry {
  std::string name;
  std::uint64_t size;
};

// Where an encoded file lies: its index key, data file number, the offset of its 30-byte header in
// that file, and its total size with the header.
struct Location {
  std::array<std::uint8_t, 9> key;
  std::uint32_t archive;
  std::uint64_t offset;
  std::uint32_t size;
};

// One piece of a stored file: `size` content bytes from `offset` within the encoded file at `location`,
// whose whole content is `content_size` bytes by the manifest's encoding record. Frames are decoded only
// up to that size.
struct Span {
  Location location;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t content_size;
};

using KeyRing = std::unordered_map<std::uint64_t, std::array<std::uint8_t, 16>>;

class File {
 public:
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  std::uint64_t size() const { return size_; }
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  std::expected<std::size_t, Error> read(std::span<std::uint8_t> buffer);

 private:
  friend class Storage;
  struct Stream;
  File(std::string data_folder, std::vector<Span> spans, std::uint64_t size, std::shared_ptr<const KeyRing> keys);

  std::string data_folder_;
  std::shared_ptr<const KeyRing> keys_;
  std::vector<Span> spans_;
  std::uint64_t size_ = 0;
  std::size_t span_index_ = 0;
  std::uint64_t span_done_ = 0;
  std::unique_ptr<Stream> stream_;
};

class Storage {
 public:
  static std::expected<Storage, Error> open(std::string_view path);

  // Every stored name with its content size, in the manifest's order.
  const std::vector<FileEntry>& files() const { return entries_; }
  // Opens a stored file by name, letter case aside; code 2 when the storage holds no such name.
  std::expected<File, Error> open_file(std::string_view name) const;

 private:
  std::string data_folder_;
  std::shared_ptr<const KeyRing> keys_;
  std::vector<FileEntry> entries_;
  std::vector<std::vector<Span>> spans_;
  // Stored names by their letters in lower case (the first such name in the manifest's order), and,
  // only for names that share that form with another, by their exact spelling.
  std::unordered_map<std::string, std::size_t> by_folded_name_;
  std::unordered_map<std::string, std::size_t> by_exact_name_;
};

}  // namespace casc
