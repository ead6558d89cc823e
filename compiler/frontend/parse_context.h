// The parser's per-thread state. Grammar actions and reporters get no arguments from the build
// driver, so they reach the compilation's Blackboard, the current lexicon's input stream and the
// table of grammar messages through the calling thread's context. The context only points at
// the Blackboard: whoever sets one keeps it alive while the thread parses or reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/error_messages.h"
#include "document/text_streams.h"

namespace tir {
class IOptions;
}

namespace tir::compiler {

class Blackboard;

// Offsets in a text whose `define` references were substituted, mapped back to the text as
// written, from the `locations` the substitution recorded. An offset inside a substituted value
// maps to the start of its reference.
class SubstitutionMap {
 public:
  using Locations = std::vector<ast::node::ResolveLocationResult::Location>;

  explicit SubstitutionMap(const Locations& locations);
  std::size_t written_offset(std::size_t offset) const;

 private:
  struct Value {
    std::size_t begin = 0;  // in the substituted text
    std::size_t end = 0;
    std::size_t written_begin = 0;  // where its reference starts
    std::int64_t shift_after = 0;   // written offset minus substituted offset after it
  };
  std::vector<Value> values_;
};

struct ThreadLocalGrammarContext {
  // Filled by the grammar constructors; survives resets.
  Diagnostics diagnostics;
  parser::ErrorHandlerImpl error_handler;
  ast::Position text_begin;
  // True while the current lexicon reads a normalised, component or head stream.
  bool normalize_entry = false;
  Blackboard* blackboard = nullptr;
  tir::text_stream_type input_stream_type = tir::unknown_stream;

  // The start of a parse: the text's first position and the compilation it belongs to. The
  // lexicon input goes back to none; the message table stays. `options` is accepted for the
  // parse entry points and not consulted.
  void reset(ast::Position begin, Blackboard* board,
             const std::shared_ptr<tir::IOptions>& options = nullptr);
  // Points this thread (and its reports) at `board`; null leaves the thread without a target.
  void set_blackboard(Blackboard* board);
  void set_input_stream_type(tir::text_stream_type type);
  // The whole text being parsed, so reports can count columns from the start of their line.
  // `reset` forgets it; a parse entry point sets it after the reset.
  void set_parsed_text(const std::string& text) {
    parsed_text_data = text.data();
    parsed_text_size = text.size();
  }
  const char* parsed_text_data = nullptr;
  std::size_t parsed_text_size = 0;
  // When the parsed text is a source with its `define` references substituted: the source as
  // written and the map into it, so that reports give columns in what the author wrote. The
  // parse entry point that sets them keeps both alive and clears them; `reset` forgets them.
  void set_written_source(const std::string* text, const SubstitutionMap* map) {
    written_text = text;
    substitution = map;
  }
  const std::string* written_text = nullptr;
  const SubstitutionMap* substitution = nullptr;
  const tir::text_stream_type& get_input_stream_type() const { return input_stream_type; }
};

// Constructed on first use in each thread, destroyed when the thread ends.
extern thread_local ThreadLocalGrammarContext gr_ctx;

ThreadLocalGrammarContext& get_ctx();
ThreadLocalGrammarContext* get_ctx_ptr();

// The Blackboard's current source file, or "finename_notset" without a Blackboard.
const std::string& get_current_parser_filename();
tir::text_stream_type get_current_parser_input_stream_type();
bool get_parser_normalize_entry();
// These two need a Blackboard in the context and throw tir::FatalException without one.
bool get_parser_strict();
bool use_raw_lexicon_entries();
Diagnostics& get_parser_diagnostics();
parser::ErrorHandlerImpl& get_error_handler();

// Grammar action at the start of a lexicon statement: back to the literal stream. Always true.
bool reset_lexicon_input_fn();
// Grammar action on a lexicon's options: takes the stream named by "input". An unknown name is
// reported as an error and fails the action; no "input" (or an empty one) changes nothing.
bool set_global_lexicon_input_stream_type(
    const std::vector<std::pair<std::string, std::string>>& options);

namespace unit_test {

// Readies the calling thread for running parser actions on pieces of `text` without a parse:
// a strict Blackboard filing under `file_name`, and `text` as the parsed text. The caller keeps
// both alive while it uses the context.
std::shared_ptr<Blackboard> set_context(const std::string& text, const std::string& file_name);

}  // namespace unit_test

}  // namespace tir::compiler
