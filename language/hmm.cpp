#include "language/hmm.h"

#include <locale.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <sqlite3.h>

#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "document/derived_readings.h"
#include "document/pos_table.h"
#include "document/token_predicates.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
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
void merge_chosen(tir::Readings& readings, std::uint32_t chosen) {
  readings.remove_if([chosen](const tir::MorphData& r) { return r.pos_id() != chosen; });
  if (readings.size() < 2) return;
  tir::MorphData& first = readings.front();
  // The extras F already has; made only once they are too many to search one by one, so that
  // merging many readings stays linear in their extras.
  std::unordered_set<std::string> seen;
  // One pass that closes the gaps as it goes: erasing one by one would move the rest each time.
  auto kept = std::next(readings.begin());
  for (auto it = kept; it != readings.end(); ++it) {
    if (it->stem != first.stem) {
      if (kept != it) *kept = std::move(*it);
      ++kept;
      continue;
    }
    for (auto& extra : it->extras()) {
      if (seen.empty() && first.extras().size() <= kLinearExtras) {
        if (std::find(first.extras().begin(), first.extras().end(), extra) ==
            first.extras().end()) {
          first.mutable_extras().push_back(extra);
        }
        continue;
      }
      if (seen.empty()) seen.insert(first.extras().begin(), first.extras().end());
      if (seen.insert(extra).second) first.mutable_extras().push_back(extra);
    }
  }
  readings.erase(kept, readings.end());
}

// Keeps the token's readings of the chosen id, merged. Tables whose scores overflow can leave
// the decoder choosing an id that none of the token's readings has: the token then keeps them
// all rather than losing every one.
void keep_chosen(Token& token, std::uint32_t chosen) {
  if (std::none_of(token.readings.begin(), token.readings.end(),
                   [chosen](const tir::MorphData& r) { return r.pos_id() == chosen; })) {
    return;
  }
  // One reading, of the chosen id: the token keeps the list it shares.
  if (token.readings.size() < 2) return;
  tir::change_by_key(token.readings, chosen,
                     [chosen](tir::Readings& readings) { merge_chosen(readings, chosen); });
}

}  // namespace

std::pair<std::uint32_t, bool> WordIndex::insert(std::string_view word) {
  const std::uint32_t found = find(word);
  if (found != kNone) return {found, false};
  if (text_.size() + word.size() > 0xFFFFFFFFu || ends_.size() >= kNone - 1) {
    std::ostringstream message;
    message << "hmm emission table: too many words";
    throw Exception(message);
  }
  if ((ends_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
  const auto number = static_cast<std::uint32_t>(ends_.size());
  text_.append(word.data(), word.size());
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  place(number, std::hash<std::string_view>()(word));
  return {number, true};
}

std::uint32_t WordIndex::find(std::string_view word) const {
  if (slots_.empty()) return kNone;
  const std::uint64_t hash = std::hash<std::string_view>()(word);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return kNone;
    if ((slot >> 32) != (hash >> 32)) continue;
    const auto number = static_cast<std::uint32_t>(slot) - 1u;
    if (this->word(number) == word) return number;
  }
}

std::string_view WordIndex::word(std::uint32_t number) const {
  const std::uint32_t begin = number == 0 ? 0 : ends_[number - 1];
  return std::string_view(text_).substr(begin, ends_[number] - begin);
}

void WordIndex::place(std::uint32_t number, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (hash >> 32 << 32) | (number + 1u);
}

void WordIndex::rehash(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  for (std::uint32_t number = 0; number < ends_.size(); ++number) {
    place(number, std::hash<std::string_view>()(word(number)));
  }
}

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
  read_row(db.get(), "transmission-hmm", "transmission", data);
  detail::load_transition_table(resource.transition, std::string_view(data.data(), data.size()));
  // The tag trigram model is optional: a language without it is tagged by tag bigrams.
  const auto classes = afst::serialization::get_binary_data(db.get(), "tagclass-hmm").second;
  const auto trigrams = afst::serialization::get_binary_data(db.get(), "trigram-hmm").second;
  if (!classes.empty() && !trigrams.empty()) {
    detail::load_tag_class_table(resource.tag_classes,
                                 std::string_view(classes.data(), classes.size()));
    detail::load_trigram_table(resource.trigram,
                               std::string_view(trigrams.data(), trigrams.size()));
  }
  detail::index(resource);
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
  decoder.title = detail::is_title(sentence.annotations);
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

std::size_t tag_place(std::uint32_t id) {
  const std::uint32_t tag_class = id >> 16;
  const std::uint32_t number = id & 0xFFFFu;
  if (tag_class == 0 || (tag_class & (tag_class - 1)) != 0 || number >= 64) return kNoPlace;
  const auto bit = static_cast<std::size_t>(__builtin_ctz(tag_class));
  const std::size_t place = bit * 64 + number;
  return place < kTagPlaces ? place : kNoPlace;
}

std::vector<double> long_run_shares(const std::vector<double>& probabilities, std::size_t n) {
  constexpr int kRounds = 64;
  std::vector<double> share(n, n == 0 ? 0.0 : 1.0 / static_cast<double>(n));
  if (probabilities.size() < n * n) return share;
  std::vector<double> next(n);
  for (int round = 0; round < kRounds; ++round) {
    std::fill(next.begin(), next.end(), 0.0);
    for (std::size_t from = 0; from < n; ++from) {
      if (share[from] == 0.0) continue;
      const double* row = probabilities.data() + from * n;
      for (std::size_t to = 0; to < n; ++to) {
        const double p = row[to];
        if (p > 0.0 && std::isfinite(p)) next[to] += share[from] * p;
      }
    }
    double sum = 0.0;
    for (const double x : next) sum += x;
    if (!(sum > 0.0) || !std::isfinite(sum)) break;
    for (double& x : next) x /= sum;
    share.swap(next);
  }
  return share;
}

namespace {

// New numbers for the states `first` .. n - 1, most frequent first by `share`; equal shares keep
// the order of `key`, so that the numbering depends on the tables alone, not on the order a
// hash table gave them in. States before `first` keep their numbers.
template <typename Key>
std::vector<std::size_t> hot_first(const std::vector<double>& share, std::size_t first,
                                   const std::vector<Key>& key) {
  const std::size_t n = share.size();
  std::vector<std::size_t> order;
  for (std::size_t s = first; s < n; ++s) order.push_back(s);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return share[a] != share[b] ? share[a] > share[b] : key[a] < key[b];
  });
  std::vector<std::size_t> number(n);
  for (std::size_t s = 0; s < first && s < n; ++s) number[s] = s;
  for (std::size_t i = 0; i < order.size(); ++i) number[order[i]] = first + i;
  return number;
}

