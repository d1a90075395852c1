// The folder a death test shares with its child: the test makes it and names it in an
// environment variable, and the child (the test run anew in a fresh process) finds it there.
// For the object's scope death tests run in the "threadsafe" style, which the program's
// threads need; the style comes back and the variable goes with the object.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

class DeathTestFolder {
 public:
  DeathTestFolder(const char* variable, const char* prefix)
      : variable_(variable), style_(GTEST_FLAG_GET(death_test_style)) {
    if (const char* parents = std::getenv(variable)) {
      folder_ = parents;
    } else {
      made_.emplace(prefix);
      folder_ = made_->Folder();
      ::setenv(variable, folder_.c_str(), 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~DeathTestFolder() {
    GTEST_FLAG_SET(death_test_style, style_);
    ::unsetenv(variable_);
  }
  DeathTestFolder(const DeathTestFolder&) = delete;
  DeathTestFolder& operator=(const DeathTestFolder&) = delete;

  // The folder with a trailing '/'.
  const std::string& Folder() const { return folder_; }
  // Whether this is the test's own run, which made the folder (not the child's).
  bool MadeHere() const { return made_.has_value(); }

 private:
  const char* variable_;
  std::string style_;
  std::optional<TempDir> made_;
  std::string folder_;
};
