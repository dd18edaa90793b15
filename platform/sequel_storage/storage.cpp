/*
 * Opens a storage folder and reads its files by name. Opening runs in a fixed order: find the
 * build configuration, load the decryption keys and the index files, decode the root manifest,
 * then walk it and the manifests inside it into a list of names and a parallel list of spans. A
 * span names a stretch of one encoded file by its place in a data file. Opening a file only looks
 * up its name; reading then goes through the spans, decoding one frame at a time and holding its
 * position between calls.
 */
#include "sequel_storage/storage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "sequel_storage/blte.hpp"

namespace casc {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t index_key_bytes = 9;
// An entry's size in the index includes these bytes, so readers add them to the offset and take
// them from the size.
constexpr std::size_t data_header_bytes = 30;

std::unexpected<Error> fail(int code, std::string text) { return std::unexpected(Error{code, std::move(text)}); }

// ASCII letters in lower case; no locale changes a name or a key.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Also removes the carriage return that splitting at "\n" leaves on lines ending in "\r\n". Text
// of nothing but white space becomes empty.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Empty fields are kept, so "a||b" gives three and column numbers stay right. Empty text gives one
// empty field, which is why callers may use front() without a test.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Opened as binary since index files are read through here too and their bytes must not be
// translated.
std::expected<std::string, Error> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(file_not_found, fmt::format("cannot read {}", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Odd lengths and characters other than hexadecimal digits give nullopt. Empty text gives an empty
// list instead, so callers that need a minimum length test it themselves.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    for (char c : hex.substr(i, 2)) {
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Reads `n` bytes, highest first; more than 8 would push the first ones out of the result.
std::uint64_t be(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The same with the lowest byte first: 2C 01 is 300.
std::uint64_t le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

// A configuration file of the data folder's store by its key: config/xx/yy/<key>.
fs::path config_path(const fs::path& data, const std::string& key) {
  // For a key "abcd12..." this is config/ab/cd/abcd12.... The key must have at least 4 characters,
  // which callers check before they come here.
  return data / "config" / key.substr(0, 2) / key.substr(2, 2) / key;
}

struct BuildRow {
  fs::path config;
  std::string keyring;  // the row's key ring configuration, empty when it names none
};

// The build configuration path named by the active row of ".build.info" (of `product` when given).
std::expected<BuildRow, Error> config_from_build_info(const fs::path& folder, const fs::path& data,
                                                      std::string_view product) {
  auto text = read_text(folder / ".build.info");
  if (!text) return std::unexpected(text.error());
  std::vector<std::string> lines;
  for (auto& line : split(*text, '\n')) {
    std::string t = trim(line);
    // Blank and comment lines are dropped first, so lines[0] is the column header whatever
    // precedes it.
    if (!t.empty() && t[0] != '#') lines.push_back(std::move(t));
  }
  if (lines.empty()) return fail(bad_format, "empty .build.info");
  // A UTF-8 byte order mark would otherwise become part of the first column's name, and that
  // column would not be found.
  if (lines[0].starts_with("\xEF\xBB\xBF")) lines[0].erase(0, 3);
  int active = -1, build_key = -1, product_col = -1, keyring_col = -1;
  const auto header = split(lines[0], '|');
  for (int i = 0; i < static_cast<int>(header.size()); ++i) {
    // Only the part before "!" names the column, so "Active!X" counts as "active". If a name
    // occurs twice, the first column is taken.
    const std::string name = lower(trim(header[i].substr(0, header[i].find('!'))));
    if (name == "active" && active < 0) active = i;
    if (name == "build key" && build_key < 0) build_key = i;
    if (name == "product" && product_col < 0) product_col = i;
    if (name == "keyring" && keyring_col < 0) keyring_col = i;
  }
  if (active < 0 || build_key < 0) return fail(bad_format, ".build.info lacks its Active or Build Key column");
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const auto row = split(lines[r], '|');
    auto field = [&](int col) {
      // A column that the header lacks (-1) or that a short row does not reach reads as empty
      // text.
      return col >= 0 && col < static_cast<int>(row.size()) ? trim(row[col]) : std::string();
    };
    if (field(active) != "1") continue;
    // The product is compared with its letter case. When there is no product column, the field is
    // empty and no row can match.
    if (!product.empty() && field(product_col) != product) continue;
    const std::string key = lower(field(build_key));
    // Must precede config_path, which cuts the key into pieces. A key of hexadecimal digits alone
    // also cannot bring path separators into the path.
    if (key.size() < 4 || !parse_hex(key)) return fail(bad_format, "bad build key in .build.info");
    return BuildRow{config_path(data, key), lower(field(keyring_col))};
  }
  if (!product.empty()) return fail(file_not_found, fmt::format("no active build of product {}", product));
  return fail(file_not_found, "no active build in .build.info");
}

std::expected<std::map<std::string, std::string>, Error> read_config(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  std::map<std::string, std::string> values;
  for (const auto& line : split(*text, '\n')) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first "=", so a value may contain more of them. Of two lines with the same
    // name, emplace keeps the first.
    values.emplace(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
  }
  return values;
}

using KeyMap = std::unordered_map<std::string, Location>;

// Loads the newest index file of every bucket in the data folder's "data" folder.
std::expected<KeyMap, Error> read_indexes(const fs::path& data_files) {
  std::error_code ec;
  std::map<std::string, std::pair<std::string, fs::path>> newest;  // bucket -> (version, path)
  for (const auto& entry : fs::directory_iterator(data_files, ec)) {
    const std::string name = entry.path().filename().string();
    // The name is 2 digits of bucket, 8 of version and ".idx": "0500000012.idx" is version
    // 00000012 of bucket 05.
    if (name.size() != 14 || !name.ends_with(".idx") || !parse_hex(name.substr(0, 10))) continue;
    auto& slot = newest[lower(name.substr(0, 2))];
    // Versions are equally long and in lower case, so comparing them as text orders them as
    // numbers.
    if (slot.second.empty() || lower(name.substr(2, 8)) > slot.first) slot = {lower(name.substr(2, 8)), entry.path()};
  }
  if (ec) return fail(path_not_found, fmt::format("cannot list {}", data_files.string()));
  if (newest.empty()) return fail(file_not_found, fmt::format("no index files in {}", data_files.string()));

  KeyMap keys;
  for (const auto& [bucket, file] : newest) {
    auto text = read_text(file.second);
    if (!text) return std::unexpected(text.error());
    const auto* p = reinterpret_cast<const std::uint8_t*>(text->data());
    const std::size_t size = text->size();
    const std::string name = file.second.filename().string();
    if (size < 8) return fail(bad_format, fmt::format("truncated index {}", name));
    const std::uint64_t head_size = le(p, 4);
    // The header block follows 8 bytes, is padded to a multiple of 16 and is followed by 8 bytes
    // that begin with the entries' size. For head_size 16: 8 + 16 + 15 = 39, rounded down to 32,
    // plus 8 puts the entries at 40.
    const std::uint64_t entries_at = ((8 + head_size + 15) & ~std::uint64_t{15}) + 8;
    // Besides refusing short files, this makes the layout bytes up to p[15] readable, as
    // `entries_at` is then at least 40.
    if (head_size < 16 || entries_at > size) return fail(bad_format, fmt::format("truncated index {}", name));
    // The loop below has its field widths fixed: 9 key bytes, 5 of packed position and 4 of size,
    // 18 together. A file that declares other widths has to be refused, or its entries would be
    // misread.
    if (le(p + 8, 2) != 7 || p[11] != 0 || p[12] != 4 || p[13] != 5 || p[14] != index_key_bytes || p[15] != 30) {
      return fail(not_supported, fmt::format("unsupported index layout in {}", name));
    }
    const std::uint64_t entries_size = le(p + entries_at - 8, 4);
    if (entries_size > size - entries_at || entries_size % 18 != 0) {
      return fail(bad_format, fmt::format("index entries out of range in {}", name));
    }
    for (std::uint64_t at = entries_at; at < entries_at + entries_size; at += 18) {
      // The top 10 of the 40 bits are the data file's number and the low 30 the offset in it. The
      // bytes 00 80 00 01 00 give file 2, offset 256. The size after them is stored the other way
      // round, lowest byte first.
      const std::uint64_t packed = be(p + at + 9, 5);
      Location loc{{},
                   static_cast<std::uint32_t>(packed >> 30),
                   packed & ((1u << 30) - 1),
                   static_cast<std::uint32_t>(le(p + at + 14, 4))};
      std::copy_n(p + at, index_key_bytes, loc.key.begin());
      // The key is raw bytes that may include zeros, so its length is given explicitly. If a key
      // comes up again, the first location stays.
      keys.emplace(std::string(reinterpret_cast<const char*>(p + at), index_key_bytes), loc);
    }
  }
  return keys;
}

// Pads to three digits: 7 gives "data.007", while 1023 keeps its four.
std::string data_file_name(std::uint32_t archive) { return fmt::format("data.{:03}", archive); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the data file of `loc` and checks the header in front of the encoded bytes.
std::expected<FilePtr, Error> open_encoded(const fs::path& data_files, const Location& loc) {
  const fs::path path = data_files / data_file_name(loc.archive);
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(file_not_found, fmt::format("cannot open {}", path.string()));
  std::uint8_t head[data_header_bytes];
  // The size test also protects the callers, which subtract data_header_bytes from loc.size and
  // would wrap on a smaller value.
  if (loc.size < data_header_bytes || fseeko(file.get(), static_cast<off_t>(loc.offset), SEEK_SET) != 0 ||
      std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
    return fail(bad_format, fmt::format("truncated entry in {}", path.string()));
  }
  // The header holds the key with its bytes reversed, and the entry's size.
  for (std::size_t i = 0; i < index_key_bytes; ++i) {
    // Head bytes 0 to 15 are the reversed key, so key byte 0 is at 15 and the ninth at 7. The
    // index keeps only these nine, and the rest cannot be compared.
    if (head[15 - i] != loc.key[i]) return fail(bad_format, fmt::format("entry key mismatch in {}", path.string()));
  }
  if (le(head + 16, 4) != loc.size) return fail(bad_format, fmt::format("entry size mismatch in {}", path.string()));
  return file;
}

// Reads and decodes a whole encoded file of at most `limit` content bytes (used for the manifests).
std::expected<std::vector<std::uint8_t>, Error> read_encoded(const fs::path& data_files, const Location& loc,
                                                             std::uint64_t limit, const KeyRing& keys) {
  auto file = open_encoded(data_files, loc);
  if (!file) return std::unexpected(file.error());
  auto chunks = read_blte_chunks(file->get(), loc.offset + data_header_bytes, loc.size - data_header_bytes);
  if (!chunks) return std::unexpected(chunks.error());
  std::vector<std::uint8_t> out, encoded, decoded;
  for (std::size_t i = 0; i < chunks->size(); ++i) {
    const BlteChunk& c = (*chunks)[i];
    if (!read_blte_chunk(file->get(), c, encoded)) return fail(bad_format, "truncated frame");
    // A chunk never decodes to more than the limit it is given, so `out` stays within `limit` and
    // the subtraction cannot wrap.
    auto done = decode_blte_chunk(encoded, c.decoded_size, limit - out.size(), decoded,
                                  ChunkContext{&keys, static_cast<std::uint32_t>(i)});
    if (!done) return std::unexpected(done.error());
    out.insert(out.end(), decoded.begin(), decoded.end());
  }
  return out;
}

// The content size a "<name>-size = <content size> <encoded size>" line states.
std::expected<std::uint64_t, Error> stated_size(const std::map<std::string, std::string>& values,
                                                const std::string& name, std::string_view what) {
  const auto line = values.find(name + "-size");
  if (line == values.end()) return fail(not_supported, fmt::format("the build configuration states no {} size", what));
  // For "5000 3000" the first field gives 5000; the encoded size after it is not used.
  const std::string first = split(line->second, ' ').front();
  std::uint64_t size = 0;
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), size);
  // The number must fill the whole field, so "50x0" is refused instead of being read as 50.
  if (error != std::errc() || end != first.data() + first.size())
    return fail(bad_format, fmt::format("bad {} size", what));
  return size;
}

// The index key (the first 9 bytes of the encoded key) of a "<name> = <content key> <encoded key>" line.
std::expected<std::string, Error> manifest_key(const std::string& text, const std::string& name) {
  const auto keys_text = split(text, ' ');
  std::optional<std::vector<std::uint8_t>> key;
  // The second key is taken because the index files list data by encoded key, not by content key.
  if (keys_text.size() >= 2) key = parse_hex(keys_text[1]);
  if (!key || key->size() < index_key_bytes) return fail(bad_format, fmt::format("bad {} key", name));
  return std::string(reinterpret_cast<const char*>(key->data()), index_key_bytes);
}

// The keys of the key ring configuration `key` in the data folder's store: "key-<name> = <key>" lines, the
// name a 64-bit number and the key 16 bytes, both in hexadecimal. No key ring: no keys.
std::expected<KeyRing, Error> read_key_ring(const fs::path& data, const std::string& key) {
  KeyRing keys;
  if (key.empty()) return keys;
  // The same check as for a build key, and for the same reason: config_path needs 4 characters.
  if (key.size() < 4 || !parse_hex(key)) return fail(bad_format, "bad key ring key");
  auto values = read_config(config_path(data, key));
  if (!values) return std::unexpected(values.error());
  for (const auto& [name, value] : *values) {
    if (!lower(name).starts_with("key-")) continue;
    // The prefix may be in any letter case but is 4 characters long either way, so the number
    // starts at 4.
    const std::string number = name.substr(4);
    std::uint64_t key_name = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), key_name, 16);
    const auto bytes = parse_hex(value);
    // The whole text must be a number of 1 to 16 hexadecimal digits without "0x":
    // "key-00000000000000FF" names key 255.
    if (number.empty() || number.size() > 16 || error != std::errc() || end != number.data() + number.size() ||
        !bytes || bytes->size() != 16)
      return fail(bad_format, fmt::format("bad key ring entry {}", name));
    std::array<std::uint8_t, 16> bits;
    std::copy(bytes->begin(), bytes->end(), bits.begin());
    keys.emplace(key_name, bits);
  }
  return keys;
}

