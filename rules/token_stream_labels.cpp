// The token encoder's labels: the symbol tables of a domain's encoder network read once into
// the forms the walk tests, kept on the domain's encoder facade, and the encoders they lend to
// documents.
#include "rules/token_stream_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "domain/domain_facade.h"
#include "foundation/character_class.h"
#include "foundation/utf8.h"
#include "rules/rule_labels.h"

namespace tir::idstrm {

namespace {

// Input symbols of the encoder network, as the domain builder writes them:
//   U+EF00 + decimal id        emit the id
//   U+EF01 / U+EF02 / U+EF03   the literal / a stem / a part-of-speech text follows
//   U+EF04 + name              property test
//   U+EF05 / U+EF06            a compound part's / the head's stem follows
//   U+EF07                     end of a section
//   U+EF08 + c                 part-of-speech class bit >> 16 is c
//   U+EF09 + min [+ max]       byte length of the literal
//   "??"                       any one character
//   ":..."                     a character of the class
//   anything else              its first character
constexpr unsigned kFirstMarker = 0xEF00;
constexpr unsigned kLastMarker = 0xEF09;
constexpr std::uint32_t kMaxId = matcher::id_mask;

// The decimal id of an emit symbol; false unless it is all digits and fits 24 bits.
bool read_id(const char* at, const char* end, std::uint32_t& id) {
  if (at == end) return false;
  std::uint64_t value = 0;
  for (; at != end; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(*at - '0');
    if (value > kMaxId) return false;
  }
  id = static_cast<std::uint32_t>(value);
  return true;
}

// A class of ASCII text without escapes gives its ASCII answers once, from the test the walk
// would make: such a text has nothing that the test reports or throws for on reading it.
void read_ascii_answers(EncoderSymbol& symbol) {
  for (const char c : symbol.text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') return;
  }
  try {
    for (int c = 0; c < 128; ++c) {
      if (string::check_character_class(c, symbol.text)) {
        symbol.ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
      }
    }
  } catch (...) {
    symbol.ascii[0] = symbol.ascii[1] = 0;
    return;
  }
  symbol.ascii_known = true;
}

EncoderSymbol read_symbol(const std::string& text) {
  using Kind = EncoderSymbol::Kind;
  EncoderSymbol symbol;
  const char* at = text.data();
  const char* const end = at + text.size();
  try {
    const unsigned first = string::unicode::next(at, end);
    if (first >= kFirstMarker && first <= kLastMarker) {
      switch (first) {
        case 0xEF00:
          symbol.kind = read_id(at, end, symbol.value) ? Kind::emit : Kind::bad_id;
          break;
        case 0xEF01:
          symbol.kind = Kind::literal;
          break;
        case 0xEF02:
          symbol.kind = Kind::stem;
          break;
        case 0xEF03:
          symbol.kind = Kind::pos_text;
          break;
        case 0xEF04:
          symbol.kind = Kind::property;
          symbol.text.assign(at, end);
          return symbol;
        case 0xEF05:
          symbol.kind = Kind::compound;
          break;
        case 0xEF06:
          symbol.kind = Kind::head;
          break;
        case 0xEF07:
          symbol.kind = Kind::end_of_section;
          break;
        case 0xEF08:
          // Unsigned arithmetic: bits shifted past the top are dropped, as the class test does.
          symbol.value = string::unicode::next(at, end) << 16;
          symbol.kind = Kind::pos_class;
          break;
        default:
          symbol.value = string::unicode::next(at, end);
          if (at != end) {
            symbol.maximum = string::unicode::next(at, end);
            symbol.has_maximum = true;
          }
          symbol.kind = Kind::length;
          break;
      }
    } else if (text == "??") {
      symbol.kind = Kind::any_character;
    } else if (first == ':' && text.size() > 1) {
      symbol.kind = Kind::character_class;
      symbol.text = text;
      read_ascii_answers(symbol);
      return symbol;
    } else {
      symbol.kind = Kind::character;
      symbol.value = first;
    }
  } catch (const utf8::exception&) {
    symbol.kind = Kind::malformed;
  }
  if (symbol.kind == Kind::malformed || symbol.kind == Kind::bad_id) symbol.text = text;
  return symbol;
}

// The symbols of a table by label, each made from its text; none without a table.
template <typename Make>
std::vector<EncoderSymbol> table_symbols(const fst::SymbolTable* table, Make make) {
  std::vector<EncoderSymbol> symbols;
  if (table == nullptr) return symbols;
  const auto count = static_cast<std::size_t>(table->NumSymbols());
  symbols.reserve(count);
  for (std::size_t label = 0; label < count; ++label) {
    symbols.push_back(make(table->Find(static_cast<std::int64_t>(label))));
  }
  return symbols;
}

std::vector<EncoderSymbol> input_symbols(const EncoderLabels::Network& network) {
  return table_symbols(network.InputSymbols(), read_symbol);
}

// Outputs are only ever read as text.
std::vector<EncoderSymbol> output_symbols(const EncoderLabels::Network& network) {
  return table_symbols(network.OutputSymbols(), [](std::string text) {
    EncoderSymbol symbol;
    symbol.text = std::move(text);
    return symbol;
  });
}

}  // namespace

EncoderLabels::EncoderLabels(std::shared_ptr<Network> network)
    : network_(std::move(network)),
      input_(network_ ? input_symbols(*network_) : std::vector<EncoderSymbol>()),
      output_(network_ ? output_symbols(*network_) : std::vector<EncoderSymbol>()) {
  // Giving an encoder back then never needs room.
  idle_.reserve(kIdleEncoders);
  using Kind = EncoderSymbol::Kind;
  literal_keyed_ = true;
  for (const EncoderSymbol& symbol : input_) {
    switch (symbol.kind) {
      case Kind::stem:
      case Kind::pos_text:
      case Kind::compound:
      case Kind::head:
      case Kind::pos_class:
        literal_keyed_ = false;
        break;
      case Kind::property:
        if (std::find(property_names_.begin(), property_names_.end(), symbol.text) ==
            property_names_.end()) {
          property_names_.push_back(symbol.text);
        }
        break;
      default:
        break;
    }
  }
  if (property_names_.size() > kMaxKeyedProperties) literal_keyed_ = false;
  // Labels past UINT32_MAX could not be asked for; no table comes near.
  ascii_answers_.resize(std::min<std::size_t>(input_.size(), UINT32_MAX));
  for (std::size_t label = 0; label < ascii_answers_.size(); ++label) {
    const EncoderSymbol& symbol = input_[label];
    AsciiAnswers& answers = ascii_answers_[label];
    switch (symbol.kind) {
      case Kind::any_character:
        answers.ascii[0] = answers.ascii[1] = ~std::uint64_t{0};
        answers.known = true;
        break;
      case Kind::character_class:
        answers.ascii[0] = symbol.ascii[0];
        answers.ascii[1] = symbol.ascii[1];
        answers.known = symbol.ascii_known;
        break;
      case Kind::character:
        // A character past ASCII is no ASCII character's.
        if (symbol.value < 0x80) {
          answers.ascii[symbol.value >> 6] = std::uint64_t{1} << (symbol.value & 63);
        }
        answers.known = true;
        break;
      default:
        break;
    }
  }
  if (network_) find_character_tests();
}

void EncoderLabels::find_character_tests() {
  using Kind = EncoderSymbol::Kind;
  const auto states = static_cast<std::size_t>(std::max(network_->NumStates(), 0));
  tested_.assign(states, 0);
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>, std::uint32_t> shared;
  for (std::size_t s = 0; s < states; ++s) {
    CharacterTests tests;
    bool only = true;
    for (fst::ArcIterator<Network> it(*network_, static_cast<int>(s)); !it.Done() && only;
         it.Next()) {
      const fst::StdArc& arc = it.Value();
      ++tests.arcs;
      // A label outside the tables is an error when the walk tries the arc.
      if (arc.ilabel < 0 || static_cast<std::size_t>(arc.ilabel) >= input_.size() ||
          arc.olabel < 0 || static_cast<std::size_t>(arc.olabel) >= output_.size()) {
        only = false;
        break;
      }
      const EncoderSymbol& symbol = input_[static_cast<std::size_t>(arc.ilabel)];
      switch (symbol.kind) {
        case Kind::any_character:
          tests.ascii[0] = tests.ascii[1] = ~std::uint64_t{0};
          break;
        case Kind::character_class:
          if (!symbol.ascii_known) only = false;
          tests.ascii[0] |= symbol.ascii[0];
          tests.ascii[1] |= symbol.ascii[1];
          break;
        case Kind::character:
          if (symbol.value < 0x80) {
            tests.ascii[symbol.value >> 6] |= std::uint64_t{1} << (symbol.value & 63);
          }
          break;
        default:
          only = false;
          break;
      }
    }
    if (!only) continue;
    const auto key = std::make_tuple(tests.ascii[0], tests.ascii[1], tests.arcs);
    auto [at, made] = shared.emplace(key, static_cast<std::uint32_t>(character_tests_.size()));
    if (made) character_tests_.push_back(tests);
    tested_[s] = at->second + 1;
  }
}

EncoderLabels::~EncoderLabels() = default;

std::shared_ptr<TokenEncoder> EncoderLabels::lend_encoder(
    std::shared_ptr<const EncoderLabels> labels) {
  std::unique_ptr<TokenEncoder> encoder;
  {
    const std::lock_guard<std::mutex> lock(labels->idle_mutex_);
    if (!labels->idle_.empty()) {
      encoder = std::move(labels->idle_.back());
      labels->idle_.pop_back();
    }
  }
  if (encoder) {
    encoder->labels_ = labels;
  } else {
    encoder = std::make_unique<TokenEncoder>(labels);
  }
  // The deleter holds the labels, so that the idle list it fills outlives the give-back.
  return std::shared_ptr<TokenEncoder>(
      encoder.release(), [labels = std::move(labels)](TokenEncoder* lent) {
        std::unique_ptr<TokenEncoder> back(lent);
        back->labels_.reset();
        back->room_ = nullptr;
        const std::lock_guard<std::mutex> lock(labels->idle_mutex_);
        if (labels->idle_.size() < kIdleEncoders) labels->idle_.push_back(std::move(back));
      });
}

std::shared_ptr<const EncoderLabels> prepared_labels(const EncoderFacade& facade) {
  if (!facade.network) return nullptr;
  std::shared_ptr<const EncoderLabels> labels = std::atomic_load(&facade.prepared_labels);
  if (labels && labels->network() == facade.network) return labels;
  // Two documents that come first at once may both make them; either result serves.
  labels = std::make_shared<const EncoderLabels>(facade.network);
  std::atomic_store(&facade.prepared_labels, labels);
  return labels;
}

}  // namespace tir::idstrm
