// A table of JSON snippets for a manifest reader: each must read, or fail with exactly its message.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace skarvendel_host::app::manifest::test_cases {

struct ReadCase {
  const char* what;
  std::string json;
  std::string error;  // the reader's message; empty when the text must read
};

template <class Read>
void expect_read_cases(std::span<const ReadCase> cases, Read read) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = read(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace skarvendel_host::app::manifest::test_cases