// The virtual file system manifest: a tree of name fragments whose leaves name span lists, each span
// naming an encoded file through the content file table.
// The build configuration's further manifests, by index key, with the content size each may decode to.
struct NestedManifests {
  // Keyed by the same raw 9 bytes as KeyMap, so a span's key can be looked up directly.
  std::map<std::string, std::uint64_t> limits;
  std::function<std::expected<std::vector<std::uint8_t>, Error>(const Location&, std::uint64_t)> read;
};

// Manifests nest at most this deep.
constexpr int max_manifest_depth = 8;

// Walks one manifest and appends its files to lists owned by the caller. It only refers to the
// manifest's bytes, the key map and the nested manifests, so all of them must outlive it. A nested
// manifest gets an object of its own that writes to the same lists.
class Manifest {
 public:
  Manifest(std::span<const std::uint8_t> bytes, const KeyMap& keys, const NestedManifests& nested,
           std::vector<std::string> enclosing = {})
      : m_(bytes), keys_(keys), nested_(nested), enclosing_(std::move(enclosing)) {}

  // Lists the manifest's files, their names after `prefix`.
  std::expected<void, Error> parse(std::vector<FileEntry>& entries, std::vector<std::vector<Span>>& spans,
                                   const std::string& prefix = {}) {
    if (m_.size() < 38 || m_[0] != 'T' || m_[1] != 'V' || m_[2] != 'F' || m_[3] != 'S') {
      return fail(bad_format, "the root manifest is damaged");
    }
    if (m_[4] != 1) return fail(not_supported, fmt::format("unsupported manifest version {}", m_[4]));
    const std::size_t header_size = m_[5];
    key_size_ = m_[6];
    flags_ = static_cast<std::uint32_t>(be(&m_[8], 4));
    // file_spans takes index_key_bytes from each content table entry, so shorter keys cannot be
    // accepted.
    if (header_size < 38 || header_size > m_.size() || key_size_ < index_key_bytes) {
      return fail(bad_format, "the root manifest is damaged");
    }
    // The three tables are given as pairs of a 4-byte offset and a 4-byte size, all within the 38
    // bytes checked above.
    if (!table(12, path_) || !table(20, vfs_) || !table(28, cft_))
      return fail(bad_format, "manifest table out of range");
    cft_offset_bytes_ = width_for(cft_.size());
    // With this flag, content table entries hold an offset into one more table. That table's
    // contents are not used, but its size sets the offset's width and with it the length of an
    // entry. Its offset and size end at byte 46, hence the larger header.
    if (flags_ & 2) {
      std::span<const std::uint8_t> est;
      if (header_size < 46 || !table(38, est)) return fail(bad_format, "manifest table out of range");
      est_offset_bytes_ = width_for(est.size());
    }
    entries_ = &entries;
    spans_ = &spans;
    return folder(0, path_.size(), prefix, 0);
  }

