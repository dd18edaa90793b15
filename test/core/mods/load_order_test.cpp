/*
 * Runs OrderModsByRequirements over a table of enabled mods and compares both the resulting order
 * and the exact log lines. Problems are reported but drop no mod: each entry still appears in the
 * order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "mods/load_order.hpp"

namespace morvellian {
namespace {

using Strings = std::vector<std::string>;

std::string Cycle(const char *name)
{
	return std::string("Mod '") + name + "' has an unsatisfiable required-mod dependency (cycle); loading anyway.";
}

std::string NotEnabled(const char *name, const char *requirement)
{
	return std::string("Mod '") + name + "' requires '" + requirement + "', which is not enabled.";
}

TEST(ModLoadOrderTest, ReproducesTheReferenceTable)
{
	// A mod waits until its requirements are placed, while the others keep their listed order:
	// with A requiring C, the result is B, C, A. Mods left waiting on a cycle follow in listed
	// order. D, which merely requires a member of the cycle, gets the cycle message as well.
	struct Case {
		std::vector<ModOrderEntry> entries;
		Strings order;
		Strings messages;
	};
	const Case cases[] = {
		{ { { "A", {} }, { "B", {} }, { "C", {} } }, { "A", "B", "C" }, {} },
		{ { { "A", { "C" } }, { "B", {} }, { "C", {} } }, { "B", "C", "A" }, {} },
		{ { { "A", { "B" } }, { "B", { "C" } }, { "C", {} } }, { "C", "B", "A" }, {} },
		{ { { "A", { "B" } }, { "B", { "A" } }, { "C", {} } }, { "C", "A", "B" }, { Cycle("A"), Cycle("B") } },
		{ { { "A", { "A" } }, { "B", {} } }, { "B", "A" }, { Cycle("A") } },
		{ { { "A", { "X" } }, { "B", {} } }, { "A", "B" }, { NotEnabled("A", "X") } },
		{ { { "A", { "B" } }, { "B", { "A" } }, { "D", { "A" } } }, { "A", "B", "D" }, { Cycle("A"), Cycle("B"), Cycle("D") } },
		{ {}, {}, {} },
		// Names match exactly: other letter case or a trailing blank names a mod that is not enabled.
		{ { { "a", { "Foo", "foo " } }, { "foo", {} } }, { "a", "foo" }, { NotEnabled("a", "Foo"), NotEnabled("a", "foo ") } },
		// A name enabled twice stands twice; a requirement listed twice is reported twice.
		{ { { "m", {} }, { "m", { "x", "x" } } }, { "m", "m" }, { NotEnabled("m", "x"), NotEnabled("m", "x") } },
	};
	// A new capture for each case keeps one case's messages out of the next comparison.
	for (const Case &c : cases) {
		test::LogCapture log;
		EXPECT_EQ(OrderModsByRequirements(c.entries), c.order);
		EXPECT_EQ(log.lines, c.messages);
	}
}

} // namespace
} // namespace morvellian
