/*
 * Parses by moving one shared cursor, the reader's position, over text it does not own, so the
 * buffer must outlive the reader. ParseJsonValue picks a branch from the first non-blank byte and
 * calls itself for members and elements. A failed parse can leave a partly filled tree, so use the
 * tree only after true. Text after the outermost value is not looked at, and a caller that cares
 * has to check the position itself.
 */
#include "level_mesh/extras_json.hpp"

#include <algorithm>
#include <cmath>

namespace morvellian::render3d {

void JsonReader::SkipWhitespace()
{
	while (position < size && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' || text[position] == '\r'))
		++position;
}

// Skips leading whitespace even when the character then does not match.
bool JsonExpectChar(JsonReader &reader, char c)
{
	reader.SkipWhitespace();
	if (reader.AtEnd() || reader.text[reader.position] != c)
		return false;
	++reader.position;
	return true;
}

// Tests the remaining length before forming the view, so it never reads past the end. It does not
// look at the next byte: "trueish" matches "true" and leaves "ish" for the caller to reject.
bool JsonConsumeLiteral(JsonReader &reader, std::string_view literal)
{
	if (reader.size - reader.position < literal.size() || std::string_view(reader.text + reader.position, literal.size()) != literal)
		return false;
	reader.position += literal.size();
	return true;
}

// Appends to `out` without clearing it, so pass an empty string. On failure it keeps the
// characters read so far.
bool ParseJsonString(JsonReader &reader, std::string &out)
{
	if (!JsonExpectChar(reader, '"') || reader.AtEnd())
		return false;
	while (!reader.AtEnd()) {
		const char c = reader.text[reader.position++];
		if (c == '"')
			return true;
		if (c != '\\') {
			out.push_back(c);
			continue;
		}
		if (reader.AtEnd())
			return false;
		const char e = reader.text[reader.position++];
		switch (e) {
		case 'b': out.push_back('\b'); break;
		case 'f': out.push_back('\f'); break;
		case 'n': out.push_back('\n'); break;
		case 'r': out.push_back('\r'); break;
		case 't': out.push_back('\t'); break;
		case 'u':
			if (reader.size - reader.position < 4)
				return false;
			reader.position += 4;
			out.push_back('?');
			break;
		// Covers the quote, backslash and slash, and lets an unknown escape stand for its own
		// letter.
		default: out.push_back(e); break;
		}
	}
	return false;
}

// Gathers all digits in one mantissa and counts the decimals in the exponent: "12.5e2" gives 125
// and -1 + 2 = 1, hence 1250. `out` is written only on success.
bool ParseJsonNumber(JsonReader &reader, double &out)
{
	const auto digit = [&reader] { return !reader.AtEnd() && reader.text[reader.position] >= '0' && reader.text[reader.position] <= '9'; };
	double sign = 1;
	if (!reader.AtEnd() && reader.text[reader.position] == '-') {
		sign = -1;
		++reader.position;
	}
	double mantissa = 0;
	int exponent = 0;
	bool any = false;
	while (digit()) {
		mantissa = mantissa * 10 + (reader.text[reader.position++] - '0');
		any = true;
	}
	if (!reader.AtEnd() && reader.text[reader.position] == '.') {
		++reader.position;
		while (digit()) {
			mantissa = mantissa * 10 + (reader.text[reader.position++] - '0');
			--exponent;
			any = true;
		}
	}
	// Refuses a lone "-" or ".", and also any text that does not begin a value.
	if (!any)
		return false;
	if (!reader.AtEnd() && (reader.text[reader.position] == 'e' || reader.text[reader.position] == 'E')) {
		++reader.position;
		if (reader.AtEnd())
			return false;
		int expSign = 1;
		if (reader.text[reader.position] == '+' || reader.text[reader.position] == '-') {
			expSign = reader.text[reader.position] == '-' ? -1 : 1;
			++reader.position;
		}
		if (!digit())
			return false;
		int value = 0;
		// The cap keeps the int from overflowing while the remaining digits are still consumed. A
		// huge exponent can therefore yield infinity, which the readers at the end reject.
		while (digit())
			value = std::min(value * 10 + (reader.text[reader.position++] - '0'), 9999);
		exponent += expSign * value;
	}
	out = std::pow(10.0, exponent) * mantissa * sign;
	return true;
}

bool ParseJsonValue(JsonReader &reader, JsonValue &value, int32_t depth)
{
	reader.SkipWhitespace();
	// The depth limit bounds the recursion, so deeply nested input fails instead of exhausting the
	// stack.
	if (reader.AtEnd() || depth > 64)
		return false;
	const char c = reader.text[reader.position];
	if (c == '{' || c == '[') {
		++reader.position;
		const bool object = c == '{';
		const char close = object ? '}' : ']';
		value.type = object ? JsonType::Object : JsonType::Array;
		reader.SkipWhitespace();
		if (!reader.AtEnd() && reader.text[reader.position] == close) {
			++reader.position;
			return true;
		}
		// After a comma the loop demands another member, so "[1,]" fails: the ']' is tried as a
		// number and has no digits.
		while (true) {
			if (object) {
				value.keys.emplace_back();
				if (!ParseJsonString(reader, value.keys.back()) || !JsonExpectChar(reader, ':'))
					return false;
			}
			value.items.emplace_back();
			if (!ParseJsonValue(reader, value.items.back(), depth + 1))
				return false;
			reader.SkipWhitespace();
			if (!reader.AtEnd() && reader.text[reader.position] == ',') {
				++reader.position;
				continue;
			}
			return JsonExpectChar(reader, close);
		}
	}
	if (c == '"') {
		value.type = JsonType::String;
		return ParseJsonString(reader, value.text);
	}
	if (JsonConsumeLiteral(reader, "true")) {
		value.type = JsonType::Boolean;
		value.number = 1;
		return true;
	}
	if (JsonConsumeLiteral(reader, "false")) {
		value.type = JsonType::Boolean;
		value.number = 0;
		return true;
	}
	if (JsonConsumeLiteral(reader, "null")) {
		value.type = JsonType::Null;
		return true;
	}
	value.type = JsonType::Number;
	return ParseJsonNumber(reader, value.number);
}

const JsonValue *JsonFind(const JsonValue &value, std::string_view key)
{
	if (value.type != JsonType::Object)
		return nullptr;
	// Both sizes are tested because a parse that failed between key and value leaves one more key
	// than items.
	for (size_t i = 0; i < value.keys.size() && i < value.items.size(); ++i) {
		if (value.keys[i] == key)
			return &value.items[i];
	}
	return nullptr;
}

bool ReadJsonVec3(const JsonValue *value, float out[3])
{
	if (value == nullptr || value->type != JsonType::Array || value->items.size() != 3)
		return false;
	// Collected in a local first, so `out` is untouched unless all three pass.
	float v[3];
	for (int i = 0; i < 3; ++i) {
		if (value->items[i].type != JsonType::Number)
			return false;
		v[i] = static_cast<float>(value->items[i].number);
		// Checked after narrowing, since a finite double such as 1e300 does not fit a float.
		if (!std::isfinite(v[i]))
			return false;
	}
	std::copy(v, v + 3, out);
	return true;
}

bool ReadJsonNodeIndex(const JsonValue *value, int32_t count, int32_t &out)
{
	if (value == nullptr || value->type != JsonType::Number)
		return false;
	const double n = value->number;
	// Written as a negation so that NaN fails too. The range is settled before the cast; with a
	// count of 3, 2 passes while 2.5 and 3 do not.
	if (!(n >= 0) || n >= count || std::floor(n) != n)
		return false;
	out = static_cast<int32_t>(n);
	return true;
}

} // namespace morvellian::render3d
