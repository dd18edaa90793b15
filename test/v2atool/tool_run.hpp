#pragma once
// The archive tool run in-process, its standard streams in temporary files.
#include <cstdio>
#include <string>
#include <vector>

#include "v2atool/commands.hpp"

namespace v2atool_test {

inline std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

struct Outcome {
  int code;
  std::string out, err;
};

// Runs the tool in-process with `input` as its standard input.
inline Outcome run(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "v2atool");
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  Outcome r{v2atool::tool_main(args, {in, out, err}), {}, {}};
  std::fflush(out);
  std::fflush(err);
  r.out = slurp(out);
  r.err = slurp(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace v2atool_test
