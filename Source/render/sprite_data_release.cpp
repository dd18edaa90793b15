/*
 * Each report reads the installed hook table once into a local, so the null checks and the call
 * use the same table, and drops the report when the table leaves that callback null.
 */
#include "render/sprite_data_release.hpp"

#include "engine/host_render_hooks.hpp"

namespace morvellian {

void NotifySpriteDataFreed(const uint8_t *data, uint64_t byteSize)
{
	const HostRenderHooks *hooks = InstalledHostRenderHooks;
	if (hooks != nullptr && hooks->onSpriteDataFreed != nullptr)
		hooks->onSpriteDataFreed(data, byteSize);
}

void NotifySpriteDataLoaded(const char *path, const uint8_t *data, uint64_t byteSize, uint16_t listCount)
{
	const HostRenderHooks *hooks = InstalledHostRenderHooks;
	if (hooks != nullptr && hooks->onSpriteDataLoaded != nullptr)
		hooks->onSpriteDataLoaded(path, data, byteSize, listCount);
}

} // namespace morvellian
