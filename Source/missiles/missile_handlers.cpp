#include "missiles/missile_handlers.hpp"

#include "missiles/town_portals.hpp"

namespace morvellian {

static_assert(static_cast<std::size_t>(MissileAddFn::AddVhorakApocalypse) + 1 == 74);
static_assert(static_cast<std::size_t>(MissileProcessFn::ProcessRedPortal) + 1 == 46);

namespace {

template <typename Handler, std::size_t N>
constexpr std::array<Handler, N> TableOf(Handler fill)
{
	std::array<Handler, N> table {};
	for (std::size_t i = 1; i < N; ++i)
		table[i] = fill;
	return table;
}

} // namespace

void AddMissileNotBuilt(Missile &missile, AddMissileParameter &parameter)
{
	(void)missile;
	(void)parameter;
}

void ProcessMissileNotBuilt(Missile &missile)
{
	missile.deleteFlag = true;
}

std::array<MissileAddHandler, 74> MissileAddHandlers = [] {
	auto table = TableOf<MissileAddHandler, 74>(AddMissileNotBuilt);
	const auto set = [&](MissileAddFn id, MissileAddHandler handler) { table[static_cast<std::size_t>(id)] = handler; };
	set(MissileAddFn::AddTownPortal, AddTownPortal);
	set(MissileAddFn::AddRedPortal, AddRedPortal);
	return table;
}();

std::array<MissileProcessHandler, 46> MissileProcessHandlers = [] {
	auto table = TableOf<MissileProcessHandler, 46>(ProcessMissileNotBuilt);
	const auto set = [&](MissileProcessFn id, MissileProcessHandler handler) { table[static_cast<std::size_t>(id)] = handler; };
	set(MissileProcessFn::ProcessTownPortal, ProcessTownPortal);
	set(MissileProcessFn::ProcessRedPortal, ProcessRedPortal);
	return table;
}();

void RunMissileAddHandler(MissileAddFn id, Missile &missile, AddMissileParameter &parameter)
{
	const auto index = static_cast<std::size_t>(id);
	if (index < MissileAddHandlers.size() && MissileAddHandlers[index] != nullptr)
		MissileAddHandlers[index](missile, parameter);
}

void RunMissileProcessHandler(MissileProcessFn id, Missile &missile)
{
	const auto index = static_cast<std::size_t>(id);
	if (index < MissileProcessHandlers.size() && MissileProcessHandlers[index] != nullptr)
		MissileProcessHandlers[index](missile);
}

} // namespace morvellian
