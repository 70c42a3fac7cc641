// The fixture of the end-to-end tests of what keeps the rc file whole.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/tool_fixture.h"

namespace kvtest {

class ToolRobustnessTest : public ToolRunTest {
 protected:
  // The folder holding the model's function list and rc file.
  static std::filesystem::path InfDir(const std::string& model) {
    return RcFile(model).parent_path();
  }

  // The model's folder holds its two files and nothing else.
  static void ExpectOnlyFuncAndRc(const std::string& model) {
    EXPECT_EQ(FolderNames(InfDir(model)),
              (std::vector<std::string>{FuncFile(model).filename().string(),
                                        RcFile(model).filename().string()}));
  }

  static double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

}  // namespace kvtest
