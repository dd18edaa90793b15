// Test driver of the manifest readers: re-emits a parsed manifest as canonical JSON with every default
// filled in, or writes the fixture manifests.
//   host_manifest_dump env FILE        the environment manifest (env/env.resolved.json)
//   host_manifest_dump mapping FILE    the resolved model mapping (mapping.resolved.json)
//   host_manifest_dump fixtures DIR    writes DIR/env/env.resolved.json and DIR/mapping.resolved.json
// A file that fails to read prints the reader's error and exits with 1.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/frame/manifest/text_file.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_models/resolved_mapping.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"

namespace {

using namespace skarvendel_host::app;

template <class T>
int dump(const std::string& path, manifest::TextFileCap cap) {
  auto text = manifest::read_text_file(path, cap);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), text.error().c_str());
    return 1;
  }
  auto record = manifest::read_json<T>(*text);
  if (!record) {
    std::fprintf(stderr, "%s\n", record.error().text().c_str());
    return 1;
  }
  std::fputs(manifest::to_canonical_json(*record).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: host_manifest_dump env|mapping FILE | fixtures DIR\n", stderr);
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "env") return dump<v2a_env::EnvFile>(argv[2], manifest::kEnvContractCap);
  if (mode == "mapping") return dump<v2a_models::ResolvedFile>(argv[2], manifest::kResolvedMappingCap);
  if (mode == "fixtures") {
    const std::string dir = argv[2];
    fixtures::v2a_manifest::write(dir + "/env/env.resolved.json", fixtures::v2a_manifest::env_manifest());
    fixtures::v2a_manifest::write(dir + "/mapping.resolved.json", fixtures::v2a_manifest::resolved_mapping());
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
