#pragma once
// What the save data codec takes from the legacy digest: absorbing one bare 64-byte block into the state
// (no padding, no length block).
#include <cstdint>

#include "archives/legacy_digest.hpp"

namespace morvellian {

/// The state of `context` absorbs the block.
inline void LegacyDigestBlock(LegacyShaContext &context, const uint8_t (&block)[64])
{
	HashLegacyShaBlock(context, block);
}

} // namespace morvellian
