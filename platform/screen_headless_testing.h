// GoogleTest support for the headless screen: start it so that a wait for
// a key after the script is used up fails the running test at once.
// Header-only; include it from tests only.
#ifndef PLATFORM_SCREEN_HEADLESS_TESTING_H_
#define PLATFORM_SCREEN_HEADLESS_TESTING_H_

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/screen_headless.h"

namespace platform {

struct HeadlessStarved : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void FailTestWhenStarved(const char* what) {
  ADD_FAILURE() << "headless screen: " << what << "\nscreen:\n"
                << ScreenTextUtf8();
  throw HeadlessStarved(what);
}

// StartHeadlessScreen with the failing handler.
inline void StartHeadlessScreenForTest(bool monochrome = false) {
  StartHeadlessScreen(monochrome);
  SetHeadlessStarvedHandler(FailTestWhenStarved);
}

}  // namespace platform

#endif  // PLATFORM_SCREEN_HEADLESS_TESTING_H_
