// The tagger's tables: reading the rows of a language's `.hmm` container into text tables, and
// making the score tables the decoder reads (words and tags by number, log probabilities).
#include "language/hmm.h"

#include <locale.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <utility>

#include <sqlite3.h>

#include "core-afst/serialization.h"
#include "document/pos_table.h"
#include "foundation/exception.h"
#include "lookup/word_cache.h"

namespace tir::core::hmm {

namespace {

// strtod in the "C" locale: table files are written with '.' decimals whatever the host uses.
double c_strtod(const char* text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, nullptr, c_locale);
}

// A table's number as c_strtod reads it. A plain decimal that fills the field is read by
// std::from_chars, which rounds as strtod does, at a fraction of its cost (a package's tables
// hold some hundred thousand numbers); anything else (signs, spaces, hexadecimal, trailing
// bytes, numbers out of range) is left to strtod itself.
double table_number(std::string_view field, std::string& buffer) {
  double value = 0.0;
  const char* const end = field.data() + field.size();
  const auto read = std::from_chars(field.data(), end, value, std::chars_format::general);
  if (read.ec == std::errc() && read.ptr == end && !field.empty() && field[0] != '-' &&
      (field[0] == '.' || (field[0] >= '0' && field[0] <= '9'))) {
    return value;
  }
  buffer.assign(field.data(), field.size());
  return c_strtod(buffer.c_str());
}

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
      throw Exception("hmm table line without a tab in " + std::string(row) + ": [" +
                      std::string(line) + "]");
    }
    f(line.substr(0, tab), static_cast<float>(table_number(line.substr(tab + 1), number)));
    begin = end + 1;
  }
}

void read_row(sqlite3* db, const char* uri, const char* what, std::vector<char>& data) {
  data = afst::serialization::get_binary_data(db, uri).second;
  if (data.empty()) {
    throw Exception("Cannot find " + std::string(what) + " resource in hmm file.");
  }
}

}  // namespace

std::pair<std::uint32_t, bool> WordIndex::insert(std::string_view word) {
  const std::uint64_t hash = afst::word_hash(word);
  const std::uint32_t found = find_hashed(word, hash);
  if (found != kNone) return {found, false};
  if (text_.size() + word.size() > 0xFFFFFFFFu || ends_.size() >= kNone - 1) {
    throw Exception("hmm emission table: too many words");
  }
  if ((ends_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
  const auto number = static_cast<std::uint32_t>(ends_.size());
  text_.append(word.data(), word.size());
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  place(number, hash);
  return {number, true};
}

void WordIndex::clear() {
  std::fill(slots_.begin(), slots_.end(), 0);
  text_.clear();
  ends_.clear();
}

std::uint32_t WordIndex::find(std::string_view word) const {
  return find_hashed(word, afst::word_hash(word));
}

std::uint32_t WordIndex::find_hashed(std::string_view word, std::uint64_t hash) const {
  if (slots_.empty()) return kNone;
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
    place(number, afst::word_hash(word(number)));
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
  detail::load_emission_rows(resource, std::string_view(data.data(), data.size()));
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
  detail::index_tags(resource);
  return resource;
}

namespace detail {

void load_probalitity_table(std::unordered_map<std::uint32_t, float>& table,
                            std::string_view data) {
  std::string tag;
  for_each_line(data, "start-hmm", [&](std::string_view key, float p) {
    tag.assign(key.data(), key.size());
    table.emplace(language::pos_table::id(tag), p);
  });
}

namespace {

bool is_suffix_row(std::string_view key) {
  return key.compare(0, 3, "~^^") == 0 || key.compare(0, 4, "^~^^") == 0;
}

// The part-of-speech id of an emission key's tag (after its last "^^"), 0 for none; `word` is
// the key before it.
std::uint32_t emission_tag(std::string_view key, std::string_view& word, std::string& tag) {
  const std::size_t separator = key.rfind("^^");
  if (separator == std::string_view::npos) return 0;
  word = key.substr(0, separator);
  tag.assign(key.data() + separator + 2, key.size() - separator - 2);
  return language::pos_table::id(tag);
}

// Adds the word's emission under the tag id unless the word's row has one already: the first
// line of a key wins, and a key is its word and its tag's id (ids are one per tag).
void add_emission_row(ScoreTables& scores, std::string_view word, std::uint32_t id,
                      float probability) {
  const bool suffix = ScoreTables::is_suffix_key(word);
  std::vector<EmissionRow>& rows = suffix ? scores.suffix_rows : scores.rows;
  const auto added = (suffix ? scores.suffix_ids : scores.word_ids).insert(word);
  if (added.second) rows.emplace_back();
  EmissionRow& row = rows[added.first];
  for (const EmissionEntry& entry : row) {
    if (entry.id == id) return;
  }
  row.push_back(EmissionEntry{id, log_probability(probability)});
}

}  // namespace

bool has_suffix_rows(const std::unordered_map<std::string, float>& table) {
  for (const auto& row : table) {
    if (is_suffix_row(row.first)) return true;
  }
  return false;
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
      throw Exception("hmm trigram table: more than " + std::to_string(kMaxTrigramClasses) +
                      " classes");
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
  std::string tag;
  for (const auto& [key, probability] : resource.emission) {
    std::string_view word;
    const std::uint32_t id = emission_tag(key, word, tag);
    if (id != 0) add_emission_row(scores, word, id, probability);
  }
  index_tags(resource);
}

void load_emission_rows(Resource& resource, std::string_view data) {
  ScoreTables& scores = resource.scores;
  std::string tag;
  for_each_line(data, "emission-hmm", [&](std::string_view key, float p) {
    if (is_suffix_row(key)) resource.suffix_emissions = true;
    std::string_view word;
    const std::uint32_t id = emission_tag(key, word, tag);
    if (id != 0) {
      add_emission_row(scores, word, id, p);
    } else {
      resource.emission.emplace(std::string(key), p);
    }
  });
}

void index_tags(Resource& resource) {
  ScoreTables& scores = resource.scores;
  scores.floor = log_probability(resource.floor);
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
      throw Exception("hmm transition key without a space: [" + std::string(key) + "]");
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
      throw Exception("hmm tag class key is not a tag and a class: [" + std::string(key) + "]");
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
      throw Exception("hmm trigram key is not two or three classes: [" + std::string(key) + "]");
    }
    table.emplace(std::string(key), p);
  });
}

}  // namespace detail

}  // namespace tir::core::hmm