// The names of a key of class names, split at its spaces. A key has two or three: the split
// stops after four, which already marks the key as malformed, so that splitting the tens of
// thousands of keys a table holds takes no allocation.
struct ClassNames {
  static constexpr std::size_t kMost = 4;
  std::array<std::string_view, kMost> names;
  std::size_t count = 0;
  std::size_t size() const { return count; }
  std::string_view operator[](std::size_t i) const { return names[i]; }
  const std::string_view* begin() const { return names.data(); }
  const std::string_view* end() const { return names.data() + count; }
};

ClassNames class_names(std::string_view key) {
  ClassNames split;
  std::size_t begin = 0;
  for (std::size_t space = key.find(' ');
       space != std::string_view::npos && split.count + 1 < ClassNames::kMost;
       space = key.find(' ', begin)) {
    split.names[split.count++] = key.substr(begin, space - begin);
    begin = space + 1;
  }
  split.names[split.count++] = key.substr(begin);
  return split;
}

void index_trigrams(Resource& resource) {
  ScoreTables& scores = resource.scores;
  if (resource.tag_classes.empty() || resource.trigram.empty()) return;
  std::unordered_map<std::string_view, std::uint16_t> class_ids;
  const auto class_of = [&class_ids](std::string_view name) {
    const auto found = class_ids.emplace(name, static_cast<std::uint16_t>(class_ids.size()));
    if (class_ids.size() > kMaxTrigramClasses) {
      std::ostringstream message;
      message << "hmm trigram table: more than " << kMaxTrigramClasses << " classes";
      throw Exception(message);
    }
    return static_cast<std::size_t>(found.first->second);
  };
  for (const auto& entry : resource.tag_classes) class_of(entry.second);
  for (const auto& entry : resource.trigram) {
    for (const std::string_view name : class_names(entry.first)) class_of(name);
  }
  const std::size_t k = class_ids.size();
  {
    std::vector<double> follows(k * k, 0.0);
    for (const auto& [key, probability] : resource.trigram) {
      const auto names = class_names(key);
      if (names.size() == 2) follows[class_of(names[0]) * k + class_of(names[1])] = probability;
    }
    std::vector<std::string_view> names(k);
    for (const auto& [name, id] : class_ids) names[id] = name;
    const auto number = hot_first(long_run_shares(follows, k), 0, names);
    for (auto& entry : class_ids) entry.second = static_cast<std::uint16_t>(number[entry.second]);
  }
  std::vector<double> bigram(k * k, std::numeric_limits<double>::quiet_NaN());
  for (const auto& [key, probability] : resource.trigram) {
    const auto names = class_names(key);
    if (names.size() == 2)
      bigram[class_of(names[0]) * k + class_of(names[1])] = log_probability(probability);
  }
  scores.class_count = k;
  scores.trigram.assign(k * k * k, 0.0);
  for (const auto& [key, probability] : resource.trigram) {
    const auto names = class_names(key);
    if (names.size() != 3) continue;
    const std::size_t pair = class_of(names[1]) * k + class_of(names[2]);
    if (!std::isfinite(bigram[pair])) continue;
    scores.trigram[class_of(names[0]) * k * k + pair] = log_probability(probability) - bigram[pair];
  }
  const std::size_t w = k + 1;
  constexpr std::size_t kLine = ScoreTables::kCacheLine / sizeof(double);
  const std::size_t stride = (w + kLine - 1) / kLine * kLine;
  scores.trigram_stride = stride;
  scores.weighted_trigram.assign(w * w * stride, kTrigramWeight * 0.0);
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b < k; ++b) {
      for (std::size_t c = 0; c < k; ++c) {
        scores.weighted_trigram[(b * w + c) * stride + a] =
            kTrigramWeight * scores.trigram[(a * k + b) * k + c];
      }
    }
  }
  scores.slot_class.assign(scores.slot_count, ScoreTables::kNoClass);
  for (const auto& [tag, name] : resource.tag_classes) {
    if (tag == kBoundaryTag) {
      if (scores.start_class == ScoreTables::kNoClass) {
        scores.start_class = static_cast<std::uint16_t>(class_of(name));
      }
      continue;
    }
    const std::size_t place = tag_place(language::pos_table::id(tag));
    if (place == kNoPlace || scores.slots[place] < 2) continue;
    std::uint16_t& cls = scores.slot_class[scores.slots[place]];
    if (cls == ScoreTables::kNoClass) cls = static_cast<std::uint16_t>(class_of(name));
  }
}

}  // namespace

