#pragma once
// Shared pieces of the converter's suites: a temporary folder per test, file helpers, fake archive
// tools written as shell scripts, and an AssetAccess over files held in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "storage/asset_access.hpp"
#include "value/value.hpp"

namespace v2a_convert_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void write_text(const fs::path& p, std::string_view text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline void write_bytes(const fs::path& p, const Bytes& b) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// An executable shell script whose body sees the tool's arguments as "$@".
inline void write_script(const fs::path& p, std::string_view body) {
  write_text(p, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
}

// Every file below the folder, relative, in order.
inline std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A fake archive tool over the files below `store`: "list" prints the listing file, "batch" copies each
// named file into the output folder (exit status 3 when one is missing), "gr2flat" runs `flatten` with
// the tool's arguments. Every run's arguments go to `log`, every batch line to `input`.
inline void write_store_tool(const fs::path& tool, const fs::path& store, const fs::path& listing, const fs::path& log,
                             const fs::path& input, std::string_view flatten) {
  const std::string store_text = "'" + store.string() + "'";
  write_script(tool, "echo \"$*\" >> '" + log.string() + "'\n" + R"sh(case "$2" in
  list) cat ')sh" + listing.string() +
                         R"sh('; exit 0 ;;
  batch)
    while IFS= read -r line; do
      printf '%s\n' "$line" >> ')sh" +
                         input.string() + R"sh('
      rel=$(printf '%s' "${line#data:}" | tr '\\' '/')
      if [ -f )sh" + store_text +
                         R"sh(/"$rel" ]; then
        mkdir -p "$(dirname "$3/$rel")"; cp )sh" +
                         store_text + R"sh(/"$rel" "$3/$rel"
      else
        echo "missing: $line" >&2; missing=1
      fi
    done
    echo "done" >&2
    [ -n "$missing" ] && exit 3
    exit 0 ;;
  gr2flat) )sh" + std::string(flatten) +
                         R"sh(; exit 0 ;;
esac
exit 64)sh");
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("v2a_convert_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    root = fs::canonical(root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// A build-config install with the build "fx-1", a cache folder path and a tool path beside it.
class InstallFolder : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    game = root / "game";
    write_text(game / "Data/.build.config", "build-name = fx-1\n");
    cache = root / "cache";
    tool = root / "v2atool";
  }
  fs::path game, cache, tool;
};

// The sequel's files held in memory, under their normalized names; the Granny files' GRFL images are
// held beside them. It counts what is asked of it.
class MemoryAccess : public v2a_convert::storage::AssetAccess {
 public:
  std::map<std::string, Bytes> files;
  std::map<std::string, Bytes> grfl;
  int listings = 0;
  std::vector<std::vector<std::string>> prefetches;
  std::vector<std::string> reads;
  v2a_convert::storage::Listing names;

  using Result = v2a_convert::storage::Result<Bytes>;
  Result read(std::string_view name) override {
    auto n = v2a_convert::storage::normalize_archive_name(name);
    if (!n) return std::unexpected(n.error());
    reads.push_back(*n);
    const auto it = files.find(*n);
    if (it == files.end()) return std::unexpected(v2a_convert::Error("Could not read " + *n + ": missing"));
    return it->second;
  }
  Result granny(std::string_view name) override {
    auto n = v2a_convert::storage::normalize_archive_name(name);
    if (!n) return std::unexpected(n.error());
    const auto it = grfl.find(*n);
    if (it == grfl.end()) return std::unexpected(v2a_convert::Error("Cannot read " + *n + ": missing"));
    return it->second;
  }
  v2a_convert::storage::Result<const v2a_convert::storage::Listing*> listing() override {
    ++listings;
    names.clear();
    for (const auto& [k, v] : files) names.insert(k);
    for (const auto& [k, v] : grfl) names.insert(k);
    return &names;
  }
  v2a_convert::storage::Result<void> prefetch(std::span<const std::string> names) override {
    prefetches.emplace_back(names.begin(), names.end());
    return {};
  }
};

}  // namespace v2a_convert_test
