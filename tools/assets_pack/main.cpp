// sk_pack_assets OUT.mpq FOLDER [FOLDER...]: writes the archive from the folders' files (see pack.hpp).
#include <cstdio>
#include <string>
#include <vector>

#include "pack.hpp"

// Exits with 2 for a usage error, 1 when gathering or writing fails, and 0 when the archive is in
// place.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.mpq FOLDER [FOLDER...]\n", argv[0]);
    return 2;
  }
  // The folders rank equally: a name held by two of them is an error, not an override.
  std::vector<std::filesystem::path> folders(argv + 2, argv + argc);
  auto members = assets_pack::gather_members(folders);
  if (!members) {
    std::fprintf(stderr, "sk_pack_assets: %s\n", members.error().c_str());
    return 1;
  }
  if (auto written = assets_pack::write_archive(argv[1], *members); !written) {
    std::fprintf(stderr, "sk_pack_assets: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
