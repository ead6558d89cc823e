// The per-language analyzer as documents see it: its options, engine, language module, debug
// switches and plug-in settings, all fixed when it is built, and the driver that turns a text into
// sentences and tokens. An analyzer is always owned by a std::shared_ptr (documents take their own
// share with shared_from_this) and is only read after construction, so any number of documents on
// any threads may share one; a single document is driven by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "document/analyzer_settings.h"
#include "document/handle_interfaces.h"
#include "foundation/options.h"

namespace tir {

class Blackboard;
class EngineInterface;
class LanguageModule;

// Option keys the analyzer reads.
namespace analyzer_keys {
inline constexpr char disambiguate[] = "disambiguate";
inline constexpr char hmm[] = "hmm";
inline constexpr char dbg[] = "dbg";
inline constexpr char input_type[] = "input_type";
inline constexpr char multiline[] = "multiline";
inline constexpr char allow_plugins[] = "allow_plugins";
}  // namespace analyzer_keys

// The longest text (in bytes) that a document may hold: offsets are signed 32-bit.
inline constexpr unsigned long max_text_length = 2147483647UL;
// Throws tir::Exception for a text longer than max_text_length.
void check_text_length(unsigned long length);

// Its settings (options, engine, language module, debug switches, plug-in functions) are the base
// AnalyzerSettings, which the stages below the analyzer read through the document.
class Analyzer : public api::AnalyzerInterface,
                 public AnalyzerSettings,
                 public std::enable_shared_from_this<Analyzer> {
 public:
  // Reads "dbg", "allow_plugins" and the three plug-in function names from `options`, which may
  // be empty.
  Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
           std::shared_ptr<IOptions> options);

  // The analyzer option's text; empty (or `default_value`) when the option is absent.
  std::string option(const char* key) const;
  std::string option(const std::string& key) const;
  std::string option(const char* key, const char* default_value) const;

  // The language configuration's file name; empty without a language module.
  const std::string& filename() const;

  // Analyses one document given as text (document option "input_type" "" or "text"). The text
  // is the caller's buffer and must outlive the document. False only when the document's open
  // hook declined it. Any UTF-8 error of the text becomes tir::Exception "Invalid utf8
  // character."; a text of more than max_text_length bytes is refused (tir::Exception) before
  // anything is read. Needs an owner of the analyzer (std::bad_weak_ptr otherwise).
  bool generate(Blackboard& bb, const char* text, unsigned long length);
  // Completes a document whose sentences and tokens exist already. Same return rule.
  bool generate(Blackboard& bb);

  // Sentence splitting and tokenizing of the document's text, by the splitter that
  // get_sentyziser_option selects, then the readings of the tokens and the sentence fix-up.
  void text_to_annotations(Blackboard& bb, const char* text, unsigned long length);
  // The rule-based splitter: one scan over the text (sentence_splitter.cpp).
  void text_to_annotations_v2(Blackboard& bb, const char* text, unsigned long length);
  // ICU's sentence iterator with joins across connector lines (icu_sentence_splitter.cpp).
  // Needs the document's offset table for this text, or none (UTF-16 indexes then stand for
  // byte offsets).
  void text_to_annotations_icu(Blackboard& bb, const char* text, unsigned long length);

  // "sentyziser" from the document's option view, else from the language configuration, else
  // "3". "tokenizer_locale" the same way, with "" as the last resort.
  std::string get_sentyziser_option(const Blackboard& bb) const;
  std::string get_tokenizer_locale(const Blackboard& bb) const;
  // "sentence_ends" the same way, "" (no optional rule) as the last resort;
  std::string get_sentence_ends_option(const Blackboard& bb) const;
  // "sentence_starters" the same way, "" as the last resort.
  std::string get_sentence_starters_option(const Blackboard& bb) const;

 private:
  // The configuration's value of `key` when the document's option view lacks it.
  std::string option_or_config(const Blackboard& bb, const char* key, const char* fallback) const;
  // The same value in place: the configuration's as this thread read it last (a key of
  // splitter_keys), else `scratch` holding the option view's value or `fallback`. Valid until
  // the thread reads a setting of another configuration or `scratch` changes.
  const std::string& setting(const Blackboard& bb, const char* key, const char* fallback,
                             std::string& scratch) const;
  bool generate_text(Blackboard& bb, const char* text, unsigned long length);
  void finish_document(Blackboard& bb);
};

// For callers outside the library: binds an analyzer to a document on construction and keeps
// both pointers until it dies; it unbinds nothing.
class SetAnalyzerGuard {
 public:
  SetAnalyzerGuard(std::shared_ptr<Analyzer> analyzer, Blackboard* bb);

  std::shared_ptr<Analyzer> analyzer;
  Blackboard* bb;
};

}  // namespace tir
