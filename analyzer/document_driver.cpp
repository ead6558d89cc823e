#include "analyzer/document_driver.h"

#include <utf8/checked.h>

#include <sstream>
#include <string>

#include "analyzer/analyzer.h"
#include "analyzer/json_input.h"
#include "analyzer/sentence_fixup.h"
#include "analyzer/sentence_splitter.h"
#include "document/blackboard.h"
#include "document/engine_interface.h"
#include "document/offset_table.h"
#include "document/raw_printer.h"
#include "document/token_flags.h"
#include "foundation/exception.h"
#include "foundation/log_lines.h"
#include "foundation/logging.h"
#include "language/disambiguation.h"
#include "language/hmm.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "language/reading_attachment.h"
#include "plugins/document_hooks.h"

namespace tir {

namespace {

constexpr std::uint64_t kCompoundReadings = token_flags::compound_readings;

[[noreturn]] void throw_invalid_utf8() { throw Exception("Invalid utf8 character."); }

void check_text(const char* text, unsigned long length) {
  check_text_length(length);
  if (text == nullptr && length != 0) {
    throw Exception("No text given for a length of [" + std::to_string(length) + "] bytes.");
  }
}

void prune_compound_readings(Token* token) {
  if ((token->flags & kCompoundReadings) == 0 || token->readings.empty()) return;
  if (token->readings.size() < 2) return;
  token->readings.change([](Readings& readings) {
    auto kept = readings.begin();
    for (auto it = std::next(kept); it != readings.end();) {
      if (it->components().size() < kept->components().size()) {
        kept = it++;
      } else {
        it = readings.erase(it);
      }
    }
  });
}

void prune_sentence(AnnotationCollection& list) {
  for (Annotation* t = list.front(); t != nullptr; t = t->next) {
    if (t->type == Token::type_id) prune_compound_readings(static_cast<Token*>(t));
  }
}

// A token's search reads only tokens of its own sentence, which the engine is bound to.
void score_sentence(disambiguation::Engine& engine, AnnotationCollection& list) {
  engine.reset(&list);
  for (Annotation* t = list.front(); t != nullptr; t = t->next) {
    if (t->type != Token::type_id || static_cast<Token*>(t)->readings.size() < 2) continue;
    engine(RawPtrIterator(t));
    engine.remove_irrelevant(RawPtrIterator(t));
  }
}

// Both stages in one walk over the document: what they do to a sentence depends on that sentence
// alone, and its tokens are read twice while they are in the processor's caches.
void prune_and_disambiguate(Blackboard& bb) {
  disambiguation::Engine engine(*language_state(bb).morph_data);
  for (Annotation* a = bb.annotations->front(); a != nullptr; a = a->next) {
    if (a->type == Token::type_id) {
      prune_compound_readings(static_cast<Token*>(a));
    } else if (a->type == Sentence::type_id) {
      AnnotationCollection& list = static_cast<Sentence*>(a)->annotations;
      prune_sentence(list);
      score_sentence(engine, list);
    }
  }
}

// Disambiguation and tagging, each when its option (document first, then analyzer) allows it.
void disambiguate_and_tag(Blackboard& bb) {
  if (language_state(bb).morph_data && language_state(bb).morph_data->postagger &&
      bb.option_view->get_bool(analyzer_keys::disambiguate, true)) {
    prune_and_disambiguate(bb);
  }
  if (bb.option_view->get_bool(analyzer_keys::hmm, true) && core::hmm::can_execute(bb)) {
    core::hmm::execute(bb);
  }
}

// Binding builds the document's lookup chains and takes a tokenizer afresh, which costs as much
// as a short paragraph's analysis; a document already bound to this analyzer and its module (as
// one made for it is) keeps what it has: lookups hold no state between calls.
void bind(Analyzer& analyzer, Blackboard& bb) {
  if (bb.analyzer.get() == &analyzer && language_state(bb).morph_data &&
      bb.language_module == analyzer.language_module && bb.language_module) {
    return;
  }
  bb.set_analyzer(analyzer.shared_from_this());
}

}  // namespace

bool Analyzer::generate(Blackboard& bb, const char* text, unsigned long length) {
  check_text(text, length);
  try {
    return generate_text(bb, text, length);
  } catch (const utf8::exception&) {
    // Invalid sequences, truncated sequences and invalid code points alike.
    throw_invalid_utf8();
  }
}

bool Analyzer::generate_text(Blackboard& bb, const char* text, unsigned long length) {
  const SlotPool::Scope tokens(bb.token_pool);
  bind(*this, bb);
  if (!open_document(bb)) return false;

  const std::string input_type = bb.options->get(analyzer_keys::input_type);
  if (input_type.empty() || input_type == "text") {
    if (!bb.language_module) return true;
    bb.text = text;
    bb.text_length = length;
    bb.offset_table = generate_offset_mappings(text, static_cast<int>(length));
    text_to_annotations(bb, text, length);
    disambiguate_and_tag(bb);
    if (engine) engine->collect_volume_size(length);
  } else if (input_type == "document") {
    add_dictionary_lookup_information(bb);
  } else if (input_type == "json") {
    json_to_annotations_v2(bb, text, length);
    generate(bb);
  } else {
    throw Exception("Input type not supported: [text,json]");
  }
  finish_document(bb);
  return true;
}

bool Analyzer::generate(Blackboard& bb) {
  const SlotPool::Scope tokens(bb.token_pool);
  try {
    bind(*this, bb);
    if (!open_document(bb)) return false;
    wlog::write(wlog::general_channel, wlog::trace,
                [](std::ostream& out) { out << "BEGIN process document"; });
    additional_dictionary_lookup_information(bb);
    disambiguate_and_tag(bb);
    finish_document(bb);
    return true;
  } catch (const utf8::exception&) {
    throw_invalid_utf8();
  }
}

void Analyzer::finish_document(Blackboard& bb) {
  close_document(bb);
  if (bb.debug_options["print_annotations"]) {
    wlog::write_lines(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
      RawAnnotationPrinter printer(out);
      for (Annotation* a = bb.annotations->front(); a != nullptr; a = a->next) printer.visit(a);
    });
  }
}

void Analyzer::text_to_annotations(Blackboard& bb, const char* text, unsigned long length) {
  std::string scratch;
  if (setting(bb, splitter_keys::sentyziser, "3", scratch) == "icu") {
    text_to_annotations_icu(bb, text, length);
  } else {
    text_to_annotations_v2(bb, text, length);
  }
  add_dictionary_lookup_information(bb);
  // The fix-up decides on sentence ends from the readings.
  fix_sentences(&bb,
                read_sentence_end_rules(setting(bb, splitter_keys::sentence_ends, "", scratch)));
}

bool auto_disambiguate(Blackboard& bb) {
  for (Annotation* a = bb.annotations->front(); a != nullptr; a = a->next) {
    if (a->type == Token::type_id) {
      prune_compound_readings(static_cast<Token*>(a));
    } else if (a->type == Sentence::type_id) {
      prune_sentence(static_cast<Sentence*>(a)->annotations);
    }
  }
  return true;
}

bool disambiguate(Blackboard& bb) {
  if (!language_state(bb).morph_data) return true;
  disambiguation::Engine engine(*language_state(bb).morph_data);
  for (Annotation* a = bb.annotations->front(); a != nullptr; a = a->next) {
    if (a->type == Sentence::type_id) score_sentence(engine, static_cast<Sentence*>(a)->annotations);
  }
  return true;
}

}  // namespace tir
