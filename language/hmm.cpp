// The tagger's entry points: tagging a document or a sentence, the document's engine, and the
// decoder's rows and buffers that a thread keeps from one document to the next.
#include "language/hmm.h"

#include <memory>
#include <utility>

#include "document/blackboard.h"
#include "language/language_module.h"
#include "language/language_state.h"

namespace tir::core::hmm {

namespace {

const Resource& empty_resource() {
  static const Resource resource;
  return resource;
}

const Resource& resource_of(const Blackboard& document) {
  const auto& module = document.language_module;
  if (module == nullptr || module->data == nullptr) return empty_resource();
  return module->data->hmm;
}

}  // namespace

bool can_execute(const Blackboard& document) {
  const auto& module = document.language_module;
  if (module == nullptr || module->data == nullptr) return false;
  // The load keeps in the text table only what the score tables cannot hold.
  const Resource& tables = module->data->hmm;
  return !tables.emission.empty() || tables.scores.has_rows();
}

bool execute(Blackboard& document) {
  get_store(document)->execute(document, *document.annotations);
  return true;
}

void sentence(const Blackboard& document, Sentence& sentence) {
  detail::CalculatePermutation decoder(resource_of(document));
  decoder.title = detail::is_title(sentence.annotations);
  detail::build_lattice(sentence.annotations.front(), nullptr, decoder);
  decoder.apply_viterbi_algo();
}

EngineInterface::~EngineInterface() = default;

EngineInterface* get_store(Blackboard& document) {
  std::shared_ptr<EngineInterface>& engine = language_state(document).hmm_engine;
  if (engine == nullptr) engine = agent::create(&document);
  return engine.get();
}

namespace agent {
std::shared_ptr<EngineInterface> create(Blackboard* /*document*/) {
  return std::make_shared<detail::engine>();
}
}  // namespace agent

namespace detail {

struct LiteralMemory {
  // The tables the rows point into, and what owns them: rows are only taken over while it lives.
  std::weak_ptr<const void> owner;
  const Resource* resource = nullptr;
  WordIndex index;
  std::deque<CalculatePermutation::LiteralRows> rows;
  std::vector<const EmissionRow*> suffix_rows;
  std::vector<CalculatePermutation::ColumnMemory> columns;
  // The room of the last decoder's window and pair buffers, empty.
  std::vector<viterbi_element> window;
  CalculatePermutation::PairBuffers pair_buffers;
};

void CalculatePermutation::swap_literals(LiteralMemory& memory) noexcept {
  std::swap(literal_index_, memory.index);
  literal_rows_.swap(memory.rows);
  suffix_rows_.swap(memory.suffix_rows);
  column_memory_.swap(memory.columns);
  rows_ = nullptr;
}

void CalculatePermutation::swap_buffers(LiteralMemory& memory) noexcept {
  window.clear();
  window.swap(memory.window);
  std::swap(pair_buffers_, memory.pair_buffers);
}

namespace {

// A document's decoder starts with the rows the thread's last decoder over the same tables found
// (a stream of short documents would otherwise look up its common words in the large table over
// and over), and leaves its own to the next one when it ends without an exception. The window
// and pair buffers go the same way whatever the tables: a document then costs the decoder no
// allocation once the thread has decoded one of its length.
class LiteralLoan {
 public:
  LiteralLoan(const Blackboard& document, CalculatePermutation& decoder) : decoder_(decoder) {
    const auto& module = document.language_module;
    if (module == nullptr || module->data == nullptr) return;
    owner_ = module->data;
    LiteralMemory& memory = thread_memory();
    decoder.swap_buffers(memory);
    if (memory.resource == decoder.resource && memory.owner.lock() == owner_) {
      decoder.swap_literals(memory);
    }
  }
  void give_back() {
    if (owner_ == nullptr) return;
    LiteralMemory& memory = thread_memory();
    decoder_.swap_buffers(memory);
    decoder_.swap_literals(memory);
    memory.owner = owner_;
    memory.resource = decoder_.resource;
  }

 private:
  static LiteralMemory& thread_memory() {
    thread_local LiteralMemory memory;
    return memory;
  }
  CalculatePermutation& decoder_;
  std::shared_ptr<const void> owner_;
};

}  // namespace

void engine::execute(const Blackboard& document, AnnotationCollection& annotations) {
  CalculatePermutation decoder(resource_of(document));
  LiteralLoan literals(document, decoder);
  for (Annotation* a = annotations.front(); a != nullptr; a = a->next) {
    if (a->type != Sentence::type_id) continue;
    decoder.title = is_title(static_cast<Sentence*>(a)->annotations);
    build_lattice(static_cast<Sentence*>(a)->annotations.front(), nullptr, decoder);
    decoder.apply_viterbi_algo();
  }
  literals.give_back();
}

}  // namespace detail

}  // namespace tir::core::hmm
