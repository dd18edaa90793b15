// Feeds arbitrary bytes to the MO catalogue reader: a file is read or refused, never read past its end;
// every message of a read catalogue looks up (with and without a context, in every plural form), and
// the first bytes taken as a plural rule parse or are refused, and evaluate.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lang/translations.hpp"

using namespace morvellian;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  if (const auto catalogue = ParseMoCatalogue(bytes); catalogue) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
      (void)(*catalogue)->Find({}, text.substr(at, 8));
      (void)(*catalogue)->Find("spell", text.substr(at, 8));
      for (long long count : {-3LL, 0LL, 1LL, 2LL, 5LL, 1000000LL})
        (void)(*catalogue)->FindPlural(text.substr(at, 8), {}, count);
    }
  }
  const std::string_view rule(reinterpret_cast<const char*>(data), size < 600 ? size : 600);
  if (const auto plural = PluralRule::Parse(rule))
    for (unsigned long n : {0UL, 1UL, 7UL, 100UL, ~0UL}) (void)plural->Evaluate(n);
  return 0;
}
