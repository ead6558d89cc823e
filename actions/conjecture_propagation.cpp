// Spreading the conjecture store over the document: the live keys become a small lexicon over
// the literal text stream, and every hit that starts and ends on token boundaries adds the
// entry's concept there.
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <fst/arcsort.h>
#include <fst/vector-fst.h>
#include <vector>
#include "actions/action_state.h"
#include "actions/conjecture.h"
#include "document/blackboard.h"
#include "document/text_streams.h"
#include "domain/lexicon_lookup.h"
#include "foundation/logging.h"
#include "language/lexicon_facade.h"

namespace tir {

namespace {

template <typename Compose>
void trace(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::trace, std::forward<Compose>(compose));
}

// Byte length of the UTF-8 character that starts at `text`, or 0 when it is malformed.
std::size_t utf8_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// The lexicon of the live keys as a trie: one path per key reading its characters and then,
// without reading, writing the single symbol "+" uri. Symbols go in as they are, not through the
// arc-line notation, so that document text with backslashes, escapes or brackets stays the text
// it is. The trie is deterministic on every character, so it needs no determinisation, whose
// cost grows faster than the number of keys.
class KeyTrie {
 public:
  using Network = fst::VectorFst<fst::StdArc>;
  using Label = fst::StdArc::Label;

  KeyTrie() : network_(std::make_shared<Network>()), lower_("lower"), upper_("upper") {
    lower_.AddSymbol("eps");
    upper_.AddSymbol("eps");
    network_->SetStart(network_->AddState());
    final_ = network_->AddState();
    network_->SetFinal(final_, fst::StdArc::Weight::One());
    children_.resize(2);
  }

  void add(const std::string& key, const std::string& uri) {
    int state = 0;
    std::string_view rest(key);
    while (!rest.empty()) {
      const std::string_view symbol = rest.substr(0, utf8_length(rest));
      rest.remove_prefix(symbol.size());
      const Label lower = static_cast<Label>(lower_.AddSymbol(std::string(symbol)));
      auto [child, added] = children_[static_cast<std::size_t>(state)].emplace(lower, 0);
      if (added) {
        child->second = network_->AddState();
        children_.emplace_back();
        const Label upper = static_cast<Label>(upper_.AddSymbol(std::string(symbol)));
        network_->AddArc(state,
                         fst::StdArc(lower, upper, fst::StdArc::Weight::One(), child->second));
      }
      state = child->second;
    }
    const Label output = static_cast<Label>(upper_.AddSymbol("+" + uri));
    network_->AddArc(state, fst::StdArc(0, output, fst::StdArc::Weight::One(), final_));
  }

  std::shared_ptr<Network> finish() {
    fst::ArcSort(network_.get(), fst::ILabelCompare<fst::StdArc>());
    network_->SetInputSymbols(&lower_);
    network_->SetOutputSymbols(&upper_);
    return network_;
  }

 private:
  std::shared_ptr<Network> network_;
  fst::SymbolTable lower_;
  fst::SymbolTable upper_;
  int final_ = 0;
  // Per state, its character children by input label.
  std::vector<std::map<Label, int>> children_;
};

// The literal stream of the document, built on first need and kept in the shared cache.
const annotation_stream_info& literal_stream_of(Blackboard& blackboard) {
  annotation_stream_info& stream = (*get_stream_collection(blackboard))[literal_stream];
  if (stream.begin_map.empty()) {
    stream = get_annotation_buffer(*blackboard.annotations, literal_stream);
    stream.type = literal_stream;
  }
  return stream;
}

// The annotation a concept from `start` to the token ending at `doc_end` stops before. A match
// that runs on into the next sentence stops with the start token's sentence. Null when there is
// no such place.
const Annotation* range_end(const Annotation* start, std::int64_t doc_end) {
  for (const Annotation* at = start; at != nullptr; at = at->next) {
    if (at->type == Token::type_id && at->end >= doc_end) return at->next;
    if (at->type == EndOfStream::type_id) return at->prev;
  }
  return nullptr;
}

class Propagation {
 public:
  // `outputs`: lexicon output text -> the entry it was made from.
  Propagation(Blackboard& blackboard, const core::LexiconFacade& lexicon,
              const annotation_stream_info& stream,
              const std::map<std::string, conjecture::ConceptData*>& outputs)
      : blackboard_(blackboard), lexicon_(lexicon), stream_(stream), outputs_(outputs) {}

