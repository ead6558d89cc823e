// Runs in its own process: it fills the process-wide expression cache past its bound, which
// evicts what other tests expect to find shared there.
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "foundation/regex.h"

namespace {

using tir::RegexFactory;

// Every filter text a host makes is a pattern of this cache; a long-running host must stay flat.
TEST(ProcessWideRegexCache, StaysBoundedWhateverTheCallersAskFor) {
  const std::size_t asked = RegexFactory::default_capacity + 500;
  for (std::size_t k = 0; k < asked; ++k) tir::vex_regex("bounded-" + std::to_string(k));
  std::lock_guard<std::mutex> lock(tir::regex_factory_mutex);
  EXPECT_EQ(tir::gfactory->size(), RegexFactory::default_capacity);
  EXPECT_TRUE(tir::gfactory->contains("bounded-" + std::to_string(asked - 1), false));
  EXPECT_FALSE(tir::gfactory->contains("bounded-0", false));
}

}  // namespace