 private:
  // The fewest bytes that can hold `size` itself: 255 gives 1, 256 gives 2 and 70000 gives 3.
  // Spans store their content table offsets in this width, so a wrong result would shift every
  // later field.
  static std::size_t width_for(std::size_t size) {
    return size > 0xFFFFFF ? 4 : size > 0xFFFF ? 3 : size > 0xFF ? 2 : 1;
  }

  bool table(std::size_t at, std::span<const std::uint8_t>& out) const {
    const std::uint64_t offset = be(&m_[at], 4), size = be(&m_[at + 4], 4);
    // Written as a subtraction after the first test so that no sum is formed that could overflow.
    if (offset > m_.size() || size > m_.size() - offset) return false;
    out = m_.subspan(offset, size);
    return true;
  }

  // Reads the nodes between `pos` and `end`. A node is an optional 0 byte, an optional length and
  // name fragment, another optional 0 byte, then 0xFF and a 4-byte value. The 0 bytes stand for
  // separators, so a name can be pieced together from fragments on several levels. Each node
  // starts again from `prefix`.
  std::expected<void, Error> folder(std::size_t pos, std::size_t end, const std::string& prefix, int depth) {
    // Bounds the recursion, which otherwise would go as deep as the data asks.
    if (depth > 256) return fail(bad_format, "manifest path tree too deep");
    auto damaged = [] { return fail(bad_format, "manifest path table damaged"); };
    while (pos < end) {
      std::string name = prefix;
      // No separator right after a folder's name or the ":" that follows the name of a nested manifest.
      auto separator = [&] {
        if (!name.empty() && name.back() != '\\' && name.back() != ':') name += '\\';
      };
      if (path_[pos] == 0) separator(), ++pos;
      // 0xFF here begins the value and is not a length, so a fragment has at most 254 characters.
      if (pos < end && path_[pos] != 0xFF) {
        const std::size_t len = path_[pos++];
        if (len > end - pos) return damaged();
        name.append(reinterpret_cast<const char*>(&path_[pos]), len);
        pos += len;
      }
      if (pos < end && path_[pos] == 0) separator(), ++pos;
      // `pos` never exceeds `end`, so the difference is valid. The 5 bytes are the 0xFF mark and
      // the value.
      if (end - pos < 5 || path_[pos] != 0xFF) return damaged();
      const std::uint32_t value = static_cast<std::uint32_t>(be(&path_[pos + 1], 4));
      pos += 5;
      if (value & 0x80000000u) {
        // A folder: its size counts the value word and the nodes below it.
        const std::size_t size = value & 0x7FFFFFFFu;
        // The value 0x80000014 states 20 bytes; 4 of them are the value itself, so the nodes below
        // take the next 16.
        if (size < 4 || size - 4 > end - pos) return damaged();
        auto inner = folder(pos, pos + size - 4, name, depth + 1);
        if (!inner) return inner;
        pos += size - 4;
      } else {
        auto file = file_spans(value);
        if (!file) return std::unexpected(file.error());
        const std::string key(file->front().location.key.begin(), file->front().location.key.end());
        // front() is valid because file_spans never returns an empty list. Only a file of a single
        // span can be a nested manifest; others are listed as plain files even if a key matches.
        if (const auto nested = nested_.limits.find(key); file->size() == 1 && nested != nested_.limits.end()) {
          // Another manifest: its files are this one's, listed under the name and ":".
          if (std::find(enclosing_.begin(), enclosing_.end(), key) != enclosing_.end() ||
              enclosing_.size() >= max_manifest_depth)
            return fail(bad_format, "the manifests enclose each other");
          auto bytes = nested_.read(file->front().location, nested->second);
          if (!bytes) return std::unexpected(bytes.error());
          // Copied so that the key applies to this branch only; a sibling may refer to the same
          // manifest again.
          std::vector<std::string> enclosing = enclosing_;
          enclosing.push_back(key);
          // `inner` only views `bytes`, which lives until the end of this block, after the parse
          // is done.
          Manifest inner(*bytes, keys_, nested_, std::move(enclosing));
          if (auto parsed = inner.parse(*entries_, *spans_, name + ":"); !parsed) return parsed;
          continue;
        }
        std::uint64_t total = 0;
        for (const Span& s : *file) total += s.size;
        // Both lists grow together, here and nowhere else, so that entry i and span list i belong
        // to the same file. Storage::open_file relies on it.
        entries_->push_back({std::move(name), total});
        spans_->push_back(std::move(*file));
      }
    }
    return {};
  }

