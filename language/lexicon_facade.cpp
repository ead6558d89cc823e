#include "language/lexicon_facade.h"

#include <sstream>

#include "core-afst/network_reader.h"
#include "core-afst/serialization.h"
#include "foundation/attribute_text.h"
#include "foundation/exception.h"
#include "lookup/word_lookup.h"

namespace tir::core {

namespace {

[[noreturn]] void throw_unreadable() {
  std::ostringstream message;
  message << "Could not read data from stream.";
  throw Exception(message);
}

}  // namespace

LexiconFacade::LexiconFacade(std::shared_ptr<Network> network, const std::string& /*name*/,
                             std::string attribute_text)
    : network(std::move(network)) {
  init(std::move(attribute_text));
}

LexiconFacade::LexiconFacade(std::shared_ptr<sqlite3> database, const std::string& name) {
  // The walks read every label through the tables' texts: refuse a row whose labels they lack.
  auto row =
      afst::serialization::get_fsm_attr(std::move(database), name, afst::LabelRule::in_tables);
  if (!row.second) throw_unreadable();
  network = std::move(row.second);
  init(std::move(row.first));
}

LexiconFacade::~LexiconFacade() = default;

void LexiconFacade::init(std::string attribute_text) {
  if (!network) throw_unreadable();
  lookup = std::make_shared<afst::WordLookup>(network, nullptr);
  attributes = string2attributes(attribute_text);
  for (const auto& [key, value] : attributes) {
    if (key == "input") {
      input_stream = stream_types().at(value);
      break;
    }
  }
}

std::vector<std::string> LexiconFacade::up(const std::string& word) const {
  return lookup->lookup(word);
}

template <typename Iterator>
std::vector<std::pair<int, std::string>> LexiconFacade::up(Iterator first, Iterator last) const {
  return lookup->up(first, last, afst::WordLookup::end_on_space{});
}

template std::vector<std::pair<int, std::string>> LexiconFacade::up<const char*>(
    const char* first, const char* last) const;

}  // namespace tir::core

namespace tir {

EncoderFacade::EncoderFacade(std::shared_ptr<sqlite3> database, const std::string& name) {
  namespace serialization = afst::serialization;
  // Without the row the domain has no rule tokens. A row that holds no network is damage: read
  // as no encoder, every token rule of the domain would silently never match.
  if (!serialization::has_binary_data_exact(database.get(), name)) return;
  const auto row = serialization::get_binary_data_exact(database.get(), name);
  afst::NetworkFault fault = afst::NetworkFault::none;
  network = afst::read_network(row.second.data(), row.second.size(), afst::LabelRule::raw_allowed,
                               &fault);
  if (!network) {
    std::ostringstream message;
    message << "The row [" << name
            << "] of the domain file does not hold a valid network: " << afst::describe(fault);
    throw Exception(message);
  }
}

}  // namespace tir
