#pragma once
// UTF-8 validation for the host, runtime, tools and launcher: names, paths and texts from outside.

#include <string>
#include <string_view>

namespace files {

// True when `text` is well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8, each maximal ill-formed subpart replaced by U+FFFD (so "\xE2\x82" is one U+FFFD and
// "\xFF\xFF" two).
std::string lossy_utf8(std::string_view bytes);

// True when `text` holds a control character: a byte below 0x20 (NUL included), DEL, or a C1 control
// (U+0080 to U+009F) in its UTF-8 form. Names that reach the file system never hold one: a NUL ends the
// name where the system reads it ("..\0" would open ".."), and the others make names that lists and
// logs cannot show as they are.
bool has_control_character(std::string_view text);

// True when a name part is a reserved device name of Windows in any case, with or without extensions:
// CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 ("con", "Aux.txt", "nul.tar.gz"; not "console", "COM10").
// Files of these names cannot be made there, so portable names never use them.
bool is_reserved_device_name(std::string_view part);

// True when a name part is longer than a folder entry holds (255 bytes on the usual file systems), so
// that no file or folder of that name can be made.
bool is_overlong_name_part(std::string_view part);

// `text` with each byte below 0x20 and DEL written as \xNN, for lists and messages that show a name.
std::string escape_control_characters(std::string_view text);

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF; the caller checks the range) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace files
