#include "engine/world_view/world_view_services.hpp"

#include "engine/world_view/frame_overlay_services.hpp"
#include "engine/world_view/hd_view_services.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<WorldViewServices> worldSlot;
ServiceSlot<HdViewServices> hdSlot;
ServiceSlot<FrameOverlayServices> overlaySlot;

} // namespace

WorldViewServices &GetWorldViewServices()
{
	return worldSlot.Get();
}

WorldViewServices *SetWorldViewServices(WorldViewServices *services)
{
	return worldSlot.Set(services);
}

HdViewServices &GetHdViewServices()
{
	return hdSlot.Get();
}

HdViewServices *SetHdViewServices(HdViewServices *services)
{
	return hdSlot.Set(services);
}

FrameOverlayServices &GetFrameOverlayServices()
{
	return overlaySlot.Get();
}

FrameOverlayServices *SetFrameOverlayServices(FrameOverlayServices *services)
{
	return overlaySlot.Set(services);
}

} // namespace morvellian
