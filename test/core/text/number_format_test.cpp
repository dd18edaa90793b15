// Grouped numbers: plain up to three digits, the separator between groups of three, the sign outside the
// groups, the extremes of both widths, and a separator that a language translates.
#include "text/number_format.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

// Pins the text of grouped numbers and the end pointer of the raw digit writers. The first test
// compares whole strings around the places where a group begins or an integer width ends. The
// second lets each writer fill a bare char array and rebuilds the text from the returned pointer,
// so a wrong length fails as surely as a wrong digit.
TEST(NumberFormatTest, GroupsOfThreeDigitsWithTheSeparator)
{
	EXPECT_EQ(FormatIntegerGrouped(0), "0");
	EXPECT_EQ(FormatIntegerGrouped(999), "999");
	EXPECT_EQ(FormatIntegerGrouped(1000), "1,000");
	EXPECT_EQ(FormatIntegerGrouped(-1000), "-1,000");
	EXPECT_EQ(FormatIntegerGrouped(-999), "-999");
	EXPECT_EQ(FormatIntegerGrouped(123456), "123,456");
	EXPECT_EQ(FormatIntegerGrouped(std::numeric_limits<int32_t>::min()), "-2,147,483,648");
	EXPECT_EQ(FormatIntegerGrouped(std::numeric_limits<int32_t>::max()), "2,147,483,647");
	EXPECT_EQ(FormatIntegerGrouped(int64_t { 4294967294 }), "4,294,967,294") << "two full gold totals";
	EXPECT_EQ(FormatIntegerGrouped(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
	EXPECT_EQ(FormatIntegerGrouped(int64_t { -12 }), "-12");
	EXPECT_EQ(FormatUnsignedGrouped(std::numeric_limits<uint32_t>::max()), "4,294,967,295");
	EXPECT_EQ(FormatUnsignedGrouped(12345), "12,345");
	// The digits come in without a sign and the flag alone adds the minus. The separator may be
	// longer than one character.
	EXPECT_EQ(GroupDigits("1234567", false, " "), "1 234 567");
	EXPECT_EQ(GroupDigits("1234567", true, "&thinsp;"), "-1&thinsp;234&thinsp;567");
}

TEST(NumberFormatTest, TheWrittenDigitsEndWhereTheNumberEnds)
{
	struct Row {
		int64_t value;
		std::string_view text;
	};
	for (const Row &row : { Row { 0, "0" }, Row { -7, "-7" }, Row { 1234, "1234" }, Row { std::numeric_limits<int64_t>::max(), "9223372036854775807" },
	         Row { std::numeric_limits<int64_t>::min(), "-9223372036854775808" } }) {
		// The longest signed text is the minimum, a minus and 19 digits, which is 20 characters.
		char buffer[21];
		const char *end = WriteSignedInteger(buffer, row.value);
		EXPECT_EQ(std::string_view(buffer, static_cast<size_t>(end - buffer)), row.text);
	}
	// The largest value has 20 digits and fills the array, so there is no room for a terminator.
	char buffer[20];
	const char *end = WriteUnsignedInteger(buffer, std::numeric_limits<uint64_t>::max());
	EXPECT_EQ(std::string_view(buffer, static_cast<size_t>(end - buffer)), "18446744073709551615");
}

} // namespace
} // namespace morvellian
