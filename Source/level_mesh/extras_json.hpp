#pragma once
// A small recursive-descent JSON reader for the extras of glTF models: text into a tree of `JsonValue`s.
// It is strict about structure (a nesting limit of 64, no trailing commas) and lenient about string
// escapes (\u and four bytes give "?") and number syntax ("1." and ".5" pass). Failures return false and
// leave the reader where reading stopped; there are no messages at this level.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian::render3d {

enum class JsonType : uint8_t {
	Null = 0,
	Boolean = 1,
	Number = 2,
	String = 3,
	Array = 4,
	Object = 5
};

struct JsonValue {
	JsonType type = JsonType::Null;
	double number = 0; ///< a Number's value; 1 for true and 0 for false
	std::string text;
	std::vector<std::string> keys; ///< an Object's member names in document order
	std::vector<JsonValue> items;  ///< an Array's elements, or an Object's member values (items[i] of keys[i])
};

struct JsonReader {
	const char *text = nullptr;
	size_t size = 0;
	size_t position = 0;
	explicit JsonReader(std::string_view s)
	    : text(s.data())
	    , size(s.size())
	{
	}
	void SkipWhitespace();
	bool AtEnd() const { return position >= size; }
};

bool ParseJsonValue(JsonReader &reader, JsonValue &value, int32_t depth);
bool ParseJsonString(JsonReader &reader, std::string &out);
bool ParseJsonNumber(JsonReader &reader, double &out);
bool JsonExpectChar(JsonReader &reader, char c);
bool JsonConsumeLiteral(JsonReader &reader, std::string_view literal);
/// The first member of an Object with the key; null for anything else.
const JsonValue *JsonFind(const JsonValue &value, std::string_view key);
/// An Array of exactly three Numbers, each finite as float32.
bool ReadJsonVec3(const JsonValue *value, float out[3]);
/// A whole Number from 0 to below `count`.
bool ReadJsonNodeIndex(const JsonValue *value, int32_t count, int32_t &out);

} // namespace morvellian::render3d