  // `at` is an offset into the file table: one byte with the number of spans, then for each span
  // its start in the content, its size and an offset into the content table.
  std::expected<std::vector<Span>, Error> file_spans(std::size_t at) const {
    auto damaged = [] { return fail(bad_format, "manifest file entry damaged"); };
    if (at >= vfs_.size()) return damaged();
    const std::size_t count = vfs_[at++];
    if (count == 0 || count > 224) return damaged();
    std::vector<Span> spans;
    for (std::size_t i = 0; i < count; ++i) {
      // `at` can reach the table's end but not pass it, so the difference does not wrap.
      if (vfs_.size() - at < 8 + cft_offset_bytes_) return damaged();
      const std::uint64_t ref_offset = be(&vfs_[at], 4), size = be(&vfs_[at + 4], 4);
      const std::size_t cft_at = be(&vfs_[at + 8], cft_offset_bytes_);
      at += 8 + cft_offset_bytes_;
      // An entry is the key, 4 bytes, the optional extra offset and 4 bytes of content size. With
      // 9-byte keys that is 17 bytes, or 19 when the extra offset takes 2.
      const std::size_t entry_size = key_size_ + 4 + ((flags_ & 2) ? est_offset_bytes_ : 0) + 4;
      if (cft_at > cft_.size() || entry_size > cft_.size() - cft_at) return damaged();
      const std::string key(reinterpret_cast<const char*>(&cft_[cft_at]), index_key_bytes);
      const auto found = keys_.find(key);
      if (found == keys_.end()) return fail(file_not_found, "a stored file's data is missing from the indexes");
      // The entry ends with the encoded file's content size.
      const std::uint64_t content_size = be(&cft_[cft_at + entry_size - 4], 4);
      spans.push_back({found->second, ref_offset, size, content_size});
    }
    return spans;
  }

