// Host input records from outside: any 260 bytes under any contract version become events without
// reading outside the record, every text event is a NUL-terminated piece of at most 31 bytes, and the
// record's pointer event is applied by the game thread's side without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core_events.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	if (size < 1)
		return 0;
	if (CoreEventType() == 0)
		RegisterCoreEventType();
	EmbeddedFlag = true;
	SetHostContractVersion(1 + data[0] % HostCurrentContractVersion);
	HostInputRecord record;
	std::memset(&record, 0, sizeof(record));
	std::memcpy(&record, data + 1, std::min(size - 1, sizeof(record)));
	HostSubmitInput(record);
	SDL_Event event;
	size_t events = 0;
	while (PollHostEvent(&event)) {
		++events;
		if (IsHostPointerEventType(event.type))
			ApplyHostPointerEvent(event);
		if (event.type == SDL_TEXTINPUT && std::memchr(event.text.text, '\0', 32) == nullptr)
			std::abort();
		if (event.type == SDL_TEXTINPUT && std::strlen(event.text.text) > 31)
			std::abort();
	}
	if (events > HostEventQueueCapacity)
		std::abort();
	return 0;
}
