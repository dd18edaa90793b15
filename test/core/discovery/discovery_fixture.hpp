#pragma once
// A fixture tree per test with the archive table, override folders and discovery state reset, and the
// fatal cases turned into exceptions that name what failed.
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fixtures/datatree/data_tree.hpp"
#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "mods/identity.hpp"
#include "options/language_code_entry.hpp"

namespace morvellian::test {

/// Thrown by the test's exit path in place of ending the program.
struct ExitRaised : std::runtime_error {
	explicit ExitRaised(int status)
	    : std::runtime_error("exit " + std::to_string(status))
	{
	}
};

/// Collects the lines logged while it lives.
class LogCapture {
public:
	LogCapture()
	{
		SDL_LogGetOutputFunction(&previous_, &previousData_);
		SDL_LogSetOutputFunction(&LogCapture::Collect, this);
	}
	~LogCapture() { SDL_LogSetOutputFunction(previous_, previousData_); }
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	[[nodiscard]] bool Has(std::string_view line) const
	{
		return std::any_of(lines_.begin(), lines_.end(), [line](const auto &entry) { return entry.second == line; });
	}
	/// The last line logged at error priority; a fatal error logs its caption and message so before the
	/// first frame.
	[[nodiscard]] std::optional<std::string> LastError() const
	{
		for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
			if (it->first == SDL_LOG_PRIORITY_ERROR)
				return it->second;
		}
		return std::nullopt;
	}

private:
	static void Collect(void *self, int /*category*/, SDL_LogPriority priority, const char *message)
	{
		static_cast<LogCapture *>(self)->lines_.emplace_back(priority, message);
	}

	std::vector<std::pair<SDL_LogPriority, std::string>> lines_;
	SDL_LogOutputFunction previous_ = nullptr;
	void *previousData_ = nullptr;
};

class DiscoveryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetDiscovery();
		previous_ = SetExitHandler([](int status) { throw ExitRaised(status); });
	}

	void TearDown() override
	{
		SetExitHandler(previous_);
		ResetDiscovery();
	}

	static void ResetDiscovery()
	{
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
		IsAshmournArchiveFound = false;
		IsAshmournForced = false;
		SetSoundDirectoryPath("");
		SetForcedLanguageCode("en");
		ClearModIdentities();
	}

	/// The archive table as priority -> path relative to the tree's root.
	[[nodiscard]] std::map<int, std::string> ArchiveTable() const
	{
		std::map<int, std::string> table;
		const std::string root = tree_.Root().string() + "/";
		for (const auto &[priority, archive] : LoadedMpqArchives) {
			std::string path = archive.path();
			if (path.starts_with(root))
				path.erase(0, root.size());
			table[priority] = path;
		}
		return table;
	}

	/// The content of an asset through the asset lookup, or "<missing>".
	static std::string ReadAssetText(std::string_view name)
	{
		auto data = ReadAssetData(name);
		if (!data)
			return "<missing>";
		return std::string(reinterpret_cast<const char *>(data->data.get()), data->size);
	}

	DataTree tree_;

private:
	ExitHandler previous_ = nullptr;
};

} // namespace morvellian::test
