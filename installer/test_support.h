// Test support for the installer's steps: each test runs in a fresh
// current directory with the settings at their defaults, the console text
// collected, and the program's end (Fail) caught as an InstallerExit.
#ifndef INSTALLER_TEST_SUPPORT_H_
#define INSTALLER_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "installer/console.h"
#include "installer/form_check.h"
#include "installer/run_record.h"
#include "installer/settings.h"
#include "platform/io_error.h"
#include "tests/temp_dir.h"

namespace installer {

// The values of the first form, in its field order, as the F10 check of
// that form takes them.
inline std::vector<FormValue> FirstFormValues() {
  Settings& s = settings;
  auto text = [](std::string_view name, ShortString* t, std::string_view what) {
    return FormValue{name, t, nullptr, Need::kText, what};
  };
  auto flag = [](std::string_view name, bool* b) {
    return FormValue{name, nullptr, b, Need::kAnything, {}};
  };
  return {
      text("MyCall", &s.MyCall, "your own call sign"),
      text("BBSCall", &s.BBSCall, "the call sign of the BBS"),
      text("ListDir", &s.ListDir, "the folder of the list files"),
      text("ListFile", &s.ListFile, "the name of the capture file"),
      flag("SaveExcludes", &s.SaveExcludes),
      flag("AutoFwdExcludes", &s.AutoFwdExcludes),
      {"ListFormat", &s.ListFormat, nullptr, Need::kListFormat, {}},
      flag("ExcludeOwn", &s.ExcludeOwn),
      flag("ReScan", &s.Rescan),
      flag("RescanAll", &s.RescanAll),
      flag("Convert", &s.Convert),
      flag("DefaultConfig", &s.DefaultConfig),
      flag("Verbose", &s.Verbose),
  };
}

struct InstallerExit {
  int code;
};

inline std::string& ConsoleText() {
  static std::string text;
  return text;
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    SetDefaults();
    StartRunRecord();
    cfgtool::CfgInit();
    ConsoleText().clear();
    SetConsoleSinkForTesting([](std::string_view t) { ConsoleText() += t; });
    BindConsoleWriter([](std::string_view) {});
    SetFailHandlerForTesting([](int code) { throw InstallerExit{code}; });
  }
  void TearDown() override {
    platform::ClearFaults();
    SetConsoleSinkForTesting(nullptr);
    BindConsoleWriter(nullptr);
    SetFailHandlerForTesting(nullptr);
    std::filesystem::current_path(old_dir_);
  }

  // Runs a step that must end the program; returns its exit code.
  template <typename F>
  int ExitCodeOf(F step) {
    try {
      step();
    } catch (const InstallerExit& e) {
      return e.code;
    }
    ADD_FAILURE() << "the step did not end the program";
    return -1;
  }

  void Write(const std::string& name, const std::string& bytes) {
    testing_support::WriteFile(dir_ / name, bytes);
  }
  std::string Read(const std::string& name) {
    return testing_support::ReadFile(dir_ / name);
  }
  bool Has(const std::string& name) {
    return std::filesystem::exists(dir_ / name);
  }
  const std::string& Console() { return ConsoleText(); }

  testing_support::TempDir dir_;

 private:
  std::filesystem::path old_dir_;
};

}  // namespace installer

#endif  // INSTALLER_TEST_SUPPORT_H_
