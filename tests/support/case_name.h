// The GoogleTest name of a table case: its description with every character
// that a test name may not hold turned into '_'.
#pragma once

#include <string>

namespace testing_support {

inline std::string case_name(const char* description) {
  std::string name;
  for (const char* p = description; *p; ++p) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += plain ? c : '_';
  }
  return name;
}

// For INSTANTIATE_TEST_SUITE_P over cases with a `name` member.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return case_name(info.param.name);
  }
};

}  // namespace testing_support
