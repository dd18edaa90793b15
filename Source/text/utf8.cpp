#include "text/utf8.hpp"

#include <cstring>

namespace morvellian {

void CopyUtf8Truncated(char *dest, std::string_view source, std::size_t size)
{
	std::size_t count = source.size();
	if (count > size - 1) {
		count = size - 1;
		// Move the cut back while the first byte left out continues a sequence.
		while (count > 0 && (static_cast<unsigned char>(source[count]) & 0xC0) == 0x80)
			--count;
	}
	std::memcpy(dest, source.data(), count);
	dest[count] = '\0';
}

} // namespace morvellian
