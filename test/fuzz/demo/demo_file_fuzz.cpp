// Fuzzes the demo file reader: any bytes either give a header and a list of messages (with the offset of a
// cut last message inside the file) or an error that names an offset; a file of version 2 or later that was
// read is written again and reads back whole to the same settings and messages, the host's float payloads bit
// for bit (older files can map events to type bytes that a newer file cannot hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "engine/demo_file.hpp"

using namespace morvellian;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::expected<DemoFile, std::string> file = ParseDemoFile(bytes);
  if (!file) {
    if (file.error().find("offset") == std::string::npos) std::abort();
    return 0;
  }
  if (file->cutAt && *file->cutAt >= size) std::abort();
  if (file->header.version < 2) return 0;
  std::vector<uint8_t> written;
  AppendDemoHeader(written, file->header);
  for (const DemoMessage& message : file->messages) AppendDemoMessage(written, message);
  if (file->closed) AppendDemoMessageHeader(written, DemoMessageType::RecordingEnd, 0);
  const std::expected<DemoFile, std::string> again = ParseDemoFile(written);
  if (!again || again->messages != file->messages || again->cutAt || again->closed != file->closed ||
      (file->header.version >= 4 ? again->header.settings != file->header.settings : false) ||
      (file->header.version >= 6
           ? again->header.newGame != file->header.newGame || again->header.levelSeeds != file->header.levelSeeds
           : false))
    std::abort();
  return 0;
}
