#pragma once
// Test helper: the core's real Lua runtime over a folder of its own. The folder is the per-user folder,
// so the asset lookup finds its loose files after every mods reload: the core's built-in scripts
// (copied from assets/morvellianz/lua), the scripts a test writes, and the mods under mods\<name>\.
// `Sandbox` runs code in a new sandbox, `Global` in the global environment; both report the error text.
// Sandboxes keep what they change to themselves, so tests pass values through the global environment:
// `shared` in the code that `Sandbox` runs, require("test.shared").get() in a mod's script.
#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/assets.hpp"
#include "lua/lua_modules.hpp"
#include "lua/lua_runtime.hpp"
#include "luabind/luabind.hpp"
#include "options/options.hpp"
#include "utils/paths.hpp"

namespace morvellian::test {

/// Collects the lines logged while it lives, with their priorities.
class ScriptLog {
public:
	ScriptLog()
	{
		SDL_LogGetOutputFunction(&previous_, &previousData_);
		SDL_LogSetOutputFunction(&ScriptLog::Collect, this);
	}
	~ScriptLog() { SDL_LogSetOutputFunction(previous_, previousData_); }
	ScriptLog(const ScriptLog &) = delete;
	ScriptLog &operator=(const ScriptLog &) = delete;

	struct Line {
		SDL_LogPriority priority;
		std::string text;
	};
	std::vector<Line> lines;

	/// The lines that contain the text.
	[[nodiscard]] std::vector<std::string> Containing(std::string_view text) const
	{
		std::vector<std::string> found;
		for (const Line &line : lines) {
			if (line.text.find(text) != std::string::npos)
				found.push_back(line.text);
		}
		return found;
	}
	[[nodiscard]] std::vector<std::string> Errors() const
	{
		std::vector<std::string> found;
		for (const Line &line : lines) {
			if (line.priority == SDL_LOG_PRIORITY_ERROR)
				found.push_back(line.text);
		}
		return found;
	}

private:
	static void Collect(void *self, int /*category*/, SDL_LogPriority priority, const char *message)
	{
		static_cast<ScriptLog *>(self)->lines.push_back({ priority, message });
	}
	SDL_LogOutputFunction previous_ = nullptr;
	void *previousData_ = nullptr;
};

/// The module "test.shared", whose `get` gives the global environment.
inline void RegisterSharedTestModule()
{
	RegisterLuaModule({ .name = "test.shared", .build = [](lua_State *L, int table) {
		                   lua_pushcfunction(L, [](lua_State *L) {
			                   lua_pushglobaltable(L);
			                   return 1;
		                   });
		                   lua_setfield(L, table, "get");
	                   } });
}

class LuaFolder {
public:
	explicit LuaFolder(const std::string &name)
	    : dir_(std::filesystem::temp_directory_path() / ("sk-lua-" + name + "-" + std::to_string(::getpid())))
	    , previousPref_(GetPrefPath())
	{
		RegisterSharedTestModule();
		std::filesystem::remove_all(dir_);
		std::filesystem::create_directories(dir_);
		std::filesystem::copy(std::filesystem::path(SK_SOURCE_DIR) / "assets/morvellianz/lua", dir_ / "lua", std::filesystem::copy_options::recursive);
		SetPrefPath(dir_.string() + "/");
		OverrideFolders = { GetPrefPath() };
		EnableMods({});
	}
	~LuaFolder()
	{
		LuaCloseState();
		EnableMods({});
		SetLuaReloadHooks({});
		OverrideFolders.clear();
		SetPrefPath(previousPref_);
		std::error_code ignored;
		std::filesystem::remove_all(dir_, ignored);
	}
	LuaFolder(const LuaFolder &) = delete;
	LuaFolder &operator=(const LuaFolder &) = delete;

	/// Writes the file (a path with forward slashes below the folder).
	void Write(const std::string &path, std::string_view text) const
	{
		const std::filesystem::path file = dir_ / path;
		std::filesystem::create_directories(file.parent_path());
		std::ofstream(file, std::ios::binary) << text;
	}
	void Remove(const std::string &path) const { std::filesystem::remove(dir_ / path); }
	/// Writes the mod's init script into its folder mods\<mod>\.
	void WriteMod(const std::string &mod, std::string_view init) const { Write("mods/" + mod + "/lua/mods/" + mod + "/init.lua", init); }

