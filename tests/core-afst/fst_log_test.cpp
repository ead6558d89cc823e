// OpenFst's diagnostics go through the engine's log-message class: fatal reports arrive as
// AFSTException, everything else is dropped without a trace.
#include <gtest/gtest.h>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/intersect.h>
#include <fst/util.h>
#include <fst/vector-fst.h>

#include <stdexcept>
#include <string>

#include "tests/support/capture.h"

namespace {

using tir::testing::CaptureStderr;
using tir::testing::CaptureStdout;

std::string fatal_text_of(const std::string& text) {
  try {
    LogMessage("FATAL").stream() << text;
  } catch (const AFSTException& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(LogMessage, FatalThrowsTheWholeMessage) {
  EXPECT_EQ(fatal_text_of("x"), "FATAL: x\n");
  EXPECT_EQ(fatal_text_of(""), "FATAL: \n");
  EXPECT_EQ(fatal_text_of("two\nlines"), "FATAL: two\nlines\n");
}

TEST(LogMessage, OtherLevelsAreSilent) {
  for (const char* level : {"INFO", "WARNING", "ERROR", "fatal", ""}) {
    SCOPED_TRACE(level);
    CaptureStdout out;
    CaptureStderr err;
    EXPECT_NO_THROW(LogMessage(level).stream() << "dropped");
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(err.finish(), "");
  }
}

TEST(LogMessage, BuffersLevelAndText) {
  LogMessage message("ERROR");
  message.stream() << "text " << 42;
  EXPECT_FALSE(message.fatal);
  EXPECT_EQ(message.buffer.str(), "ERROR: text 42");
}

TEST(LogMessage, MacrosOfOpenFst) {
  EXPECT_NO_THROW(LOG(ERROR) << "dropped");
  EXPECT_NO_THROW(VLOG(0) << "dropped");
  try {
    LOG(FATAL) << "via macro " << 7;
    FAIL() << "no exception";
  } catch (const AFSTException& e) {
    EXPECT_STREQ(e.what(), "FATAL: via macro 7\n");
  }
}

TEST(LogMessage, FailedCheckIsFatal) {
  EXPECT_NO_THROW(CHECK(1 + 1 == 2));
  const int line = __LINE__ + 2;
  try {
    CHECK_EQ(1, 2);
    FAIL() << "no exception";
  } catch (const AFSTException& e) {
    EXPECT_EQ(std::string(e.what()),
              "FATAL: Check failed: \"(1) == (2)\" file: " + std::string(__FILE__) +
                  " line: " + std::to_string(line) + "\n");
  }
}

// A fatal message ended by a destructor while another exception unwinds must not terminate
// the process: the first exception wins.
struct ReportsFatalOnDestruction {
  ~ReportsFatalOnDestruction() noexcept(false) { LOG(FATAL) << "late"; }
};

TEST(LogMessage, FatalDuringUnwindingDoesNotTerminate) {
  try {
    ReportsFatalOnDestruction guard;
    throw std::logic_error("first");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(LogMessage, IsCaughtAsRuntimeError) {
  EXPECT_THROW(LogMessage("FATAL").stream() << "x", std::runtime_error);
}

// Real errors of OpenFst's own code reach the caller.
TEST(OpenFstErrors, BadWeightText) {
  try {
    fst::StrToWeight<fst::TropicalWeight>("not-a-number");
    FAIL() << "no exception";
  } catch (const AFSTException& e) {
    EXPECT_STREQ(e.what(), "FATAL: StrToWeight: Bad weight: not-a-number\n");
  }
}

fst::StdVectorFst unsorted_transducer() {
  fst::StdVectorFst network;
  const auto start = network.AddState();
  const auto end = network.AddState();
  network.SetStart(start);
  network.SetFinal(end, fst::TropicalWeight::One());
  network.AddArc(start, fst::StdArc(5, 5, fst::TropicalWeight::One(), end));
  network.AddArc(start, fst::StdArc(3, 3, fst::TropicalWeight::One(), end));
  return network;
}

// OpenFst is not written for a log class that throws: a failure inside the constructor of a
// delayed composition leaves its parts behind (the Builder checks its operands so that it
// never gets there). The intersection reports non-acceptors only once its composition is
// whole, so the exception unwinds a complete object and nothing leaks.
TEST(OpenFstErrors, IntersectingTransducers) {
  fst::StdVectorFst acceptor = unsorted_transducer();
  fst::ArcSort(&acceptor, fst::StdILabelCompare());
  fst::StdVectorFst transducer;
  transducer.AddState();
  transducer.AddState();
  transducer.SetStart(0);
  transducer.SetFinal(1, fst::TropicalWeight::One());
  transducer.AddArc(0, fst::StdArc(3, 4, fst::TropicalWeight::One(), 1));
  try {
    fst::StdIntersectFst intersection(acceptor, transducer);
    FAIL() << "no exception";
  } catch (const AFSTException& e) {
    EXPECT_STREQ(e.what(), "FATAL: IntersectFst: Input FSTs are not acceptors\n");
  }
}

TEST(OpenFstErrors, SortedOperandsCompose) {
  fst::StdVectorFst first = unsorted_transducer();
  fst::StdVectorFst second = unsorted_transducer();
  fst::ArcSort(&first, fst::StdOLabelCompare());
  fst::ArcSort(&second, fst::StdILabelCompare());
  fst::StdVectorFst composed;
  EXPECT_NO_THROW(fst::Compose(first, second, &composed));
  EXPECT_EQ(composed.NumStates(), 2);
}

}  // namespace
