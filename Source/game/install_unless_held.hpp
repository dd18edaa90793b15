#pragma once
// Installs a bridge in a service slot unless something else (a test) already holds the slot.
namespace morvellian {

template <typename Services>
void InstallUnlessHeld(Services *(*set)(Services *), Services &bridge)
{
	if (Services *previous = set(&bridge); previous != nullptr)
		set(previous);
}

} // namespace morvellian
