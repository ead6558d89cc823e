/*
 * Checks how a lexicon's "input" option picks a text stream and what that stream does to the
 * entries. The first half tests the single steps: option to stream, stream to casing flags, and
 * entry text to normalised form, warning flag or error. The second half runs the two passes over
 * small entry lists: recording stores a form beside the text and reports through callbacks, and
 * applying then replaces the text by the stored form. Applying therefore depends on recording
 * having run first.
 */
#include "compiler/frontend/lexicon_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace is = tir::compiler::input_stream;
using Options = std::vector<std::pair<std::string, std::string>>;

TEST(LexiconInputStream, StreamFromInputOption) {
  struct Case {
    Options options;
    tir::text_stream_type type;
  };
  // Quotes around the value are dropped before it is looked up, so a quoted empty value is as
  // unknown as an empty one. With two "input" options the first one counts, and options of other
  // names are passed over.
  const std::vector<Case> cases = {
      {{}, tir::unknown_stream},
      {{{"input", ""}}, tir::unknown_stream},
      {{{"input", "\"\""}}, tir::unknown_stream},
      {{{"input", "nonsense"}}, tir::unknown_stream},
      {{{"input", "literal"}}, tir::literal_stream},
      {{{"input", "stem"}}, tir::stem_stream},
      {{{"input", "lemma"}}, tir::stem_stream},
      {{{"input", "normalized_literal"}}, tir::normalized_literal_stream},
      {{{"input", "normalized_stem"}}, tir::normalized_stem_stream},
      {{{"input", "normalized_lemma"}}, tir::normalized_stem_stream},
      {{{"input", "component"}}, tir::component_stream},
      {{{"input", "head"}}, tir::head_stream},
      {{{"input", "\"head\""}}, tir::head_stream},
      {{{"input", "canonical"}}, tir::canonical_stream},
      {{{"case", "yes"}, {"input", "head"}, {"input", "literal"}}, tir::head_stream},
  };
  for (const auto& c : cases) {
    const auto type = is::lexicon_stream_type(c.options);
    EXPECT_EQ(type, c.type) << (c.options.empty() ? "" : c.options.back().second);
  }
}

TEST(LexiconInputStream, CasingFlagsPerStream) {
  // Running over the plain numbers 0 to 7 also proves that both flags are off for the other values
  // and that no value has both.
  for (std::uint32_t t = 0; t <= 7; ++t) {
    const auto type = static_cast<tir::text_stream_type>(t);
    EXPECT_EQ(is::to_normalize_casing(type), t == 2 || t == 3) << t;
    EXPECT_EQ(is::to_lower_casing(type), t == 4 || t == 5) << t;
  }
}

