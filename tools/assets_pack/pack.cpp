#include "pack.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "mpq/writer.hpp"

namespace assets_pack {

namespace {

// Archive names are looked up by hashes of their upper-cased ASCII text: other bytes would not match
// the names the core asks for.
bool plain_name(const std::string& name) {
  if (name.empty()) return false;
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
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto status = it->symlink_status(ec);
      if (ec) break;
      if (std::filesystem::is_symlink(status))
        return std::unexpected("the source folder holds a link: " + it->path().string());
      if (!std::filesystem::is_regular_file(status)) continue;
      std::string name;
      for (const auto& part : std::filesystem::relative(it->path(), folder)) {
        if (!name.empty()) name += '\\';
        name += part.string();
      }
      if (!plain_name(name)) return std::unexpected("the file name is not plain ASCII: " + it->path().string());
      if (!members.emplace(name, it->path()).second) return std::unexpected("two source folders hold " + name);
    }
    if (ec) return std::unexpected("cannot read the source folder " + folder.string() + ": " + ec.message());
  }
  return members;
}

std::expected<void, std::string> write_archive(const std::filesystem::path& out,
                                               const std::map<std::string, std::filesystem::path>& members) {
  std::error_code ec;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  morvellian::MpqArchiveWriter writer(out.string().c_str(), false);
  if (!writer.IsOpen()) return std::unexpected("cannot create the archive " + out.string());
  for (const auto& [name, path] : members) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return std::unexpected("cannot read " + path.string());
    if (!writer.writeEntry(name, bytes.data(), bytes.size()))
      return std::unexpected("cannot write " + name + " into " + out.string());
  }
  // The list of names, as archive tools expect it, so that other readers can list the archive.
  std::string list;
  for (const auto& [name, path] : members) list += name + "\r\n";
  if (!writer.writeEntry("(listfile)", list.data(), list.size()))
    return std::unexpected("cannot write the list of names into " + out.string());
  if (!writer.CloseMpqWriter()) return std::unexpected("cannot finish the archive " + out.string());
  return {};
}

}  // namespace assets_pack
