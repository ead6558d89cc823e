// What each build type promises the code compiled in it. The types that users and CI run are
// optimised and leave assertions out (a type whose flags never reached the compiler built
// unoptimised code with assertions in, while its figures were read as optimised ones); Debug
// keeps assertions. The build names its type in VEXLAN_BUILD_TYPE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#ifdef __OPTIMIZE__
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif
#ifdef NDEBUG
constexpr bool kAssertionsLeftOut = true;
#else
constexpr bool kAssertionsLeftOut = false;
#endif

TEST(BuildType, CodeIsCompiledAsItsTypePromises) {
  struct Case {
    std::string type;
    bool optimised;
    bool assertions_left_out;
  };
  const std::vector<Case> cases = {
      {"Check", true, true},      {"Release", true, true}, {"RelWithDebInfo", true, true},
      {"MinSizeRel", true, true}, {"Debug", false, false},
  };
  const std::string type = VEXLAN_BUILD_TYPE;
  for (const auto& c : cases) {
    if (c.type != type) continue;
    EXPECT_EQ(kOptimised, c.optimised) << type;
    EXPECT_EQ(kAssertionsLeftOut, c.assertions_left_out) << type;
  }
}

}  // namespace
