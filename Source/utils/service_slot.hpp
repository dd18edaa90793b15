#pragma once

#include <utility>

namespace morvellian {

/// Holds an area's services: a built-in least instance, and the instance a caller (the host or a test)
/// installed in its place. Each area keeps one slot behind its Get<Name>Services()/Set<Name>Services().
template <typename Services>
class ServiceSlot {
public:
	/// The installed services, or the built-in ones when none are installed.
	Services &Get()
	{
		return installed_ != nullptr ? *installed_ : builtIn_;
	}

	/// Installs `services` (null: the built-in ones again); returns the previously installed ones.
	Services *Set(Services *services)
	{
		return std::exchange(installed_, services);
	}

private:
	Services builtIn_;
	Services *installed_ = nullptr;
};

} // namespace morvellian
