#pragma once
// A hunter's join message with set bonuses and identity, announcing a checkpoint of the given size.

#include <cstddef>
#include <cstdint>

#include "survivors_hunt/coop_protocol.hpp"

namespace morvellian::test {

inline CoopJoin SampleJoin(uint32_t size)
{
	CoopJoin join;
	join.bonuses = { 20, 50, 10, 10, 5, 1 };
	for (std::size_t i = 0; i < join.identity.size(); ++i)
		join.identity[i] = static_cast<uint8_t>(i + 1);
	join.checkpointSize = size;
	return join;
}

} // namespace morvellian::test
