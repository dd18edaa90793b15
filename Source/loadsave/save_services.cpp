#include "loadsave/save_services.hpp"

namespace morvellian {

namespace {

SaveServices builtIn;
SaveServices *installed = nullptr;

} // namespace

SaveServices &GetSaveServices()
{
	return installed != nullptr ? *installed : builtIn;
}

SaveServices *SetSaveServices(SaveServices *services)
{
	SaveServices *previous = installed;
	installed = services;
	return previous;
}

} // namespace morvellian
