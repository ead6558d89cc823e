// Domain lexicons over a document: before a domain's rules run, the lexicons of every domain of
// the run are matched against the document's text streams (token literals, stems and so on, one
// space after each piece), and each match that starts and ends on a token's piece becomes a
// concept through the document's collector. Runs on the document's thread; the lexicons belong
// to loaded domains and may serve other documents on other threads at the same time.
#pragma once

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "document/text_streams.h"
#include "foundation/inline_logger.h"

namespace tir {

class Blackboard;
class DomainFacade;
class Token;

// The text streams of one document, indexed by text_stream_type 0 to 6; a record counts as
// built when its begin_map is not empty. Kept on the blackboard under the extension "asi".
using stream_collection_type = std::array<annotation_stream_info, 7>;

// A trace record of the lookup: collects values and logs them when it dies.
class LexiconLogger : public log::inline_logger::BaseLogger {
 public:
  // Logs the record, line by line, at debug level on the general channel.
  ~LexiconLogger() override;

 private:
  void write_record(std::ostream& out) const;
};

// Runs the lexicons of the blackboard's domain collection (with a trace logged at debug level
// under the debug switch "stream_lookup"). False, with nothing built, when no domain has a lexicon.
// Each domain's lexicons run once per document; every call rebuilds the streams. A domain's pass
// clears "nf-lex" on each token where one of its lookups found something and sets it on the
// other tokens that have "nf", so the last domain that runs decides.
bool all_domains_lexicon_lookup(Blackboard& blackboard);

// The same with the trace chosen by type: LexiconLogger, or log::inline_logger::CodeNotThere.
template <typename Logger>
bool all_lexicon_lookup_logger(Blackboard& blackboard);

extern template bool all_lexicon_lookup_logger<LexiconLogger>(Blackboard&);
extern template bool all_lexicon_lookup_logger<log::inline_logger::CodeNotThere>(Blackboard&);

// Builds, from the document as it is, each stream that a lexicon of the domain reads and that is
// not built yet (logging them at debug level under the debug switches "streams" and
// "stream_lookup").
void create_lookup_stream(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain);

// The document's stream collection, created empty on first use.
stream_collection_type* get_stream_collection(Blackboard& blackboard);

// Frees the position maps of the document's streams, which take about 16 bytes per token each
// and which only a domain run reads; the stream texts stay for the internal view. A later run
// builds them anew. Creates no collection.
void release_stream_positions(Blackboard& blackboard);

// Frees what only the lexicons read, once they have run: the position maps of every stream and
// the literal stream's text, which stays known as released (text_released) so that the internal
// view builds it again from the tokens, whose texts a domain run does not change. The other
// streams keep their texts: built from readings and concepts, they could not be built again as
// they were. A later run builds them anew. Creates no collection.
void release_lexicon_streams(Blackboard& blackboard);

// Whole-word lookup of one token in the domains' lexicons: its literal, then its normalised
// literal, then the stem of each reading; the first answer found, or nothing.
std::vector<std::string> lexicon_lookup(Blackboard& blackboard, Token* token);

}  // namespace tir
