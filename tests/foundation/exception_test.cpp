/*
 * Pins down how the two error classes are built and caught. Compile-time checks fix which
 * constructions and conversions exist and how the classes relate; the tests then check the message
 * and the handler that receives each error. Both derive from std::runtime_error but FatalException
 * is not an Exception, so a handler for the latter lets it through to a more general one.
 */
#include "foundation/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

// A throw site passes its finished text; a text never turns into an error unasked.
static_assert(std::is_constructible_v<tir::Exception, std::string>);
static_assert(std::is_constructible_v<tir::FatalException, const char*>);
// is_convertible looks at implicit conversion only, so it is false while the constructors are
// explicit. Dropping explicit would let a string passed by mistake become an error object.
static_assert(!std::is_convertible_v<std::string, tir::Exception>);
static_assert(!std::is_convertible_v<const char*, tir::FatalException>);
static_assert(std::is_base_of_v<std::runtime_error, tir::Exception>);
static_assert(std::is_base_of_v<std::runtime_error, tir::FatalException>);
static_assert(!std::is_base_of_v<tir::Exception, tir::FatalException>);

TEST(ErrorTypes, MessageIsTheStreamTextAtConstruction) {
  std::ostringstream empty;
  EXPECT_STREQ(tir::Exception(empty).what(), "");
  EXPECT_STREQ(tir::FatalException(empty).what(), "");

  std::ostringstream message;
  message << "Cannot find morph file:["
          << "de.morph"
          << "]";
  // Both errors are built before the stream grows, so the later checks fail if either one kept a
  // reference to it.
  const tir::Exception error(message);
  const tir::FatalException fatal(message);
  // The stream is left as it was and may be reused; the errors keep their own copy.
  EXPECT_EQ(message.str(), "Cannot find morph file:[de.morph]");
  message << " and more";
  EXPECT_STREQ(error.what(), "Cannot find morph file:[de.morph]");
  EXPECT_STREQ(fatal.what(), "Cannot find morph file:[de.morph]");
}

TEST(ErrorTypes, MessageIsTheTextGivenWhateverItsForm) {
  const std::string name = "de.morph";
  std::ostringstream stream;
  stream << "Cannot find morph file:[" << name << "]";
  const std::string expected = "Cannot find morph file:[de.morph]";
  // The texts are held as std::string because what() points into a temporary error that is gone
  // once the table is built.
  struct Case {
    const char* form;
    std::string exception;
    std::string fatal;
  };
  const Case cases[] = {
      {"built text", tir::Exception("Cannot find morph file:[" + name + "]").what(),
       tir::FatalException("Cannot find morph file:[" + name + "]").what()},
      {"literal", tir::Exception("Cannot find morph file:[de.morph]").what(),
       tir::FatalException("Cannot find morph file:[de.morph]").what()},
      {"stream", tir::Exception(stream).what(), tir::FatalException(stream).what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(c.exception, expected);
    EXPECT_EQ(c.fatal, expected);
  }
}

TEST(ErrorTypes, HandlerChainSeparatesTheClasses) {
  enum Handler { library_error, runtime_error, other };
  struct Case {
    const char* name;
    std::function<void()> raise;
    Handler expected;
  };
  const Case cases[] = {
      {"Exception",
       [] {
         std::ostringstream m;
         m << "Invalid escaped character [" << 'q' << "]";
         throw tir::Exception(m);
       },
       library_error},
      {"FatalException",
       [] {
         std::ostringstream m;
         m << "Lid engine not initialized.";
         throw tir::FatalException(m);
       },
       runtime_error},
      {"runtime_error", [] { throw std::runtime_error("r"); }, runtime_error},
      {"logic_error", [] { throw std::logic_error("l"); }, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handler landed = other;
    // Handler order matters: the Exception clause must precede its base class, or runtime_error
    // would catch both. FatalException skips the first clause and lands in the second, while
    // logic_error reaches the last.
    try {
      c.raise();
    } catch (const tir::Exception&) {
      landed = library_error;
    } catch (const std::runtime_error&) {
      landed = runtime_error;
    } catch (...) {
      landed = other;
    }
    EXPECT_EQ(landed, c.expected);
  }
}

}  // namespace
