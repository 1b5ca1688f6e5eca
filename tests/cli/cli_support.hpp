#pragma once
// Running the command-line passes in a fresh temporary working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "host/output.hpp"
#include "host/state.hpp"
#include "tests/test_support.hpp"

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old = std::filesystem::current_path();
    dir = makeTempDir("cli");
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    setConsoleInput(nullptr);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  // A state after both start-up passes with these command-line arguments.
  std::unique_ptr<DrawState> run(const std::vector<std::string>& a, bool options = true) {
    auto S = std::make_unique<DrawState>();
    S->arg = {"/opt/vorl/vorl"};
    S->arg.insert(S->arg.end(), a.begin(), a.end());
    S->dS = "/";
    S->progext = "";
    startupArgs(*S);
    if (options) optionPass(*S);
    return S;
  }
  // Console answers for the prompts (end of input after them).
  void answers(const std::string& text) {
    input.str(text);
    input.clear();
    setConsoleInput(&input);
  }
  std::filesystem::path old;
  std::string dir;
  std::istringstream input;
};