  std::span<const std::uint8_t> m_;
  const KeyMap& keys_;
  const NestedManifests& nested_;
  // The manifest's own key is the last one, since both callers add it; this is what catches a
  // manifest that names itself.
  std::vector<std::string> enclosing_;  // index keys of the manifests this one lies in
  std::size_t key_size_ = 0;
  std::uint32_t flags_ = 0;
  std::span<const std::uint8_t> path_, vfs_, cft_;
  std::size_t cft_offset_bytes_ = 1, est_offset_bytes_ = 0;
  // Set by parse() before the walk, which writes through them; they point into the caller's lists.
  std::vector<FileEntry>* entries_ = nullptr;
  std::vector<std::vector<Span>>* spans_ = nullptr;
};

}  // namespace

std::expected<Storage, Error> Storage::open(std::string_view path_text) {
  std::string text(path_text);
  std::string product;
  // "folder\*product" selects one product of a storage holding several.
  const auto star = text.rfind('*');
  // The last "*" counts only if no separator follows it. "games\*abc" gives product "abc" and
  // leaves "games\", whose trailing separator is removed next.
  if (star != std::string::npos && text.find_first_of("\\/", star) == std::string::npos) {
    product = text.substr(star + 1);
    text.erase(star);
  }
  while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  if (text.empty()) return fail(path_not_found, "no storage path");

  std::error_code ec;
  const fs::path path(text);
  fs::path data, config;
  std::string keyring;
  if (fs::is_regular_file(path, ec)) {
    // A build configuration lies in the data folder itself or in its config/xx/yy/ store.
    config = path;
    data = path.parent_path();
    // For X/config/ab/cd/<key> the parent is X/config/ab/cd, and two levels up is X/config. Its
    // name shows that the file lies in the store, so the data folder becomes X.
    const fs::path store = data.parent_path().parent_path();
    if (store.filename() == "config" && !store.parent_path().empty()) data = store.parent_path();
  } else if (fs::is_directory(path, ec)) {
    data = path / "Data";
    if (!fs::is_directory(data, ec)) {
      // Where file names are case-sensitive the folder may be spelled differently, so the listing
      // is searched. An empty path marks that nothing was found.
      data.clear();
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        if (lower(entry.path().filename().string()) == "data" && entry.is_directory(ec)) {
          data = entry.path();
          break;
        }
      }
      if (data.empty()) return fail(path_not_found, fmt::format("no data folder in {}", text));
    }
    auto found = config_from_build_info(path, data, product);
    if (!found) return std::unexpected(found.error());
    config = found->config;
    keyring = found->keyring;
  } else {
    return fail(path_not_found, fmt::format("{} does not exist", text));
  }

  auto values = read_config(config);
  if (!values) return std::unexpected(values.error());
  const auto root = values->find("vfs-root");
  if (root == values->end()) return fail(not_supported, "the build configuration names no root manifest");
  auto root_key = manifest_key(root->second, "root manifest");
  if (!root_key) return std::unexpected(root_key.error());
  // A key ring named by the build configuration replaces the one from the .build.info row.
  if (const auto ring = values->find("keyring"); ring != values->end() && !ring->second.empty())
    keyring = lower(split(ring->second, ' ').front());
  auto ring = read_key_ring(data, keyring);
  if (!ring) return std::unexpected(ring.error());
  // Shared so that a File keeps the keys alive for itself, even after the Storage is gone.
  auto keys_of_frames = std::make_shared<const KeyRing>(std::move(*ring));

  const fs::path data_files = data / "data";
  auto keys = read_indexes(data_files);
  if (!keys) return std::unexpected(keys.error());
  const auto root_loc = keys->find(*root_key);
  if (root_loc == keys->end()) return fail(file_not_found, "the root manifest is missing from the indexes");
  // "vfs-root-size = <content size> <encoded size>" bounds what the manifest may decode to.
  auto root_limit = stated_size(*values, "vfs-root", "root manifest");
  if (!root_limit) return std::unexpected(root_limit.error());
  const KeyRing& frame_keys = *keys_of_frames;
  auto manifest = read_encoded(data_files, root_loc->second, *root_limit, frame_keys);
  if (!manifest) return std::unexpected(manifest.error());

  // "vfs-1", "vfs-2" ... name the manifests that the root's files may be.
  NestedManifests nested;
  // The captured locals outlive every call, because nested manifests are read only while
  // tree.parse runs in this function.
  nested.read = [&](const Location& loc, std::uint64_t limit) {
    return read_encoded(data_files, loc, limit, frame_keys);
  };
  for (const auto& [name, value] : *values) {
    // The size lines are fetched by stated_size below. Every other "vfs-" line needs a valid key
    // and a size line, or opening fails.
    if (!name.starts_with("vfs-") || name == "vfs-root" || name.ends_with("-size")) continue;
    auto key = manifest_key(value, name + " manifest");
    if (!key) return std::unexpected(key.error());
    auto limit = stated_size(*values, name, name + " manifest");
    if (!limit) return std::unexpected(limit.error());
    nested.limits.emplace(*key, *limit);
  }

  Storage storage;
  storage.data_folder_ = data_files.string();
  storage.keys_ = keys_of_frames;
  // The root's own key begins the list of enclosing manifests, so a reference back to the root is
  // noticed.
  Manifest tree(*manifest, *keys, nested, {*root_key});
  if (auto parsed = tree.parse(storage.entries_, storage.spans_); !parsed) return std::unexpected(parsed.error());
  for (std::size_t i = 0; i < storage.entries_.size(); ++i) {
    const std::string& name = storage.entries_[i].name;
    // The first entry with a folded name owns it. With "A.txt" as entry 0 and "a.txt" as entry 1,
    // both spellings go into the exact map, and any other, such as "A.TXT", finds entry 0.
    const auto [first, inserted] = storage.by_folded_name_.emplace(lower(name), i);
    if (!inserted) {
      // Names that differ only in letter case: each spelling finds its own file.
      storage.by_exact_name_.emplace(storage.entries_[first->second].name, first->second);
      storage.by_exact_name_.emplace(name, i);
    }
  }
  return storage;
}