  void token(const Annotation* start) {
    const auto begin = stream_.begin_map.find(start->begin);
    if (begin == stream_.begin_map.end()) return;
    const std::uint64_t pos = begin->second;
    const char* buffer = stream_.buffer.data();
    if (pos > stream_.buffer.size()) return;
    for (const auto& [length, output] : lexicon_.up(buffer + pos, buffer + stream_.buffer.size())) {
      const auto end = stream_.end_map.find(pos + static_cast<std::uint64_t>(length));
      if (end == stream_.end_map.end()) continue;
      const auto entry = outputs_.find(output);
      if (entry == outputs_.end()) continue;
      const Annotation* stop = range_end(start, end->second);
      if (stop == nullptr) continue;
      const std::string uri = output.substr(output.find('+') + 1);
      IAddConcept& collector = *blackboard_.collector;
      Concept* added = collector(start, stop, uri, std::string(), nullptr, "conjecture");
      if (added == nullptr) continue;
      entry->second->attributes.share_from_this_uniq(added->edit_attributes());
      trace([&](std::ostream& out) {
        out << "[CONJECTURE]: inplace: " << added->uri << added->begin << ':'
            << print_verbose(added->attributes());
      });
    }
  }

 private:
  Blackboard& blackboard_;
  const core::LexiconFacade& lexicon_;
  const annotation_stream_info& stream_;
  const std::map<std::string, conjecture::ConceptData*>& outputs_;
};

}  // namespace

void apply_conjecture(Blackboard& blackboard) {
  const auto& store = action_state(blackboard).conjecture_collector;
  if (!store || store->entries.empty() || !blackboard.collector || !blackboard.annotations) return;

  KeyTrie trie;
  // Keys from "_ending" or "_replace" may still hold characters the keys drop, so the lexicon
  // reads every key stripped once more and a hit finds its entry through the lexicon's output.
  // Two entries that strip to the same key and uri make one rule; the first in key order wins.
  std::map<std::string, conjecture::ConceptData*> outputs;
  for (const auto& item : store->entries) {
    // Named, not bound: lambdas cannot capture structured bindings in C++17.
    const std::string& key = item.first;
    const std::shared_ptr<conjecture::ConceptData>& entry = item.second;
    if (entry->deleted) {
      trace([&](std::ostream& out) {
        out << "[CONJECTURE]: ignore: " << key << '=' << entry->uri << ' '
            << print_verbose(entry->attributes);
      });
      continue;
    }
    const std::string k = conjecture::make_key(key);
    // An empty key would match nothing but the space between tokens; malformed UTF-8 cannot
    // be read from the stream either.
    if (k.empty() || !is_valid_utf8(k)) continue;
    if (!outputs.emplace(k + '+' + entry->uri, entry.get()).second) continue;
    trace([&](std::ostream& out) {
      out << "[CONJECTURE]: adding: " << k << '=' << entry->uri << ' '
          << print_verbose(entry->attributes);
    });
    trie.add(k, entry->uri);
  }
  if (outputs.empty()) return;

  const core::LexiconFacade lexicon(trie.finish(), "conjecture", std::string());

  const annotation_stream_info& stream = literal_stream_of(blackboard);
  Propagation propagation(blackboard, lexicon, stream, outputs);
  for (Annotation& annotation : *blackboard.annotations) {
    if (annotation.type == Sentence::type_id) {
      for (Annotation& inner : static_cast<Sentence&>(annotation).annotations) {
        if (inner.type == Token::type_id) propagation.token(&inner);
      }
    } else if (annotation.type == Token::type_id) {
      propagation.token(&annotation);
    }
  }
}

}  // namespace tir