TEST(LexiconInputStream, EntryForms) {
  struct Case {
    std::string text;
    tir::text_stream_type type;
    // No value means the entry is kept as written; a value equal to the text still means that it
    // was normalised.
    std::optional<std::string> normalized;
    // Set when the dash rule applied, not when the text changed: "plain" and "a _ b" both come out
    // unchanged, yet the second one warns.
    bool warn;
  };
  const std::string raw = R"("""Café - Bar""")";
  // The dash rule needs a blank on both sides of the first dash or underscore. In "a _ b - c" that
  // is the underscore, so the rule applies and " - " shrinks to one blank, giving "a _ b c". In
  // "Rock-Band - Café" it is the dash inside the word, so the later " - " stays. "a -b" and "- a"
  // each lack a blank on one side.
  const std::vector<Case> cases = {
      // Streams that keep entries as written.
      {"Café - Bar", tir::literal_stream, std::nullopt, false},
      {"Café - Bar", tir::stem_stream, std::nullopt, false},
      {"Café - Bar", tir::canonical_stream, std::nullopt, false},
      {"Café - Bar", tir::unknown_stream, std::nullopt, false},
      // Normalised streams: lower case, accents gone.
      {"Crème Brûlée", tir::normalized_literal_stream, "creme brulee", false},
      {"plain", tir::normalized_stem_stream, "plain", false},  // recorded even when unchanged
      {"Café - Bar - Ñu", tir::normalized_literal_stream, "cafe bar nu", true},
      {"Café - Bar", tir::normalized_stem_stream, "cafe bar", true},
      {"Rock-Band Café", tir::normalized_literal_stream, "rock-band cafe", false},
      // Only the first dash or underscore decides.
      {"Rock-Band - Café", tir::normalized_literal_stream, "rock-band - cafe", false},
      {"a _ b", tir::normalized_literal_stream, "a _ b", true},
      {"a _ b - c", tir::normalized_literal_stream, "a _ b c", true},
      {"a -b", tir::normalized_literal_stream, "a -b", false},
      {"- a", tir::normalized_literal_stream, "- a", false},
      // Component and head streams: lower case only.
      {"Café - Bar", tir::component_stream, "café - bar", false},
      {"ÉCOLE-Haus", tir::head_stream, "école-haus", false},
      // Raw entries are never changed.
      {raw, tir::normalized_literal_stream, std::nullopt, false},
      {raw, tir::head_stream, std::nullopt, false},
      {"", tir::normalized_literal_stream, "", false},
  };
  for (const auto& c : cases) {
    const auto result = is::normalize_lexicon_entry(c.text, c.type);
    EXPECT_EQ(result.normalized, c.normalized) << c.text << " / " << c.type;
    EXPECT_EQ(result.warn, c.warn) << c.text << " / " << c.type;
    EXPECT_TRUE(result.error.empty()) << c.text;
  }
}

TEST(LexiconInputStream, MalformedUtf8IsReportedNotThrown) {
  // In turn: a two-byte character cut off at the end, bytes that cannot occur in UTF-8, a
  // three-byte character cut short after a dash, and a lead byte followed by something that is no
  // continuation byte.
  const std::vector<std::string> texts = {"caf\xC3", "\xFF\xFE", "a - \xE2\x82", "ok \xC3\x28"};
  for (const auto type : {tir::normalized_literal_stream, tir::normalized_stem_stream,
                          tir::component_stream, tir::head_stream}) {
    for (const auto& text : texts) {
      // Declared outside the macro, whose statement has a scope of its own, so that the result can
      // still be checked afterwards.
      is::EntryNormalization result;
      ASSERT_NO_THROW(result = is::normalize_lexicon_entry(text, type)) << type;
      EXPECT_FALSE(result.normalized.has_value()) << type;
      EXPECT_FALSE(result.warn);
      // rfind with position 0 matches at the very start or not at all; the detail after the prefix
      // is left open.
      EXPECT_EQ(result.error.rfind("lexicon entry is not valid UTF-8: ", 0), 0u) << result.error;
    }
  }
  // A stream that keeps entries as written never reads them, so nothing is wrong there.
  EXPECT_TRUE(is::normalize_lexicon_entry("\xFF", tir::literal_stream).error.empty());
}

TEST(LexiconInputStream, WarningText) {
  EXPECT_EQ(is::different_normalization_message("Café - Bar", "cafe bar"),
            "lexicon entry 'Café - Bar' has been normalized to 'cafe bar'");
  // The value is fixed here because it appears in the reports and is the bit that a warning mask
  // clears to silence this warning.
  EXPECT_EQ(is::normalized_entry_warning_code, 128);
}

}  // namespace

namespace {

// The smallest entry the passes need: its text, its recorded form, and a line to report.
struct Entry {
  std::string text;
  // Empty until the recording pass fills it; an entry that still has none when the forms are
  // applied keeps its text.
  std::optional<std::string> normalized;
  int line = 0;
};

struct Reported {
  std::string entry;
  std::string text;  // the normalised form for a warning, the message for a failure
  int line;
  // Lets a whole list of reports be compared at once, order included.
  bool operator==(const Reported& other) const {
    return entry == other.entry && text == other.text && line == other.line;
  }
};

struct Passes {
  std::vector<Reported> warnings;
  std::vector<Reported> failures;

  void record(tir::text_stream_type type, std::vector<Entry>& entries) {
    // The first callback gets entries whose normalisation deserves a warning, the second those
    // that could not be normalised. Both append, so each list keeps the order in which the pass
    // reached the entries.
    is::record_lexicon_entry_forms(
        type, entries,
        [this](const Entry& e, const std::string& form) {
          warnings.push_back({e.text, form, e.line});
        },
        [this](const Entry& e, const std::string& message) {
          failures.push_back({e.text, message, e.line});
        });
  }
};

TEST(LexiconInputPasses, NormalisedLexiconRecordsThenApplies) {
  const std::string raw = R"("""Über - Alles""")";
  std::vector<Entry> entries = {
      {"Café - Bar", std::nullopt, 3}, {"plain", std::nullopt, 4}, {raw, std::nullopt, 5}};
  Passes passes;
  passes.record(tir::normalized_literal_stream, entries);
  // Between the passes both forms are visible.
  EXPECT_EQ(entries[0].text, "Café - Bar");
  EXPECT_EQ(entries[0].normalized, std::optional<std::string>("cafe bar"));
  EXPECT_EQ(entries[1].normalized, std::optional<std::string>("plain"));
  EXPECT_FALSE(entries[2].normalized.has_value());
  // One warning for three entries: "plain" gets a form but has no dash, and the raw entry is
  // skipped although it contains " - ".
  EXPECT_EQ(passes.warnings, (std::vector<Reported>{{"Café - Bar", "cafe bar", 3}}));
  EXPECT_TRUE(passes.failures.empty());

  is::apply_lexicon_entry_forms(tir::normalized_literal_stream, entries);
  EXPECT_EQ(entries[0].text, "cafe bar");
  EXPECT_EQ(entries[1].text, "plain");
  EXPECT_EQ(entries[2].text, raw);
}

TEST(LexiconInputPasses, KeptStreamsAndUnvisitedEntriesStayAsWritten) {
  for (const auto type :
       {tir::literal_stream, tir::stem_stream, tir::canonical_stream, tir::unknown_stream}) {
    std::vector<Entry> entries = {{"Café - Bar", std::nullopt, 1}};
    Passes passes;
    passes.record(type, entries);
    is::apply_lexicon_entry_forms(type, entries);
    EXPECT_EQ(entries[0].text, "Café - Bar") << type;
    EXPECT_FALSE(entries[0].normalized.has_value()) << type;
    EXPECT_TRUE(passes.warnings.empty());
  }
  // Applying without recording first changes nothing.
  std::vector<Entry> entries = {{"Café", std::nullopt, 1}};
  is::apply_lexicon_entry_forms(tir::head_stream, entries);
  EXPECT_EQ(entries[0].text, "Café");
}

TEST(LexiconInputPasses, BadEntryIsReportedAndTheRestGoOn) {
  // The first entry ends in the middle of a character, and the second already carries a form, to
  // show that recording overwrites what it finds.
  std::vector<Entry> entries = {{"caf\xC3", std::nullopt, 7}, {"ÉCOLE", std::string("stale"), 8}};
  Passes passes;
  passes.record(tir::head_stream, entries);
  ASSERT_EQ(passes.failures.size(), 1u);
  EXPECT_EQ(passes.failures[0].line, 7);
  EXPECT_FALSE(entries[0].normalized.has_value());
  // A form recorded earlier is replaced.
  EXPECT_EQ(entries[1].normalized, std::optional<std::string>("école"));
  is::apply_lexicon_entry_forms(tir::head_stream, entries);
  EXPECT_EQ(entries[0].text, "caf\xC3");
  EXPECT_EQ(entries[1].text, "école");
}

}  // namespace
