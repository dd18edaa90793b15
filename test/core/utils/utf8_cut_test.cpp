// The UTF-8 cuts that never split a sequence and the decoder of a text's first code point, over byte
// cases: where the cut backs off from continuation bytes, and which malformed starts give U+FFFD.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "utils/utf8.hpp"

namespace morvellian {
namespace {

const std::string Hello = "\x68\xC3\xA9\x6C\x6C\x6F"; // h, e with acute accent, l, l, o
const std::string Euro = "\xE2\x82\xAC\x75\x72\x6F";  // the euro sign, u, r, o

TEST(Utf8Cut, CopyKeepsWholeSequencesAndEndsWithANul)
{
	struct Case {
		std::size_t size;
		std::string kept;
	};
	for (const Case &c : { Case { 1, "" }, Case { 2, "\x68" }, Case { 3, "\x68" }, Case { 4, "\x68\xC3\xA9" }, Case { 6, "\x68\xC3\xA9\x6C\x6C" },
	         Case { 7, Hello }, Case { 20, Hello } }) {
		std::vector<char> buffer(c.size + 1, '#');
		CopyUtf8Truncated(buffer.data(), Hello, c.size);
		EXPECT_EQ(std::string(buffer.data()), c.kept) << c.size;
		EXPECT_EQ(buffer[c.kept.size()], '\0') << c.size;
		for (std::size_t i = c.kept.size() + 1; i < buffer.size(); ++i)
			EXPECT_EQ(buffer[i], '#') << c.size << " nothing written after the NUL";
	}
}

TEST(Utf8Cut, TruncateBacksOffFromContinuationBytes)
{
	struct Case {
		std::string text;
		std::size_t limit;
		std::string kept;
	};
	for (const Case &c : { Case { Euro, 0, "" }, Case { Euro, 1, "" }, Case { Euro, 2, "" }, Case { Euro, 3, "\xE2\x82\xAC" },
	         Case { Euro, 4, "\xE2\x82\xAC\x75" }, Case { Euro, 6, Euro }, Case { Euro, 9, Euro },
	         Case { "\xE2\x82\xAC\x82\x82", 4, "" }, Case { "\xE2\x82\xAC\x82\x82", 5, "\xE2\x82\xAC\x82\x82" },
	         Case { "\x80\x80\x80", 2, "" } }) {
		EXPECT_EQ(TruncateUtf8View(c.text, c.limit), c.kept) << c.limit;
		EXPECT_EQ(TruncateUtf8View(c.text, c.limit).data(), c.text.data()) << "a view of the same bytes";
	}
}

TEST(Utf8Cut, TheFirstCodePointAndItsLength)
{
	struct Case {
		std::string bytes;
		char32_t point;
		std::size_t count;
	};
	for (const Case &c : { Case { "\x41", U'A', 1 }, Case { "\xE2\x82\xAC", U'\u20AC', 3 }, Case { "\xC3", 0xFFFD, 1 }, Case { "\xC0\x80", 0xFFFD, 1 },
	         Case { "\xE0\x80\x80", 0xFFFD, 1 }, Case { "\xED\xA0\x80", 0xFFFD, 1 }, Case { "\xF0\x9F\x98\x80", U'\U0001F600', 4 },
	         Case { "\xF5\x80", 0xFFFD, 1 }, Case { "", 0xFFFFFFFF, 0 } }) {
		std::size_t count = 99;
		EXPECT_EQ(static_cast<uint32_t>(DecodeFirstUtf8CodePoint(c.bytes, count)), static_cast<uint32_t>(c.point)) << c.bytes.size();
		EXPECT_EQ(count, c.count) << c.bytes.size();
	}
}

} // namespace
} // namespace morvellian
