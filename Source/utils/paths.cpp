/*
 * Keeps four folder strings in file-level caches that the getters fill on first use and the
 * setters overwrite. Getters return references into these caches, so a later setter call changes
 * the text seen through a reference taken earlier.
 */
#include "utils/paths.hpp"

#include <optional>

#include <SDL.h>

#include "utils/file_util.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

// No value means "not asked yet"; an empty string is a real answer, the working directory, and is
// not computed again.
std::optional<std::string> basePath;
std::optional<std::string> prefPath;
std::optional<std::string> configPath;
std::optional<std::string> assetsPath;

void AddTrailingSeparator(std::string &path)
{
	if (!path.empty() && path.back() != '\\')
		path += '\\';
}

/// Takes an SDL-allocated string: its text, or (logging SDL's error) the empty text when it is null.
std::string TakeSdlString(char *text)
{
	// The caller goes on with the empty text, so this is logged as information, not as an error.
	if (text == nullptr) {
		LogInfo("{}", SDL_GetError());
		SDL_ClearError();
		return {};
	}
	std::string result(text);
	SDL_free(text);
	return result;
}

std::string DefaultUserFolder()
{
	std::string path = TakeSdlString(SDL_GetPrefPath(PrefPathOrganisation, PrefPathApplication));
	if (FileExistsAndIsWriteable("vhorak.ini"))
		path.clear(); // portable layout: saves and settings live in the working directory
	return path;
}

void StoreFolder(std::optional<std::string> &cache, std::string_view path)
{
	cache.emplace(path);
	AddTrailingSeparator(*cache);
}

} // namespace

std::string QueryProgramFolder()
{
	return TakeSdlString(SDL_GetBasePath());
}

const std::string &GetProgramFolder()
{
	static const std::string folder = QueryProgramFolder();
	return folder;
}

const std::string &GetBasePath()
{
	if (!basePath)
		basePath = QueryProgramFolder();
	return *basePath;
}

const std::string &GetPrefPath()
{
	if (!prefPath)
		prefPath = DefaultUserFolder();
	return *prefPath;
}

const std::string &GetConfigPath()
{
	if (!configPath)
		configPath = DefaultUserFolder();
	return *configPath;
}

const std::string &GetAssetsPath()
{
	// When SDL cannot name the program folder this becomes "assets\", relative to the working
	// directory.
	if (!assetsPath)
		assetsPath = QueryProgramFolder() + "assets\\";
	return *assetsPath;
}

void SetBasePath(std::string_view path)
{
	StoreFolder(basePath, path);
}

void SetPrefPath(std::string_view path)
{
	StoreFolder(prefPath, path);
}

void SetConfigPath(std::string_view path)
{
	StoreFolder(configPath, path);
}

void SetAssetsPath(std::string_view path)
{
	std::string folder(path);
	// Must come before StoreFolder, which recognises only a backslash as the ending: "data/"
	// becomes "data\" here and gets no second separator.
	for (char &c : folder) {
		if (c == '/')
			c = '\\';
	}
	StoreFolder(assetsPath, folder);
}

} // namespace morvellian
