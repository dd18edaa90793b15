#include "hostinterface/host_state.hpp"

namespace morvellian {

void InvalidateSavedHostState()
{
}

} // namespace morvellian

extern "C" uint32_t HostSaveState(uint8_t * /*buffer*/, uint32_t /*capacity*/)
{
	return 0;
}

extern "C" bool HostLoadState(const uint8_t * /*data*/, uint32_t /*size*/)
{
	return false;
}
