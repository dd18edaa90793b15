// Reads arbitrary bytes as the converter's outside texts: a unit description file (with its state
// machine, through an access holding just these bytes), the rows of a .build.info file, and a mapping
// recipe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mapping/recipe.hpp"
#include "storage/build_info.hpp"
#include "unit/unit.hpp"

namespace {

// Every name reads as the fuzzer's bytes.
class OneFile : public v2a_convert::storage::AssetAccess {
 public:
  explicit OneFile(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  v2a_convert::storage::Result<v2a_convert::storage::Bytes> read(std::string_view) override { return bytes_; }
  v2a_convert::storage::Result<v2a_convert::storage::Bytes> granny(std::string_view) override { return bytes_; }
  v2a_convert::storage::Result<const v2a_convert::storage::Listing*> listing() override { return &names; }
  v2a_convert::storage::Listing names;
  v2a_convert::storage::Result<void> prefetch(std::span<const std::string>) override { return {}; }

 private:
  v2a_convert::storage::Bytes bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OneFile access({data, size});
  const v2a_convert::unit::Listing listing = {"data/u/sm.json", "data/u/x/combined.animations"};
  if (auto unit = v2a_convert::unit::read_unit("data/u/unit.json", access, listing)) {
    (void)v2a_convert::unit::select_unit_parts(unit->parts, {{"torso", "lit"}}, size % 2 == 0);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)v2a_convert::storage::parse_build_info(text);
  (void)v2a_convert::mapping::read_mapping_recipe(text);
  return 0;
}
