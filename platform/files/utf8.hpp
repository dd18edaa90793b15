#pragma once
// UTF-8 validation for the host, runtime, tools and launcher: names, paths and texts from outside.

#include <string_view>

namespace files {

// True when `text` is well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace files
