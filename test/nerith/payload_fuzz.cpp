// Payload texts: any text parses without fault, and any value written with escape_payload_value reads
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nerith_api/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)nerith_api::parse_payload_text(text);
  const auto p = nerith_api::parse_payload_text("k=" + nerith_api::escape_payload_value(text));
  auto it = p.fields.find("k");
  if (p.fields.size() != 1 || it == p.fields.end() || it->second != text) std::abort();
  return 0;
}
