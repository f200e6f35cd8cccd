// A test that needs something of its machine (a mount namespace, port 53 of
// a loopback address, a locale made with localedef) and does not find it:
// on a developer's machine it is skipped, saying what is missing; where
// CI=true it fails instead. CI runs as root with every package the tests
// need, so there a missing prerequisite is a fault to see, never a quiet
// pass. Used as GTEST_SKIP is:
//   if (!found) BRIVOLA_PREREQUISITE_MISSING() << "no mount namespace";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testing_support {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testing_support

#define BRIVOLA_PREREQUISITE_MISSING()                                                                                 \
  return ::testing::internal::AssertHelper(                                                                            \
             ::testing_support::in_ci() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip, \
             __FILE__, __LINE__,                                                                                       \
             ::testing_support::in_ci() ? "A prerequisite CI provides is missing (CI=true)"                            \
                                        : "A prerequisite is missing: skipped") = ::testing::Message()
