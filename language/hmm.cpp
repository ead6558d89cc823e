#include "language/hmm.h"

#include <locale.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include <sqlite3.h>

#include "analyzer/token_predicates.h"
#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "document/pos_table.h"
#include "foundation/exception.h"
#include "language/language_module.h"
#include "language/suffix_guesser.h"

namespace tir::core::hmm {

namespace {

constexpr std::uint64_t kMarkupFlag = 0x100;
constexpr unsigned kPunctClass = 0x8000000;
constexpr double kZeroScore = -std::numeric_limits<double>::infinity();
// What a table entry of +inf (or a number beyond float range) scores.
constexpr double kInfiniteScore = std::numeric_limits<double>::infinity();

// strtod in the "C" locale: table files are written with '.' decimals whatever the host uses.
double c_strtod(const char* text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, nullptr, c_locale);
}

double log_probability(float p) { return p > 0.0f ? std::log(static_cast<double>(p)) : kZeroScore; }

// Calls f(key, probability) for every line of a table row.
template <class F>
void for_each_line(std::string_view data, const char* row, F&& f) {
  std::string number;
  std::size_t begin = 0;
  while (begin < data.size()) {
    std::size_t end = data.find('\n', begin);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view line = data.substr(begin, end - begin);
    // Table writers leave blank lines (a trailing one above all); they carry no entry.
    if (line.empty() || line == "\r") {
      begin = end + 1;
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      std::ostringstream message;
      message << "hmm table line without a tab in " << row << ": [" << line << "]";
      throw Exception(message);
    }
    number.assign(line.data() + tab + 1, line.size() - tab - 1);
    f(line.substr(0, tab), static_cast<float>(c_strtod(number.c_str())));
    begin = end + 1;
  }
}

const Resource& empty_resource() {
  static const Resource resource;
  return resource;
}

const Resource& resource_of(const Blackboard& document) {
  const auto& module = document.language_module;
  if (module == nullptr || module->data == nullptr) return empty_resource();
  return module->data->hmm;
}

void read_row(sqlite3* db, const char* uri, const char* what, std::vector<char>& data) {
  data = afst::serialization::get_binary_data(db, uri).second;
  if (data.empty()) {
    std::ostringstream message;
    message << "Cannot find " << what << " resource in hmm file.";
    throw Exception(message);
  }
}

constexpr std::size_t kLinearExtras = 32;

// Keeps the readings of the chosen id; later readings that share the first one's stem are
// merged into it.
void prune(Token& token, std::uint32_t chosen) {
  auto& readings = token.readings;
  readings.remove_if([chosen](const tir::MorphData& r) { return r.pos_id != chosen; });
  if (readings.size() < 2) return;
  tir::MorphData& first = readings.front();
  // The extras F already has; made only once they are too many to search one by one, so that
  // merging many readings stays linear in their extras.
  std::unordered_set<std::string> seen;
  for (auto it = std::next(readings.begin()); it != readings.end();) {
    if (it->stem != first.stem) {
      ++it;
      continue;
    }
    for (auto& extra : it->extras) {
      if (seen.empty() && first.extras.size() <= kLinearExtras) {
        if (std::find(first.extras.begin(), first.extras.end(), extra) == first.extras.end()) {
          first.extras.push_back(std::move(extra));
        }
        continue;
      }
      if (seen.empty()) seen.insert(first.extras.begin(), first.extras.end());
      if (seen.insert(extra).second) first.extras.push_back(std::move(extra));
    }
    it = readings.erase(it);
  }
}

}  // namespace

