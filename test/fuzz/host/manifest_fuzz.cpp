// Reads arbitrary bytes as the environment manifest and as the resolved model mapping. Whatever reads
// must come back unchanged through its canonical text, and that text must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_models/resolved_mapping.hpp"

namespace {

template <class T>
void round_trip(std::string_view text) {
  namespace manifest = skarvendel_host::app::manifest;
  auto first = manifest::read_json<T>(text);
  if (!first) return;
  const std::string canonical = manifest::to_canonical_json(*first);
  auto second = manifest::read_json<T>(canonical);
  if (!second || !(*second == *first) || manifest::to_canonical_json(*second) != canonical) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<skarvendel_host::app::v2a_env::EnvFile>(text);
  round_trip<skarvendel_host::app::v2a_models::ResolvedFile>(text);
  if (auto file = skarvendel_host::app::v2a_env::read_env_file(text))
    (void)skarvendel_host::app::v2a_env::check_env_file(*file);
  return 0;
}