std::expected<File, Error> Storage::open_file(std::string_view name) const {
  // An index one past the end stands for "not found yet". The exact map is asked first, as the
  // folded one knows only the first of several spellings.
  std::size_t index = entries_.size();
  if (!by_exact_name_.empty()) {
    if (const auto exact = by_exact_name_.find(std::string(name)); exact != by_exact_name_.end()) index = exact->second;
  }
  if (index == entries_.size()) {
    const auto found = by_folded_name_.find(lower(name));
    if (found == by_folded_name_.end()) return fail(file_not_found, fmt::format("{} is not in the storage", name));
    index = found->second;
  }
  // The constructor takes the folder and spans by value, so the File has its own copies and needs
  // nothing but the shared keys from here on.
  return File(data_folder_, spans_[index], entries_[index].size, keys_);
}

// The span being read: its data file, its frames, and the decoded bytes of the current frame. The
// buffers keep their room from frame to frame.
struct File::Stream {
  FilePtr file;
  std::vector<BlteChunk> chunks;
  std::size_t next_chunk = 0;
  std::vector<std::uint8_t> encoded;
  std::vector<std::uint8_t> decoded;
  // Equal to decoded.size() when the frame is used up. That also holds for a new stream, where
  // both are 0, so the first frame is loaded the same way.
  std::size_t decoded_at = 0;
  std::uint64_t skip = 0;      // content bytes before the span's start still to pass over
  std::uint64_t produced = 0;  // content bytes decoded from the encoded file so far
};

