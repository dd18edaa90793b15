// A Python check of a file written by the code under test, so that the file is read by a reader of
// its own: the check's source sees the file's path as `path`, with the json and configparser modules
// imported. Needs SK_PYTHON3 (the interpreter) from the test's build; without it the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/job_fixture.hpp"
#include "process/process.hpp"

namespace launcher::test {

inline void expect_python(const std::filesystem::path& file, const std::string& check) {
#ifdef SK_PYTHON3
  process::Command python;
  python.program = SK_PYTHON3;
  python.args = {"-c", "import configparser, json, sys\npath = sys.argv[1]\n" + check, file.string()};
  python.output = process::Output::Pipe;
  python.error = process::Output::Pipe;
  const auto ran = process::run(python);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success()) << check << "\n" << ran->error << "\n" << read_text(file);
#else
  (void)file;
  (void)check;
  GTEST_SKIP() << "python3 is not installed";
#endif
}

}  // namespace launcher::test