Resource load(const std::string& path) {
  Resource resource;
  const auto db =
      afst::serialization::open_shared_db(path.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (db == nullptr) return resource;
  std::vector<char> data;
  read_row(db.get(), "start-hmm", "start", data);
  detail::load_probalitity_table(resource.start, std::string_view(data.data(), data.size()));
  read_row(db.get(), "emission-hmm", "emission", data);
  detail::load_emission_table(resource.emission, std::string_view(data.data(), data.size()));
  resource.suffix_emissions = detail::has_suffix_rows(resource.emission);
  resource.emission_rows = detail::index_emission_rows(resource.emission);
  read_row(db.get(), "transmission-hmm", "transmission", data);
  detail::load_transition_table(resource.transition, std::string_view(data.data(), data.size()));
  return resource;
}

bool can_execute(const Blackboard& document) {
  const auto& module = document.language_module;
  return module != nullptr && module->data != nullptr && !module->data->hmm.emission.empty();
}

bool execute(Blackboard& document) {
  get_store(document)->execute(document, *document.annotations);
  return true;
}

void sentence(const Blackboard& document, Sentence& sentence) {
  detail::CalculatePermutation decoder(resource_of(document));
  detail::build_lattice(sentence.annotations.front(), nullptr, decoder);
  decoder.apply_viterbi_algo();
}

EngineInterface::~EngineInterface() = default;

EngineInterface* get_store(Blackboard& document) {
  if (document.hmm_engine == nullptr) document.hmm_engine = agent::create(&document);
  return document.hmm_engine.get();
}

namespace agent {
std::shared_ptr<EngineInterface> create(Blackboard* /*document*/) {
  return std::make_shared<detail::engine>();
}
}  // namespace agent

namespace detail {

void load_probalitity_table(std::unordered_map<std::uint32_t, float>& table,
                            std::string_view data) {
  std::string tag;
  for_each_line(data, "start-hmm", [&](std::string_view key, float p) {
    tag.assign(key.data(), key.size());
    table.emplace(language::pos_table::id(tag), p);
  });
}

bool has_suffix_rows(const std::unordered_map<std::string, float>& table) {
  for (const auto& row : table) {
    const std::string& key = row.first;
    if (key.compare(0, 3, "~^^") == 0 || key.compare(0, 4, "^~^^") == 0) return true;
  }
  return false;
}

std::unordered_map<std::string, EmissionRow> index_emission_rows(
    const std::unordered_map<std::string, float>& table) {
  std::unordered_map<std::string, EmissionRow> rows;
  for (const auto& [key, probability] : table) {
    const std::size_t separator = key.rfind("^^");
    if (separator == std::string::npos) continue;
    const std::uint32_t id = language::pos_table::id(key.substr(separator + 2));
    if (id == 0) continue;
    rows[key.substr(0, separator)].push_back(EmissionEntry{id, probability});
  }
  return rows;
}

void load_emission_table(std::unordered_map<std::string, float>& table, std::string_view data) {
  for_each_line(data, "emission-hmm",
                [&](std::string_view key, float p) { table.emplace(std::string(key), p); });
}

void load_transition_table(TransitionTableResource& table, std::string_view data) {
  std::string first;
  std::string second;
  for_each_line(data, "transmission-hmm", [&](std::string_view key, float p) {
    const std::size_t space = key.find(' ');
    if (space == std::string_view::npos) {
      std::ostringstream message;
      message << "hmm transition key without a space: [" << key << "]";
      throw Exception(message);
    }
    first.assign(key.data(), space);
    second.assign(key.data() + space + 1, key.size() - space - 1);
    table.emplace(
        make_transition_id(language::pos_table::id(first), language::pos_table::id(second)), p);
  });
}

// --- viterbi_element -----------------------------------------------------------------------

namespace {
struct IdLess {
  bool operator()(const std::pair<std::uint32_t, PosData>& cell, std::uint32_t id) const {
    return cell.first < id;
  }
};
}  // namespace

PosData* viterbi_element::find(std::uint32_t id) {
  auto it = std::lower_bound(cells.begin(), cells.end(), id, IdLess());
  return it != cells.end() && it->first == id ? &it->second : nullptr;
}

const PosData* viterbi_element::find(std::uint32_t id) const {
  auto it = std::lower_bound(cells.begin(), cells.end(), id, IdLess());
  return it != cells.end() && it->first == id ? &it->second : nullptr;
}

PosData& viterbi_element::insert(std::uint32_t id, const PosData& initial, bool& added) {
  auto it = std::lower_bound(cells.begin(), cells.end(), id, IdLess());
  added = it == cells.end() || it->first != id;
  if (added) it = cells.emplace(it, id, initial);
  return it->second;
}

// --- CalculatePermutation ------------------------------------------------------------------

CalculatePermutation::CalculatePermutation(const Resource& resource) : resource(&resource) {
  window.reserve(kMaxWindow);
}

namespace {
const float* find_in(const EmissionRow* row, std::uint32_t id) {
  if (row == nullptr) return nullptr;
  for (const EmissionEntry& entry : *row) {
    if (entry.id == id) return &entry.probability;
  }
  return nullptr;
}
}  // namespace

const EmissionRow* CalculatePermutation::row_of(const std::string& key) const {
  const auto it = resource->emission_rows.find(key);
  return it != resource->emission_rows.end() ? &it->second : nullptr;
}

double CalculatePermutation::emission(const std::string& literal, const std::string& pos,
                                      std::uint32_t id) {
  if (id == 0 || resource->emission_rows.empty()) return emission_by_key(literal, pos);
  if (!rows_valid_ || rows_literal_ != literal) {
    rows_literal_ = literal;
    rows_valid_ = true;
    word_row_ = row_of(literal);
    suffix_rows_valid_ = false;
  }
  if (const float* p = find_in(word_row_, id)) return log_probability(*p);
  if (resource->suffix_emissions) {
    if (!suffix_rows_valid_) {
      suffix_rows_.clear();
      for (const std::string& key : suffix_guesser_keys(literal)) {
        if (const EmissionRow* row = row_of(key)) suffix_rows_.push_back(row);
      }
      suffix_rows_valid_ = true;
    }
    for (const EmissionRow* row : suffix_rows_) {
      if (const float* p = find_in(row, id)) return log_probability(*p);
    }
  }
  if (!dummy_row_valid_) {
    dummy_row_ = row_of("dummy");
    dummy_row_valid_ = true;
  }
  if (const float* p = find_in(dummy_row_, id)) return log_probability(*p);
  return log_probability(resource->floor);
}

double CalculatePermutation::emission_by_key(const std::string& literal, const std::string& pos) {
  const auto& table = resource->emission;
  if (!table.empty()) {
    key_.assign(literal).append("^^").append(pos);
    auto it = table.find(key_);
    if (it != table.end()) return log_probability(it->second);
    if (resource->suffix_emissions) {
      if (suffix_literal_ != literal) {
        suffix_literal_ = literal;
        suffix_keys_ = suffix_guesser_keys(literal);
      }
      for (const std::string& suffix : suffix_keys_) {
        key_.assign(suffix).append("^^").append(pos);
        it = table.find(key_);
        if (it != table.end()) return log_probability(it->second);
      }
    }
    key_.assign("dummy^^").append(pos);
    it = table.find(key_);
    if (it != table.end()) return log_probability(it->second);
  }
  return log_probability(resource->floor);
}

double CalculatePermutation::start(std::uint32_t id) const {
  const auto it = resource->start.find(id);
  return log_probability(it != resource->start.end() ? it->second : resource->floor);
}

double CalculatePermutation::transition(std::uint32_t from, std::uint32_t to) const {
  const auto it = resource->transition.find(make_transition_id(from, to));
  return log_probability(it != resource->transition.end() ? it->second : resource->floor);
}

void CalculatePermutation::add_first(Token& token) {
  window.emplace_back();
  viterbi_element& column = window.back();
  column.token = &token;
  for (const tir::MorphData& r : token.readings) {
    if (column.find(r.pos_id) != nullptr) continue;
    const double score = start(r.pos_id) + emission(token.literal, r.pos, r.pos_id);
    bool added = false;
    column.insert(r.pos_id, PosData{0, score}, added);
  }
}

void CalculatePermutation::add_next(Token& previous, Token& token) {
  if (token.readings.empty()) token.readings.emplace_back("Nn-Std", token.literal, 1.0);
  if (previous.readings.empty()) previous.readings.emplace_back("Nn-Std", previous.literal, 1.0);

  window.emplace_back();
  viterbi_element& column = window.back();
  viterbi_element& before = window[window.size() - 2];
  column.token = &token;

  // The previous token's distinct ids, in the order of their last readings: weighing the pairs
  // in reading order, equal scores go to the later previous reading, so an id's last reading is
  // the one that counts.
  previous_.clear();
  std::size_t position = 0;
  for (const tir::MorphData& p : previous.readings) previous_.push_back({p.pos_id, position++, 0});
  std::sort(previous_.begin(), previous_.end(), [](const PreviousTag& a, const PreviousTag& b) {
    return a.id != b.id ? a.id < b.id : a.last > b.last;
  });
  previous_.erase(
      std::unique(previous_.begin(), previous_.end(),
                  [](const PreviousTag& a, const PreviousTag& b) { return a.id == b.id; }),
      previous_.end());
  for (PreviousTag& tag : previous_) {
    bool added = false;
    tag.score = before.insert(tag.id, PosData{0, kZeroScore}, added).probability;
  }
  const std::uint32_t first_id = previous.readings.front().pos_id;
  const double first_score = before.find(first_id)->probability;
  std::sort(previous_.begin(), previous_.end(),
            [](const PreviousTag& a, const PreviousTag& b) { return a.last < b.last; });

  // The token's readings grouped by id, in reading order within an id; one emission per run of
  // equal tag texts.
  readings_.clear();
  position = 0;
  for (const tir::MorphData& r : token.readings)
    readings_.push_back({r.pos_id, position++, &r.pos, 0});
  std::sort(readings_.begin(), readings_.end(), [](const TokenReading& a, const TokenReading& b) {
    return a.id != b.id ? a.id < b.id : a.index < b.index;
  });
  for (std::size_t i = 0; i < readings_.size(); ++i) {
    TokenReading& r = readings_[i];
    r.emission = i > 0 && *readings_[i - 1].pos == *r.pos ? readings_[i - 1].emission
                                                          : emission(token.literal, *r.pos, r.id);
  }

  for (std::size_t group = 0; group < readings_.size();) {
    const std::uint32_t id = readings_[group].id;
    // Over the group: the first reading's emission, the largest, and whether any is below +inf
    // or above -inf (the sums that are not NaN against an infinite previous score).
    const double first_emission = readings_[group].emission;
    double largest = first_emission;
    bool below_infinity = false;
    bool above_minus_infinity = false;
    std::size_t end = group;
    for (; end < readings_.size() && readings_[end].id == id; ++end) {
      const double e = readings_[end].emission;
      largest = std::max(largest, e);
      below_infinity = below_infinity || e < kInfiniteScore;
      above_minus_infinity = above_minus_infinity || e > kZeroScore;
    }
    group = end;

    // The best sum of an emission of the group and `score`; false when every sum is NaN.
    // Adding a number is monotone, so the largest emission gives the largest finite sum.
    const auto best = [&](double score, double& sum) {
      if (std::isnan(score)) return false;
      if (score == kZeroScore) {
        sum = kZeroScore;
        return below_infinity;
      }
      if (score == kInfiniteScore) {
        sum = kInfiniteScore;
        return above_minus_infinity;
      }
      sum = largest + score;
      return true;
    };

    // The first pair weighed makes the cell; a NaN there is never replaced, and a NaN later
    // never replaces. Otherwise the cell ends with the largest sum, from the latest previous id
    // that reaches it.
    PosData cell{first_id, first_emission + (transition(first_id, id) + first_score)};
    if (!std::isnan(cell.probability)) {
      for (const PreviousTag& tag : previous_) {
        double sum = 0;
        if (best(transition(tag.id, id) + tag.score, sum) && cell.probability <= sum) {
          cell = PosData{tag.id, sum};
        }
      }
    }
    column.cells.emplace_back(id, cell);
  }
}

void CalculatePermutation::apply_viterbi_algo() {
  if (window.empty()) return;
  const viterbi_element& last = window.back();
  double best = kZeroScore;
  for (const auto& cell : last.cells) best = std::max(best, cell.second.probability);
  std::uint32_t chosen = 0;
  for (const auto& cell : last.cells) {
    if (cell.second.probability == best) {
      chosen = cell.first;
      break;
    }
  }
  for (std::size_t i = window.size(); i-- > 0;) {
    viterbi_element& column = window[i];
    const PosData* cell = column.find(chosen);
    prune(*column.token, chosen);
    chosen = cell != nullptr ? cell->back_pointer : 0;
  }
  window.clear();
}

// --- lattice pass --------------------------------------------------------------------------

void build_lattice(Annotation* first, Annotation* last, CalculatePermutation& decoder) {
  Token* previous = nullptr;
  unsigned n = 0;
  for (Annotation* a = first; a != nullptr && a != last; a = a->next) {
    if (a->type != Token::type_id) continue;
    auto& token = static_cast<Token&>(*a);
    if ((token.flags & kMarkupFlag) != 0) continue;
    if (previous == nullptr) {
      n = 1;
      decoder.add_first(token);
    } else {
      ++n;
      decoder.add_next(*previous, token);
    }
    if (n >= kMaxWindow || (n >= kPunctWindow && has_pos(&token, kPunctClass))) {
      decoder.apply_viterbi_algo();
      previous = nullptr;
    } else {
      previous = &token;
    }
  }
}

void print(const std::vector<viterbi_element>& lattice) {
  std::cout << "[HMM][RESULTS]\n";
  for (const auto& column : lattice) {
    std::cout << "  " << column.token->literal << " [";
    for (const auto& r : column.token->readings) std::cout << r.pos << ",";
    std::cout << "]\n";
    for (const auto& cell : column.cells) {
      if (cell.first == 0) {
        std::ostringstream message;
        message << "Invalid tag, not in the pos_table, index:" << std::hex
                << cell.second.back_pointer;
        throw Exception(message);
      }
      std::cout << "   -- posid=0x" << std::hex << cell.second.back_pointer << std::dec << ":"
                << language::pos_table::str(cell.first) << ":" << cell.second.probability << "\n";
    }
  }
  std::cout.flush();
}

void engine::execute(const Blackboard& document, AnnotationCollection& annotations) {
  CalculatePermutation decoder(resource_of(document));
  for (Annotation* a = annotations.front(); a != nullptr; a = a->next) {
    if (a->type != Sentence::type_id) continue;
    build_lattice(static_cast<Sentence*>(a)->annotations.front(), nullptr, decoder);
    decoder.apply_viterbi_algo();
  }
}

}  // namespace detail

}  // namespace tir::core::hmm
