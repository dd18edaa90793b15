#pragma once
// What the panels take from the front end's sprite loading, under the names the panel code uses for it.
#include <expected>
#include <string>
#include <string_view>

#include "render/clx_loading.hpp"

namespace morvellian {

/// A checked CLX list or sheet, or the loader's text of why it could not be had.
inline std::expected<OwnedClxSpriteSet, std::string> LoadClxExpected(std::string_view path)
{
	return LoadClxWithStatus(path);
}

} // namespace morvellian
