#include "game/script_modules.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include <luabind/luabind.hpp>

#include "game/command_line.hpp"
#include "game/script_view_modules.hpp"
#include "hud/player_messages.hpp"
#include "item_generation/item_script.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_modules.hpp"
#include "lua/lua_runtime.hpp"
#include "monsters/monster_data_script.hpp"
#include "player_actions/player_script.hpp"
#include "sound/effects.hpp"
#include "sound/effect_ids.hpp"
#include "stores/towner_script.hpp"
#include "text/ui_flags.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// The last sound effect number.
constexpr uint16_t LastSfxId = 916;

/// A message line is one line of the message list: a longer text is refused.
constexpr std::size_t MaxMessageLength = 1024;

/// Messages one mod may show in one frame of the game: more would only push each other out of the message
/// list, and a flood of them holds the frames up. Those over it are dropped, said once in the log.
constexpr int MaxMessagesPerFrame = 16;

struct PostedMessages {
	uint64_t frame = 0;
	int count = 0;
	bool told = false;
};
/// By mod name (empty for the core's scripts).
std::unordered_map<std::string, PostedMessages> postedMessages;

bool AdmitScriptMessage()
{
	const std::optional<uint64_t> frame = LuaRunningFrame();
	if (!frame)
		return true;
	const std::string mod(LuaCurrentMod().value_or(std::string_view()));
	PostedMessages &posted = postedMessages[mod];
	if (posted.frame != *frame) {
		posted.frame = *frame;
		posted.count = 0;
	}
	if (posted.count < MaxMessagesPerFrame) {
		posted.count++;
		return true;
	}
	if (!posted.told) {
		posted.told = true;
		LogWarn("mod \"{}\": more than {} messages in one frame; those over it are not shown", mod, MaxMessagesPerFrame);
	}
	return false;
}

void ShowScriptMessage(std::string_view text)
{
	if (text.size() > MaxMessageLength)
		throw std::length_error(fmt::format("message: the text is longer than {} bytes", MaxMessageLength));
	if (AdmitScriptMessage())
		AddPlayerMessageTimed(text, UiFlags::ColorRed);
}

void PushMessage(lua_State *L)
{
	luabind::push_callable_object<&ShowScriptMessage>(L);
}

void PushVersion(lua_State *L)
{
	lua_pushlstring(L, ProjectVersion.data(), ProjectVersion.size());
}

// Only the low 16 bits of the number count; numbers above the last effect (-1 among them) play nothing.
void PlayScriptSfx(uint16_t id)
{
	if (id <= LastSfxId)
		PlaySfx(static_cast<int16_t>(id));
}

void PlayScriptSfxAt(uint16_t id, int32_t x, int32_t y)
{
	if (id <= LastSfxId)
		PlaySfxAtPosition(static_cast<int16_t>(id), Point { x, y }, true);
}

void BuildAudioModule(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	lua_newtable(L);
	const auto names = SfxIdNames();
	for (std::size_t position = 0; position < names.size(); position++) {
		const std::string_view name = names[position];
		if (name.empty() || name == "LAST" || name == "None")
			continue;
		lua_pushinteger(L, static_cast<lua_Integer>(position) - 1);
		lua_setfield(L, -2, std::string(name).c_str());
	}
	lua_pushinteger(L, LastSfxId);
	lua_setfield(L, -2, "LAST");
	lua_pushinteger(L, -1);
	lua_setfield(L, -2, "None");
	lua_setglobal(L, "SfxID");
	BindWithSignature<&PlayScriptSfx>(L, table, "playSfx", "(id: number)");
	BindWithSignature<&PlayScriptSfxAt>(L, table, "playSfxLoc", "(id: number, x: number, y: number)");
	PublishGlobal(L, table, "SfxID");
}

} // namespace

void RegisterGameScriptModules()
{
	RegisterLuaModule({ .name = "morvellianz.message", .push = PushMessage });
	RegisterLuaModule({ .name = "morvellianz.version", .push = PushVersion });
	RegisterLuaModule({ .name = "morvellianz.audio", .build = BuildAudioModule });
	RegisterTownerScriptModule();
	RegisterItemScriptModule();
	RegisterPlayerScriptModule();
	RegisterMonsterScriptModule();
	RegisterViewScriptModules();
}

} // namespace morvellian