void index(Resource& resource) {
  resource.suffix_emissions = has_suffix_rows(resource.emission);
  ScoreTables& scores = resource.scores;
  scores = ScoreTables();
  scores.floor = log_probability(resource.floor);

  for (const auto& [key, probability] : resource.emission) {
    const std::size_t separator = key.rfind("^^");
    if (separator == std::string::npos) continue;
    const std::uint32_t id = language::pos_table::id(key.substr(separator + 2));
    if (id == 0) continue;
    const auto added = scores.word_ids.insert(std::string_view(key).substr(0, separator));
    if (added.second) scores.rows.emplace_back();
    scores.rows[added.first].push_back(EmissionEntry{id, log_probability(probability)});
  }
  const std::uint32_t dummy = scores.word_ids.find("dummy");
  if (dummy != WordIndex::kNone) scores.dummy = dummy;

  // Slots 0 (id 0) and 1 (no entry) first, then one per tag the start and transition tables
  // name.
  scores.slots.assign(kTagPlaces, 1);
  scores.slot_count = 2;
  const auto slot_of = [&scores](std::uint32_t id) -> std::uint16_t {
    if (id == 0) return 0;
    const std::size_t place = tag_place(id);
    if (place == kNoPlace) return 1;
    if (scores.slots[place] == 1)
      scores.slots[place] = static_cast<std::uint16_t>(scores.slot_count++);
    return scores.slots[place];
  };
  for (const auto& entry : resource.start) slot_of(entry.first);
  for (const auto& entry : resource.transition) {
    slot_of(static_cast<std::uint32_t>(entry.first >> 32));
    slot_of(static_cast<std::uint32_t>(entry.first & 0xFFFFFFFFu));
  }
  const std::size_t n = scores.slot_count;
  {
    // A tag's place stands for its id in the ties.
    std::vector<std::size_t> places(n, 0);
    for (std::size_t place = 0; place < kTagPlaces; ++place) {
      if (scores.slots[place] >= 2) places[scores.slots[place]] = place;
    }
    std::vector<double> follows(n * n, 0.0);
    for (const auto& [key, probability] : resource.transition) {
      const auto from = static_cast<std::uint32_t>(key >> 32);
      const auto to = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
      follows[slot_of(from) * n + slot_of(to)] = probability;
    }
    const auto number = hot_first(long_run_shares(follows, n), 2, places);
    for (std::uint16_t& slot : scores.slots) slot = static_cast<std::uint16_t>(number[slot]);
  }
  scores.start.assign(n, scores.floor);
  scores.transition.assign(n * n, scores.floor);
  // An id of another shape has no slot of its own: its entries stay with the text tables.
  const auto own_slot = [](std::uint32_t id) { return id == 0 || tag_place(id) != kNoPlace; };
  for (const auto& [id, probability] : resource.start) {
    if (own_slot(id)) scores.start[slot_of(id)] = log_probability(probability);
  }
  for (const auto& [key, probability] : resource.transition) {
    const auto from = static_cast<std::uint32_t>(key >> 32);
    const auto to = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
    if (own_slot(from) && own_slot(to)) {
      scores.transition[slot_of(from) * n + slot_of(to)] = log_probability(probability);
    }
  }
  index_trigrams(resource);
}

