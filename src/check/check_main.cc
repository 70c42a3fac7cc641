// kvinkjetopt-check: explains how the tool reads function-list and rc files.
#include <cstdio>
#include <span>

#include "check/check_command.h"

int main(int argc, char** argv) {
  const std::span<const char* const> all(argv, static_cast<size_t>(argc));
  return RunCheckCommand(all.empty() ? all : all.subspan(1), stdout, stderr);
}