	/// Makes exactly these mods enabled; mods new to the list are added in the order given (tests use new
	/// names where the order matters).
	static void EnableMods(const std::vector<std::string> &mods)
	{
		ModOptions &options = OptionsInstance().Mods;
		for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
			bool known = false;
			for (std::string_view id : options.GetModList())
				known = known || id == *it;
			if (!known)
				options.AddModEntry(*it);
		}
		for (ModOptions::ModEntry &entry : options.GetModEntries())
			entry.enabled.SetValue(std::find(mods.begin(), mods.end(), entry.id) != mods.end());
	}

	enum class Environment {
		Global,
		NewSandbox,
		KeptSandbox
	};
	static std::expected<void, std::string> Run(std::string_view code, Environment environment)
	{
		lua_State *L = LuaState();
		const luabind::stack_guard guard(L);
		if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK)
			return std::unexpected(lua_tostring(L, -1));
		if (environment != Environment::Global) {
			if (environment == Environment::NewSandbox || lua_getglobal(L, "testSandbox") != LUA_TTABLE) {
				lua_settop(L, -1 - (environment == Environment::KeptSandbox ? 1 : 0));
				if (!LuaMakeSandbox())
					return std::unexpected("no sandbox");
				lua_pushglobaltable(L);
				lua_setfield(L, -2, "shared");
				if (environment == Environment::KeptSandbox) {
					lua_pushvalue(L, -1);
					lua_setglobal(L, "testSandbox");
				}
			}
			const char *name = lua_setupvalue(L, -2, 1);
			EXPECT_STREQ(name, "_ENV");
		}
		return LuaProtectedCall(L, 0, 0);
	}
	/// Runs the code in a new sandbox.
	static std::expected<void, std::string> Sandbox(std::string_view code) { return Run(code, Environment::NewSandbox); }
	/// Runs the code in the one sandbox that this runtime keeps for the test, so its globals stay.
	static std::expected<void, std::string> KeptSandbox(std::string_view code) { return Run(code, Environment::KeptSandbox); }
	static std::expected<void, std::string> Global(std::string_view code) { return Run(code, Environment::Global); }

	[[nodiscard]] const std::filesystem::path &Dir() const { return dir_; }

private:
	std::filesystem::path dir_;
	std::string previousPref_;
};

/// A started runtime with one script module of the core (`module`, made by `setFunctions`) that a mod's
/// code reaches under that name, and a record of the events fired, in the order they fired.
class ScriptedMod {
public:
	ScriptedMod(const char *module, void (*setFunctions)(lua_State *L, int table))
	    : folder_(module)
	    , module_(module)
	{
		RegisterLuaModule({ .name = std::string("test.") + module, .build = setFunctions });
		LuaInitialize();
		EXPECT_TRUE(Try(R"lua(
			local events = require("morvellianz.events")
			shared.raised = {}
			for name, event in pairs(events) do
				event.add(function() shared.raised[#shared.raised + 1] = name end)
			end
		)lua"));
	}
	ScriptedMod(const ScriptedMod &) = delete;
	ScriptedMod &operator=(const ScriptedMod &) = delete;

	/// Runs the code in a sandbox, with the module as the local of its name and `events` for the events.
	[[nodiscard]] std::expected<void, std::string> Try(const std::string &code) const
	{
		return LuaFolder::Sandbox("local " + module_ + " = require('test." + module_ + "')\nlocal events = require('morvellianz.events')\n" + code);
	}
	void Run(const std::string &code) const
	{
		const auto result = Try(code);
		ASSERT_TRUE(result.has_value()) << result.error();
	}
	/// The events fired since the last call.
	std::vector<std::string> TakeRaised() const
	{
		lua_State *L = LuaState();
		const luabind::stack_guard guard(L);
		std::vector<std::string> raised;
		lua_getglobal(L, "raised");
		for (lua_Integer i = 1; lua_geti(L, -1, i) == LUA_TSTRING; i++) {
			raised.emplace_back(lua_tostring(L, -1));
			lua_pop(L, 1);
		}
		lua_newtable(L);
		lua_setglobal(L, "raised");
		return raised;
	}

	ScriptLog log;

private:
	LuaFolder folder_;
	std::string module_;
};

} // namespace morvellian::test