void load_emission_table(std::unordered_map<std::string, float>& table, std::string_view data) {
  // A line per entry: the table (160,000 entries for the full English package) is sized once
  // instead of being rehashed again and again as it grows.
  table.reserve(table.size() +
                static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1);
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

void load_tag_class_table(std::vector<std::pair<std::string, std::string>>& table,
                          std::string_view data) {
  std::unordered_set<std::string> seen;
  for_each_line(data, "tagclass-hmm", [&](std::string_view key, float) {
    const std::size_t space = key.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == key.size() ||
        key.find(' ', space + 1) != std::string_view::npos) {
      std::ostringstream message;
      message << "hmm tag class key is not a tag and a class: [" << key << "]";
      throw Exception(message);
    }
    std::string tag(key.substr(0, space));
    if (seen.insert(tag).second) table.emplace_back(std::move(tag), key.substr(space + 1));
  });
}

void load_trigram_table(std::unordered_map<std::string, float>& table, std::string_view data) {
  for_each_line(data, "trigram-hmm", [&](std::string_view key, float p) {
    const auto names = class_names(key);
    const bool empty_name =
        std::any_of(names.begin(), names.end(), [](std::string_view name) { return name.empty(); });
    if (names.size() < 2 || names.size() > 3 || empty_name) {
      std::ostringstream message;
      message << "hmm trigram key is not two or three classes: [" << key << "]";
      throw Exception(message);
    }
    table.emplace(std::string(key), p);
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

CalculatePermutation::CalculatePermutation(const Resource& resource) : resource(&resource) {}

namespace {
const double* find_in(const EmissionRow* row, std::uint32_t id) {
  if (row == nullptr) return nullptr;
  for (const EmissionEntry& entry : *row) {
    if (entry.id == id) return &entry.score;
  }
  return nullptr;
}

// `word` with all but its first letter lowered, when it is two or more ASCII capitals.
bool capitalised_variant(std::string_view word, std::string& out) {
  if (word.size() < 2) return false;
  for (const char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  out.assign(word);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return true;
}
}  // namespace

const EmissionRow* CalculatePermutation::row_of(std::string_view key) const {
  const auto& scores = resource->scores;
  const std::uint32_t number = scores.word_ids.find(key);
  return number != WordIndex::kNone ? &scores.rows[number] : nullptr;
}

void CalculatePermutation::select_token(const Token& token) {
  lowered_row_ = nullptr;
  use_lowered_ = false;
  const ScoreTables& scores = resource->scores;
  if (scores.rows.empty()) return;
  const std::string_view literal = token.text();
  if (literal_rows_.size() >= kMaxCachedLiterals) {
    literal_index_ = WordIndex();
    literal_rows_.clear();
  }
  const auto found = literal_index_.insert(literal);
  if (found.second) {
    literal_rows_.emplace_back();
    literal_rows_.back().word = row_of(literal);
    // A word in capitals is mostly a capitalised word shouted or set as a heading ("FOOD"):
    // without a row of its own it weighs as the capitalised form does, not as an unknown word.
    if (literal_rows_.back().word == nullptr && resource->lowered_initials &&
        capitalised_variant(literal, key_)) {
      literal_rows_.back().word = row_of(key_);
    }
  }
  rows_ = &literal_rows_[found.first];
  if (!resource->lowered_initials || literal.size() < 2 || literal[0] < 'A' || literal[0] > 'Z' ||
      (!title && token.properties.count("init-token") == 0)) {
    return;
  }
  use_lowered_ = true;
  if (!rows_->lowered_valid) {
    key_.assign(literal.data(), literal.size());
    key_[0] = static_cast<char>(literal[0] - 'A' + 'a');
    rows_->lowered = row_of(key_);
    rows_->lowered_valid = true;
  }
  lowered_row_ = rows_->lowered;
}

double CalculatePermutation::emission(std::string_view literal, std::string_view pos,
                                      std::uint32_t id) {
  const ScoreTables& scores = resource->scores;
  if (id == 0 || scores.rows.empty()) return emission_by_key(literal, pos);
  for (const EmissionEntry& entry : rows_->known) {
    if (entry.id == id) return entry.score;
  }
  const double score = row_emission(literal, id);
  rows_->known.push_back(EmissionEntry{id, score});
  return score;
}

double CalculatePermutation::row_emission(std::string_view literal, std::uint32_t id) {
  const ScoreTables& scores = resource->scores;
  if (const double* p = find_in(rows_->word, id)) return *p;
  if (resource->suffix_emissions && rows_->word == nullptr) {
    if (!rows_->suffixes_valid) {
      for (const std::string& key : suffix_guesser_keys(std::string(literal))) {
        if (const EmissionRow* row = row_of(key)) rows_->suffixes.push_back(row);
      }
      rows_->suffixes_valid = true;
    }
    for (const EmissionRow* row : rows_->suffixes) {
      if (const double* p = find_in(row, id)) return *p;
    }
  }
  if (dummy_row_ == nullptr && scores.dummy != ScoreTables::kNoWord) {
    dummy_row_ = &scores.rows[scores.dummy];
  }
  if (const double* p = find_in(dummy_row_, id)) return *p;
  return scores.floor;
}

double CalculatePermutation::token_emission(const Token& token, std::string_view pos,
                                            std::uint32_t id) {
  const double own = emission(token.text(), pos, id);
  if (!use_lowered_ || id == 0) return own;
  const double* lowered = find_in(lowered_row_, id);
  if (title && lowered_row_ != nullptr && lowered == nullptr) {
    return own + std::log(kTitleNameShare);
  }
  return lowered != nullptr ? std::max(own, *lowered) : own;
}

double CalculatePermutation::emission_by_key(std::string_view literal, std::string_view pos) {
  const auto& table = resource->emission;
  if (!table.empty()) {
    key_.assign(literal).append("^^").append(pos);
    auto it = table.find(key_);
    if (it != table.end()) return log_probability(it->second);
    if (resource->suffix_emissions) {
      if (suffix_literal_ != literal) {
        suffix_literal_.assign(literal.data(), literal.size());
        suffix_keys_ = suffix_guesser_keys(suffix_literal_);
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

std::size_t CalculatePermutation::slot(std::uint32_t id) const {
  if (id == 0) return 0;
  const std::size_t place = tag_place(id);
  return place != kNoPlace ? resource->scores.slots[place] : 1;
}

std::size_t CalculatePermutation::dense_slot(std::uint32_t id) const {
  if (resource->scores.slot_count == 0) return kNoDenseSlot;
  if (id == 0) return 0;
  const std::size_t place = tag_place(id);
  return place != kNoPlace ? resource->scores.slots[place] : kNoDenseSlot;
}

double CalculatePermutation::start(std::uint32_t id) const {
  const ScoreTables& scores = resource->scores;
  if (scores.slot_count != 0 && (id == 0 || tag_place(id) != kNoPlace)) {
    return scores.start[slot(id)];
  }
  const auto it = resource->start.find(id);
  return log_probability(it != resource->start.end() ? it->second : resource->floor);
}

double CalculatePermutation::transition(std::uint32_t from, std::uint32_t to) const {
  const ScoreTables& scores = resource->scores;
  if (scores.slot_count != 0 && (from == 0 || tag_place(from) != kNoPlace) &&
      (to == 0 || tag_place(to) != kNoPlace)) {
    return scores.transition[slot(from) * scores.slot_count + slot(to)];
  }
  const auto it = resource->transition.find(make_transition_id(from, to));
  return log_probability(it != resource->transition.end() ? it->second : resource->floor);
}

double CalculatePermutation::transition(std::uint32_t from, std::size_t from_slot, std::uint32_t to,
                                        std::size_t to_slot) const {
  if (from_slot == kNoDenseSlot || to_slot == kNoDenseSlot) return transition(from, to);
  const ScoreTables& scores = resource->scores;
  return scores.transition[from_slot * scores.slot_count + to_slot];
}

void CalculatePermutation::add_first(Token& token) {
  // Room for a whole window at once (the first window of a decoder that took none from the
  // thread), so that the window never moves its columns.
  if (window.capacity() < kMaxWindow) window.reserve(kMaxWindow);
  window.emplace_back();
  viterbi_element& column = window.back();
  column.token = &token;
  select_token(token);
  for (const tir::MorphData& r : token.readings) {
    if (column.find(r.pos_id()) != nullptr) continue;
    const double emission = token_emission(token, r.pos.str(), r.pos_id());
    bool added = false;
    column.insert(r.pos_id(), PosData{0, start(r.pos_id()) + emission, emission}, added);
  }
}

void CalculatePermutation::previous_tags(const Token& previous, viterbi_element& before) {
  // The previous token's distinct ids, in the order of their last readings: weighing the pairs
  // in reading order, equal scores go to the later previous reading, so an id's last reading is
  // the one that counts.
  std::size_t position = 0;
  for (const tir::MorphData& p : previous.readings)
    previous_.push_back({p.pos_id(), position++, 0, kNoDenseSlot});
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
    tag.slot = dense_slot(tag.id);
  }
  std::sort(previous_.begin(), previous_.end(),
            [](const PreviousTag& a, const PreviousTag& b) { return a.last < b.last; });
}

void CalculatePermutation::add_next(Token& previous, Token& token) {
  if (token.readings.empty()) token.readings.emplace_back("Nn-Std", token.text(), 1.0);
  if (previous.readings.empty()) previous.readings.emplace_back("Nn-Std", previous.text(), 1.0);

  window.emplace_back();
  viterbi_element& column = window.back();
  viterbi_element& before = window[window.size() - 2];
  column.token = &token;
  // The pair decoder weighs the transitions itself: a column then needs only its tags and their
  // emissions, and the previous token's tags among the cells of its own column.
  const bool pairs = resource->scores.class_count != 0;
  const std::uint32_t first_id = previous.readings.front().pos_id();
  double first_score = kZeroScore;
  std::size_t first_slot = kNoDenseSlot;
  previous_.clear();
  if (pairs) {
    // The previous column has a cell per id of its token's readings, unless it was made while
    // the token had none (a window's first token) and the token has just been given one.
    if (before.cells.empty()) {
      for (const tir::MorphData& p : previous.readings) {
        bool added = false;
        before.insert(p.pos_id(), PosData{0, kZeroScore}, added);
      }
    }
  } else {
    previous_tags(previous, before);
    first_score = before.find(first_id)->probability;
    first_slot = dense_slot(first_id);
  }

  // The token's readings grouped by id, in reading order within an id; one emission per run of
  // equal tag texts.
  readings_.clear();
  std::size_t position = 0;
  for (const tir::MorphData& r : token.readings)
    readings_.push_back({r.pos_id(), position++, &r.pos.str(), 0});
  std::sort(readings_.begin(), readings_.end(), [](const TokenReading& a, const TokenReading& b) {
    return a.id != b.id ? a.id < b.id : a.index < b.index;
  });
  select_token(token);
  for (std::size_t i = 0; i < readings_.size(); ++i) {
    TokenReading& r = readings_[i];
    // An id other than 0 names one tag text; texts the table does not know all have id 0.
    const bool same =
        i > 0 && readings_[i - 1].id == r.id && (r.id != 0 || *readings_[i - 1].pos == *r.pos);
    r.emission = same ? readings_[i - 1].emission : token_emission(token, *r.pos, r.id);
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
    if (pairs) {
      column.cells.emplace_back(id, PosData{0, kZeroScore, largest});
      continue;
    }
    const std::size_t id_slot = dense_slot(id);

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
    PosData cell{first_id,
                 first_emission + (transition(first_id, first_slot, id, id_slot) + first_score)};
    if (!std::isnan(cell.probability)) {
      for (const PreviousTag& tag : previous_) {
        double sum = 0;
        if (best(transition(tag.id, tag.slot, id, id_slot) + tag.score, sum) &&
            cell.probability <= sum) {
          cell = PosData{tag.id, sum};
        }
      }
    }
    cell.emission = largest;
    column.cells.emplace_back(id, cell);
  }
}

bool CalculatePermutation::decode_pairs() {
  PairBuffers& buf = pair_buffers_;
  const std::size_t columns = window.size();
  const ScoreTables& scores = resource->scores;
  // Classes as the weighted table counts them: kNoClass is its last one.
  const std::size_t classes = scores.class_count + 1;
  const std::size_t no_class = scores.class_count;
  const double* weighted = scores.weighted_trigram.data();
  const std::size_t stride = scores.trigram_stride;
  // Sized once and written in place: this runs for every window.
  std::size_t cells = 0;
  for (const viterbi_element& column : window) {
    if (column.cells.empty()) return false;
    cells += column.cells.size();
  }
  buf.cell_begin.resize(columns + 1);
  buf.cell_ids.resize(cells);
  buf.cell_slots.resize(cells);
  buf.cell_classes.resize(cells);
  buf.cell_emissions.resize(cells);
  std::size_t next = 0;
  for (std::size_t t = 0; t < columns; ++t) {
    buf.cell_begin[t] = next;
    for (const auto& cell : window[t].cells) {
      const std::size_t slot = dense_slot(cell.first);
      const std::uint16_t cls =
          slot == kNoDenseSlot ? ScoreTables::kNoClass : scores.slot_class[slot];
      buf.cell_ids[next] = cell.first;
      buf.cell_slots[next] = slot;
      buf.cell_classes[next] = cls == ScoreTables::kNoClass ? no_class : cls;
      buf.cell_emissions[next] = cell.second.emission;
      ++next;
    }
  }
  buf.cell_begin[columns] = next;
  const auto count = [&buf](std::size_t t) { return buf.cell_begin[t + 1] - buf.cell_begin[t]; };
  buf.chosen.assign(columns, 0);

  if (columns == 1) {
    double best = kZeroScore;
    for (std::size_t j = 0; j < count(0); ++j) {
      const double score = start(buf.cell_ids[j]) + buf.cell_emissions[j];
      if (score > best) {
        best = score;
        buf.chosen[0] = j;
      }
    }
    return true;
  }

  // Column t >= 1 holds a score per pair (cell i of column t - 1, cell j of column t), at
  // pair_begin[t] + i * count(t) + j: the best path that ends in those two tags. Every entry is
  // written before it is read, so the buffers are only sized.
  buf.pair_begin.assign(columns + 1, 0);
  for (std::size_t t = 1; t < columns; ++t) {
    buf.pair_begin[t + 1] = buf.pair_begin[t] + count(t - 1) * count(t);
  }
  buf.pair_score.resize(buf.pair_begin[columns]);
  buf.pair_back.resize(buf.pair_begin[columns]);

  {
    const std::size_t first_cells = count(0);
    const std::size_t second = buf.cell_begin[1];
    const std::size_t second_cells = count(1);
    const std::size_t boundary =
        scores.start_class == ScoreTables::kNoClass ? no_class : scores.start_class;
    double* out = buf.pair_score.data() + buf.pair_begin[1];
    for (std::size_t i = 0; i < first_cells; ++i) {
      const double first = start(buf.cell_ids[i]) + buf.cell_emissions[i];
      const double* row = weighted + buf.cell_classes[i] * classes * stride + boundary;
      for (std::size_t j = 0; j < second_cells; ++j) {
        const std::size_t at = second + j;
        out[i * second_cells + j] =
            first +
            transition(buf.cell_ids[i], buf.cell_slots[i], buf.cell_ids[at], buf.cell_slots[at]) +
            buf.cell_emissions[at] + row[buf.cell_classes[at] * stride];
      }
    }
  }
  // The cells' columns as plain arrays: the stores below go through pointers of other types, and
  // the loops then keep these in registers instead of reading the buffers' members again.
  const std::size_t* const cell_begin = buf.cell_begin.data();
  const std::size_t* const pair_begin = buf.pair_begin.data();
  const std::uint32_t* const ids = buf.cell_ids.data();
  const std::size_t* const slots = buf.cell_slots.data();
  const std::size_t* const cell_classes = buf.cell_classes.data();
  const double* const emissions = buf.cell_emissions.data();
  double* const pair_score = buf.pair_score.data();
  std::uint32_t* const pair_back = buf.pair_back.data();
  for (std::size_t t = 2; t < columns; ++t) {
    const std::size_t before_at = cell_begin[t - 2];
    const std::size_t previous_at = cell_begin[t - 1];
    const std::size_t current_at = cell_begin[t];
    const std::size_t before = previous_at - before_at;
    const std::size_t previous = current_at - previous_at;
    const std::size_t current = cell_begin[t + 1] - current_at;
    const std::size_t* const before_classes = cell_classes + before_at;
    const double* in = pair_score + pair_begin[t - 1];
    double* out = pair_score + pair_begin[t];
    std::uint32_t* back_out = pair_back + pair_begin[t];
    for (std::size_t j = 0; j < previous; ++j) {
      const std::size_t b = previous_at + j;
      const std::size_t row_of_b = cell_classes[b] * classes;
      for (std::size_t k = 0; k < current; ++k) {
        const std::size_t c = current_at + k;
        // The weighted table's entries for (?, class of j, class of k), side by side.
        const double* row = weighted + (row_of_b + cell_classes[c]) * stride;
        double best = kZeroScore;
        std::uint32_t back = 0;
        for (std::size_t i = 0; i < before; ++i) {
          const double score = in[i * previous + j] + row[before_classes[i]];
          if (score > best) {
            best = score;
            back = static_cast<std::uint32_t>(i);
          }
        }
        out[j * current + k] = best + transition(ids[b], slots[b], ids[c], slots[c]) + emissions[c];
        back_out[j * current + k] = back;
      }
    }
  }
  const std::size_t last = columns - 1;
  double best = kZeroScore;
  buf.chosen[last - 1] = 0;
  buf.chosen[last] = 0;
  for (std::size_t j = 0; j < count(last - 1); ++j) {
    for (std::size_t k = 0; k < count(last); ++k) {
      const double score = buf.pair_score[buf.pair_begin[last] + j * count(last) + k];
      if (score > best) {
        best = score;
        buf.chosen[last - 1] = j;
        buf.chosen[last] = k;
      }
    }
  }
  for (std::size_t t = last; t >= 2; --t) {
    buf.chosen[t - 2] =
        buf.pair_back[buf.pair_begin[t] + buf.chosen[t - 1] * count(t) + buf.chosen[t]];
  }
  return true;
}

void CalculatePermutation::apply_viterbi_algo() {
  if (window.empty()) return;
  if (resource->scores.class_count != 0 && decode_pairs()) {
    for (std::size_t t = 0; t < window.size(); ++t) {
      keep_chosen(*window[t].token, window[t].cells[pair_buffers_.chosen[t]].first);
    }
    window.clear();
    return;
  }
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
    keep_chosen(*column.token, chosen);
    chosen = cell != nullptr ? cell->back_pointer : 0;
  }
  window.clear();
}

// --- lattice pass --------------------------------------------------------------------------

bool is_title(const AnnotationCollection& sentence) {
  std::size_t words = 0;
  bool first = true;
  for (const Annotation* a = sentence.front(); a != nullptr; a = a->next) {
    if (a->type != Token::type_id) continue;
    const auto& token = static_cast<const Token&>(*a);
    if ((token.flags & kMarkupFlag) != 0) continue;
    if (first) {
      first = false;
      continue;
    }
    const std::string_view literal = token.text();
    if (literal.size() < kTitleWordLength) continue;
    const bool letters = std::all_of(literal.begin(), literal.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!letters) continue;
    if (literal[0] > 'Z') return false;
    ++words;
  }
  return words >= kTitleWords;
}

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
  // Line by line as it goes: the lines before a bad cell are logged before it throws.
  const auto line = [](auto&& compose) {
    wlog::write(wlog::general_channel, wlog::debug, std::forward<decltype(compose)>(compose));
  };
  line([](std::ostream& out) { out << "[HMM][RESULTS]"; });
  for (const auto& column : lattice) {
    line([&](std::ostream& out) {
      out << "  " << column.token->text() << " [";
      for (const auto& r : column.token->readings) out << r.pos << ",";
      out << "]";
    });
    for (const auto& cell : column.cells) {
      if (cell.first == 0) {
        std::ostringstream message;
        message << "Invalid tag, not in the pos_table, index:" << std::hex
                << cell.second.back_pointer;
        throw Exception(message);
      }
      line([&](std::ostream& out) {
        out << "   -- posid=0x" << std::hex << cell.second.back_pointer << std::dec << ":"
            << language::pos_table::str(cell.first) << ":" << cell.second.probability;
      });
    }
  }
}

struct LiteralMemory {
  // The tables the rows point into, and what owns them: rows are only taken over while it lives.
  std::weak_ptr<const void> owner;
  const Resource* resource = nullptr;
  WordIndex index;
  std::deque<CalculatePermutation::LiteralRows> rows;
  // The room of the last decoder's window and pair buffers, empty.
  std::vector<viterbi_element> window;
  CalculatePermutation::PairBuffers pair_buffers;
};

void CalculatePermutation::swap_literals(LiteralMemory& memory) noexcept {
  std::swap(literal_index_, memory.index);
  literal_rows_.swap(memory.rows);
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
