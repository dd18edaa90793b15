/*
 * Points the configuration and save paths at a new temporary folder before each test and removes
 * it afterwards. Fatal data errors are turned into FatalRaised exceptions for that time, so a test
 * can catch them. Fixtures that derive from this must call its SetUp before using the folder.
 */
#pragma once
// A fresh configuration and save folder per test, with the settings file's text at hand.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "data/services.hpp"
#include "options/settings_file.hpp"
#include "utils/paths.hpp"

namespace morvellian::test {

// A type of its own, so that a test catches fatal data errors and no other runtime error.
struct FatalRaised : std::runtime_error {
	using std::runtime_error::runtime_error;
};

class SettingsFolderTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the final name over the X characters, so it needs a string that can be
		// changed.
		std::string pattern = (std::filesystem::temp_directory_path() / "sk-options-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		folder_ = pattern;
		SetConfigPath(folder_.string());
		SetPrefPath(folder_.string());
		previousFatal_ = SetDataFatalErrorHandler([](std::string_view message) { throw FatalRaised(std::string(message)); });
	}

	void TearDown() override
	{
		SetDataFatalErrorHandler(previousFatal_);
		std::error_code error;
		// Gives the owner full rights back first, as a folder without them could not be emptied.
		// The error code keeps a failed clean-up from throwing.
		std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
		std::filesystem::remove_all(folder_, error);
	}

	[[nodiscard]] std::filesystem::path IniPath() const { return folder_ / "vhorak.ini"; }

	void WriteIni(const std::string &text) const
	{
		// Binary mode keeps CR LF as given, and the stream closes on return, so the text is on
		// disk before the next load.
		std::ofstream out(IniPath(), std::ios::binary);
		out << text;
	}

	[[nodiscard]] std::string ReadIni() const
	{
		std::ifstream in(IniPath(), std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	std::filesystem::path folder_;

private:
	FatalErrorHandler previousFatal_ = nullptr;
};

} // namespace morvellian::test