File::File(std::string data_folder, std::vector<Span> spans, std::uint64_t size, std::shared_ptr<const KeyRing> keys)
    : data_folder_(std::move(data_folder)), keys_(std::move(keys)), spans_(std::move(spans)), size_(size) {}
// These are defined here, after Stream, because destroying a stream needs the complete type.
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

// Fills the buffer across frames and spans and returns the number of bytes placed. Fewer than
// asked, or 0 for a buffer with room, means the end of the file.
std::expected<std::size_t, Error> File::read(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size() && span_index_ < spans_.size()) {
    const Span& span = spans_[span_index_];
    // Tested before a stream is opened, so a span of size 0 is passed over without touching its
    // data file.
    if (span_done_ == span.size) {
      ++span_index_;
      span_done_ = 0;
      stream_.reset();
      continue;
    }
    if (!stream_) {
      auto file = open_encoded(data_folder_, span.location);
      if (!file) return std::unexpected(file.error());
      auto chunks = read_blte_chunks(file->get(), span.location.offset + data_header_bytes,
                                     span.location.size - data_header_bytes);
      if (!chunks) return std::unexpected(chunks.error());
      stream_ = std::make_unique<Stream>();
      stream_->file = std::move(*file);
      stream_->chunks = std::move(*chunks);
      // Decoding always begins with the first frame, so content before the span's start has to be
      // decoded and dropped.
      stream_->skip = span.offset;
    }
    Stream& s = *stream_;
    if (s.decoded_at == s.decoded.size()) {
      if (s.next_chunk == s.chunks.size()) return fail(bad_format, "a stored file ends early");
      // Taken before `next_chunk` moves on below, because decryption needs this chunk's own index.
      const ChunkContext context{keys_.get(), static_cast<std::uint32_t>(s.next_chunk)};
      const BlteChunk& c = s.chunks[s.next_chunk++];
      if (!read_blte_chunk(s.file.get(), c, s.encoded)) return fail(bad_format, "truncated frame");
      // What the encoded file may still produce by its stated content size; the min keeps the
      // result from going below zero.
      const std::uint64_t left = span.content_size - std::min(span.content_size, s.produced);
      // A frame of a stated size that the caller wants whole is decoded straight into its buffer.
      if (s.skip == 0 && c.decoded_size != 0 && c.decoded_size <= buffer.size() - done &&
          c.decoded_size <= span.size - span_done_) {
        auto decoded = decode_blte_chunk_into(s.encoded, left, buffer.subspan(done, c.decoded_size), context);
        if (!decoded) return std::unexpected(decoded.error());
        // Both are reset together so that the next turn sees a used-up frame and loads another.
        s.decoded.clear();
        s.decoded_at = 0;
        s.produced += c.decoded_size;
        span_done_ += c.decoded_size;
        done += c.decoded_size;
        continue;
      }
      auto decoded = decode_blte_chunk(s.encoded, c.decoded_size, left, s.decoded, context);
      if (!decoded) return std::unexpected(decoded.error());
      s.decoded_at = 0;
      s.produced += s.decoded.size();
    }
    const std::size_t available = s.decoded.size() - s.decoded_at;
    if (s.skip > 0) {
      // With 100 bytes to skip and frames of 64, the first frame is passed whole and 36 bytes of
      // the second.
      const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(s.skip, available));
      s.skip -= passed;
      s.decoded_at += passed;
      continue;
    }
    // The frame, the buffer and the span each set a bound. Whatever remains of the frame stays in
    // the stream for the next turn or call.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>({available, buffer.size() - done, span.size - span_done_}));
    std::copy_n(s.decoded.data() + s.decoded_at, n, buffer.data() + done);
    s.decoded_at += n;
    span_done_ += n;
    done += n;
  }
  return done;
}

}  // namespace casc
