// The archive tool's program entry.
#include <cstdio>

#include "v2atool/commands.hpp"

// Hands the arguments and standard streams to tool_main and flushes stdout before returning its
// code.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const int code = v2atool::tool_main(args, {stdin, stdout, stderr});
  std::fflush(stdout);
  return code;
}
