/*
 * Gives the two blend tables their single definition and static storage.
 */
#include "engine/blend_tables.hpp"

namespace morvellian {

uint8_t BlendTable[256][256];
uint16_t PairBlendTable[65536];

} // namespace morvellian
