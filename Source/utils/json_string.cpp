/*
 * Builds the literal byte by byte in AppendJsonString, which QuoteJsonString runs on an empty
 * string.
 */
#include "utils/json_string.hpp"

namespace morvellian {

void AppendJsonString(std::string &out, std::string_view text)
{
	out.push_back('"');
	for (const char c : text) {
		// Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
		// be dropped.
		if (static_cast<unsigned char>(c) < 32)
			continue;
		if (c == '"' || c == '\\')
			out.push_back('\\');
		out.push_back(c);
	}
	out.push_back('"');
}

std::string QuoteJsonString(std::string_view text)
{
	std::string out;
	AppendJsonString(out, text);
	return out;
}

} // namespace morvellian
