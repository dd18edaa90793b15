/*
 * Turns folder trees into one MPQ archive in two stages: a walk builds a sorted map from member
 * name to source path, then the files are loaded and handed to the archive writer with a list of
 * their names. All contents are in memory before the first is written. The archive grows under a
 * temporary name and is renamed to the target only after the writer has closed without error, so
 * an earlier failure leaves an existing target as it was.
 */
#include "pack.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "archives/mpq_archive.hpp"
#include "archives/writer.hpp"

namespace assets_pack {

namespace {

// Archive names are looked up by hashes of their upper-cased ASCII text: other bytes would not match
// the names the core asks for.
bool plain_name(const std::string& name) {
  if (name.empty()) return false;
  // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below 0x20,
  // as positive ones above 0x7E.
  for (const char c : name)
    if (c < 0x20 || c > 0x7E || c == '/') return false;
  return true;
}

}  // namespace

std::expected<std::map<std::string, std::filesystem::path>, std::string> gather_members(
    const std::vector<std::filesystem::path>& folders) {
  std::map<std::string, std::filesystem::path> members;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      return std::unexpected("the source folder " + folder.string() + " does not exist");
    // An error while opening or advancing ends the loop instead of throwing, and the check after
    // the loop reports it.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // This looks at the entry itself without following it, so a link shows up as a link and can
      // be refused.
      const auto status = it->symlink_status(ec);
      if (ec) break;
      if (std::filesystem::is_symlink(status))
        return std::unexpected("the source folder holds a link: " + it->path().string());
      // Directories are skipped as entries, but the iterator still descends into them.
      if (!std::filesystem::is_regular_file(status)) continue;
      std::string name;
      for (const auto& part : std::filesystem::relative(it->path(), folder)) {
        if (!name.empty()) name += '\\';
        name += part.string();
      }
      if (!plain_name(name)) return std::unexpected("the file name is not plain ASCII: " + it->path().string());
      // emplace leaves an existing entry alone and returns false in second, which is how a
      // repeated name is noticed.
      if (!members.emplace(name, it->path()).second) return std::unexpected("two source folders hold " + name);
    }
    if (ec) return std::unexpected("cannot read the source folder " + folder.string() + ": " + ec.message());
  }
  return members;
}

// With 100 contents the table gets 202 slots; with seven or fewer it gets the minimum of 16.
std::expected<void, std::string> write_archive_contents(
    const std::filesystem::path& out, const std::vector<std::pair<std::string, std::string>>& contents) {
  std::error_code ec;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  // The temporary file sits in the target's own folder, so the final rename does not have to cross
  // file systems.
  const std::filesystem::path staging = out.string() + ".tmp";
  // Half full at most, so that every lookup ends after a short probe.
  const auto slots = static_cast<uint32_t>(std::max<std::size_t>(16, 2 * contents.size() + 2));
  morvellian::MpqWriterHandle* writer = nullptr;
  if (const auto opened = morvellian::MpqWriterOpen(staging.string().c_str(), slots, &writer);
      opened != morvellian::MpqSuccess)
    return std::unexpected("cannot create " + staging.string() + ": " + morvellian::MpqArchiveErrorText(opened));
  for (const auto& [name, bytes] : contents) {
    if (const auto added = morvellian::MpqWriterAddFile(writer, name.c_str(), bytes.data(), bytes.size());
        added != morvellian::MpqSuccess) {
      // The writer is closed before the file is removed, since some platforms refuse to delete an
      // open file. The error returned is the one from adding, not one from this clean-up.
      morvellian::MpqWriterClose(writer);
      std::filesystem::remove(staging, ec);
      return std::unexpected("cannot write " + name + " into " + out.string() + ": " +
                             morvellian::MpqArchiveErrorText(added));
    }
  }
  // Closing can fail too, so the archive counts as complete only once this succeeds.
  if (const auto closed = morvellian::MpqWriterClose(writer); closed != morvellian::MpqSuccess) {
    std::filesystem::remove(staging, ec);
    return std::unexpected("cannot finish " + out.string() + ": " + morvellian::MpqArchiveErrorText(closed));
  }
  std::filesystem::rename(staging, out, ec);
  if (ec) return std::unexpected("cannot put " + out.string() + " in place: " + ec.message());
  return {};
}

std::expected<void, std::string> write_archive(const std::filesystem::path& out,
                                               const std::map<std::string, std::filesystem::path>& members) {
  std::vector<std::pair<std::string, std::string>> contents;
  std::string list;
  for (const auto& [name, path] : members) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened is caught here; an empty file passes and becomes an empty
    // member.
    if (!in.good() && !in.eof()) return std::unexpected("cannot read " + path.string());
    contents.emplace_back(name, std::move(bytes));
    list += name + "\r\n";
  }
  // The list of names, as archive tools expect it, so that other readers can list the archive.
  contents.emplace_back("(listfile)", std::move(list));
  return write_archive_contents(out, contents);
}

}  // namespace assets_pack
