#include "language/suffix_guesser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include <unicode/uchar.h>
#include <boost/algorithm/string/replace.hpp>

#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "lookup/lookup_interface.h"

namespace tir {

namespace {

const char kAddressKey[] = "@address";
const char kGuessTag[] = "+guess";

// `label` in lower case is `lower` (ASCII).
bool equals_lowered(std::string_view label, std::string_view lower) {
  return label.size() == lower.size() &&
         std::equal(label.begin(), label.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// A host name: labels of ASCII letters, digits and hyphens joined by dots, the last of them a
// generic top-level domain that no English word ends with ("amazon.com"). A country's two
// letters make a host only after two more labels ("bbc.co.uk"): after one they are as often
// two words that lost the space between them ("done.it").
bool is_host_name(std::string_view host) {
  static constexpr std::string_view kGenericDomains[] = {"com", "org",  "net", "edu",
                                                         "gov", "info", "biz"};
  std::size_t labels = 0;
  std::string_view last;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x80 || (std::isalnum(u) == 0 && c != '-')) return false;
    }
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  if (labels < 2) return false;
  for (const std::string_view domain : kGenericDomains) {
    if (equals_lowered(last, domain)) return true;
  }
  return labels >= 3 && last.size() == 2 && std::isalpha(static_cast<unsigned char>(last[0])) &&
         std::isalpha(static_cast<unsigned char>(last[1]));
}

// A mail or web address: the tokenizer keeps it whole, and no lexicon spells it. A host name
// alone, with or without a path, is one too ("amazon.com", "example.org/help").
bool is_address(const std::string& word) {
  if (word.find("://") != std::string::npos || word.compare(0, 4, "www.") == 0) return true;
  const std::size_t at = word.find('@');
  if (at != std::string::npos) return at > 0 && word.find('.', at) != std::string::npos;
  return is_host_name(std::string_view(word).substr(0, word.find('/')));
}

// The readings of `found` with the word as stem (the network writes "=" in its place). A
// reading is read back as the stem up to its first '+' and then tags, so a '+' of the word (a
// web address with a query has them) is written as its URL escape "%2B" in the stem: kept as
// it is, the rest of the word would be read as tags. A word that begins with '#' ("#include",
// "${foo##bar}") is escaped, or it would be read as a compound of whatever follows the '#'.
std::vector<std::string> with_word_stem(const std::vector<std::string>& found,
                                        const std::string& word) {
  std::vector<std::string> readings;
  readings.reserve(found.size());
  std::string escaped;
  std::string_view plain = word;
  if (word.find('+') != std::string::npos) {
    escaped = boost::algorithm::replace_all_copy(word, "+", "%2B");
    plain = escaped;
  }
  const std::string stem = afst::escaped_result_stem(plain);
  for (const std::string& reading : found) {
    const std::size_t plus = reading.find('+');
    if (plus == std::string::npos) continue;
    std::string& text = readings.emplace_back();
    text.reserve(stem.size() + (reading.size() - plus) + sizeof(kGuessTag) - 1);
    text.append(stem).append(reading, plus, std::string::npos).append(kGuessTag);
  }
  return readings;
}

// `word` with every run of three or more equal ASCII letters cut to `keep` letters; false when
// it has no such run. English spells no letter three times in a row: such a run draws a word
// out for emphasis ("sooo", "yesss", "loooove").
bool is_drawn_out(const std::string& word, std::size_t i, std::size_t run) {
  const auto c = static_cast<unsigned char>(word[i]);
  return run >= 3 && c < 0x80 && std::isalpha(c) != 0;
}

bool cut_drawn_out_letters(const std::string& word, std::size_t keep, std::string& out) {
  // Most words have no such run: they are turned away before anything is written.
  bool any = false;
  for (std::size_t i = 0; i + 2 < word.size() && !any; ++i) {
    any = word[i] == word[i + 1] && word[i] == word[i + 2] && is_drawn_out(word, i, 3);
  }
  if (!any) return false;
  out.clear();
  for (std::size_t i = 0; i < word.size();) {
    std::size_t end = i + 1;
    while (end < word.size() && word[end] == word[i]) ++end;
    if (is_drawn_out(word, i, end - i)) {
      out.append(keep, word[i]);
    } else {
      out.append(word, i, end - i);
    }
    i = end;
  }
  return true;
}

bool is_name_reading(const std::string& reading) {
  const std::size_t plus = reading.find('+');
  return plus != std::string::npos && reading.compare(plus + 1, 5, "Prop-") == 0;
}

bool is_adjective_reading(const std::string& reading) {
  const std::size_t plus = reading.find('+');
  return plus != std::string::npos && reading.compare(plus + 1, 4, "Adj-") == 0;
}

// The class of a reading's first tag ("Nn" of "bank+Nn-Sg"); empty without a tag.
std::string_view tag_class(const std::string& reading) {
  const std::size_t plus = reading.find('+');
  if (plus == std::string::npos) return {};
  const std::size_t end = reading.find_first_of("-+", plus + 1);
  return std::string_view(reading).substr(
      plus + 1, end == std::string::npos ? std::string::npos : end - plus - 1);
}

// The lower-case form of an ASCII word that is capitalised ("Loved"); false for any other.
bool lowered_form(const std::string& word, std::string& out) {
  if (word.size() < 2 || word.front() < 'A' || word.front() > 'Z') return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] < 'a' || word[i] > 'z') return false;
  }
  out = word;
  out.front() = static_cast<char>(word.front() - 'A' + 'a');
  return true;
}

}  // namespace

void suffix_guesser_keys(std::string_view word, std::vector<std::string>& keys) {
  if (word.empty() || word.size() > kSuffixGuesserMaxWordBytes) {
    keys.clear();
    return;
  }
  // A word has at most kSuffixGuesserMaxWordBytes code points: they fit on the stack.
  std::array<unsigned, kSuffixGuesserMaxWordBytes> code_points;
  std::size_t count = 0;
  try {
    const char* position = word.data();
    const char* const end = position + word.size();
    while (position != end) code_points[count++] = string::unicode::next(position, end);
  } catch (const utf8::exception&) {
    keys.clear();
    return;
  }
  // ASCII letters are cased by a byte test; ICU answers the rest.
  const auto is_upper = [](unsigned c) {
    return c < 0x80 ? c >= 'A' && c <= 'Z' : u_isupper(static_cast<UChar32>(c)) != 0;
  };
  const auto to_lower = [](unsigned c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return static_cast<unsigned>(u_tolower(static_cast<UChar32>(c)));
  };
  const std::string_view head = is_upper(code_points[0]) ? "^~" : "~";
  const std::size_t longest = std::min(kSuffixGuesserMaxLength, count - 1);
  keys.resize(longest + 1);
  // The longest key is made first, its suffix lowered once; each shorter key is its tail, from
  // the place where the key's first code point begins. Keys are assigned, not made anew, so that
  // a list asked for word after word keeps its strings' room.
  std::string& longest_key = keys[0];
  longest_key.assign(head);
  std::array<std::size_t, kSuffixGuesserMaxLength> starts{};
  for (std::size_t i = 0; i < longest; ++i) {
    starts[i] = longest_key.size();
    string::append_utf8(longest_key, to_lower(code_points[count - longest + i]));
  }
  for (std::size_t i = 1; i < longest; ++i) {
    keys[i].assign(head).append(longest_key, starts[i], std::string::npos);
  }
  keys[longest].assign(head);
}

std::vector<std::string> suffix_guesser_keys(std::string_view word) {
  std::vector<std::string> keys;
  suffix_guesser_keys(word, keys);
  return keys;
}

SuffixGuesserLookup::SuffixGuesserLookup(std::shared_ptr<afst::AFst> guesser,
                                         std::shared_ptr<afst::AFst> lexicon,
                                         std::shared_ptr<afst::ILookupConverter> converter,
                                         std::shared_ptr<afst::WordCache> cache,
                                         std::shared_ptr<afst::WordCache> key_cache,
                                         std::shared_ptr<const afst::AcceptedInputs> known_keys)
    : guesser_(std::move(guesser), nullptr, std::move(key_cache)),
      lexicon_(std::move(lexicon), std::move(converter)),
      cache_(std::move(cache)),
      known_keys_(known_keys != nullptr ? std::move(known_keys)
                                        : suffix_guesser_known_keys(guesser_.afst)) {}

std::shared_ptr<const afst::AcceptedInputs> suffix_guesser_known_keys(
    std::shared_ptr<const afst::AFst> guesser) {
  // The longest key: the class mark of a capitalised word and the longest suffix.
  return std::make_shared<const afst::AcceptedInputs>(std::move(guesser),
                                                      kSuffixGuesserMaxLength + 2);
}

std::vector<std::string> SuffixGuesserLookup::up(const std::string& word) {
  // A guess depends on the word alone, and running text asks for the same unknown words again.
  std::vector<std::string> readings;
  if (cache_ != nullptr && cache_->find(word, readings)) return readings;
  readings = guess(word);
  if (cache_ != nullptr) cache_->add(word, readings);
  return readings;
}

afst::SharedResultList SuffixGuesserLookup::shared_up(const std::string& word) {
  return shared_up_hashed(word, afst::word_hash(word));
}

afst::SharedResultList SuffixGuesserLookup::shared_up_hashed(const std::string& word,
                                                             std::uint64_t hash) {
  if (cache_ != nullptr) {
    if (afst::WordCache::Readings held = cache_->find(word, hash)) return held;
  }
  afst::WordCache::Readings readings = afst::WordCache::make_readings(guess(word));
  if (cache_ != nullptr) cache_->keep(word, hash, readings);
  return readings;
}

std::vector<std::string> SuffixGuesserLookup::guess(const std::string& word) {
  // An address names something whatever its length (web addresses with a query often run past
  // the longest word), so its shape is looked at before the word's length.
  if (is_address(word)) return with_word_stem(*guesser_.shared_up(kAddressKey), word);
  const std::vector<std::string> keys = suffix_guesser_keys(word);
  if (keys.empty()) return {};

  // A drawn-out word is the word with its runs cut to two letters ("yesss" -> "yess" is no
  // word) or to one ("yes"). Drawn out for emphasis, it is no name ("Sooo" is not "Soo"):
  // capitalised, it is the lower-case word where the lexicon has no other reading for it.
  std::string shortened;
  std::string lowered;
  for (const std::size_t keep : {std::size_t{2}, std::size_t{1}}) {
    if (!cut_drawn_out_letters(word, keep, shortened)) break;
    std::vector<std::string> found = lexicon_.lookup(shortened);
    found.erase(std::remove_if(found.begin(), found.end(), is_name_reading), found.end());
    if (found.empty() && lowered_form(shortened, lowered)) {
      found = lexicon_.lookup(lowered);
      found.erase(std::remove_if(found.begin(), found.end(), is_name_reading), found.end());
    }
    if (!found.empty()) {
      for (std::string& reading : found) reading += kGuessTag;
      return found;
    }
  }
  // Names are often typed in lower case; the lexicon's capitalised entry still tells. Its
  // adjective readings come along: a word of a people or a place typed in lower case
  // ("english food") is the adjective as often as the name. (Its common-noun readings do
  // not: a lower-case word unknown as such is rather a name than a noun.)
  if (keys.back() == "~" && static_cast<unsigned char>(word.front()) < 0x80 &&
      u_isalpha(static_cast<UChar32>(word.front()))) {
    std::string capitalised = word;
    capitalised.front() = static_cast<char>(u_toupper(static_cast<UChar32>(word.front())));
    std::vector<std::string> names;
    std::vector<std::string> adjectives;
    for (std::string& reading : lexicon_.lookup(capitalised)) {
      if (is_name_reading(reading)) {
        names.push_back(std::move(reading) + kGuessTag);
      } else if (is_adjective_reading(reading)) {
        adjectives.push_back(std::move(reading) + kGuessTag);
      }
    }
    if (!names.empty()) {
      for (std::string& reading : adjectives) names.push_back(std::move(reading));
      return names;
    }
  }
  // A capitalised word the lexicon knows only in lower case as a verb, an adjective, an
  // adverb or an interjection, and never as a noun, is that word at the head of a sentence or
  // in a heading ("Loved it", "Absolutely", "Wow"): names are nouns, so it keeps the
  // lower-case entry's readings.
  // (A lower-case noun capitalised is as often a name, "Rose": the shape guesses it.)
  if (keys.back() == "^~" && lowered_form(word, lowered)) {
    std::vector<std::string> found = lexicon_.lookup(lowered);
    const bool open_class =
        !found.empty() && std::all_of(found.begin(), found.end(), [](const std::string& r) {
          const std::string_view c = tag_class(r);
          return c == "V" || c == "Adj" || c == "Adv" || c == "Interj";
        });
    if (open_class) {
      for (std::string& reading : found) reading += kGuessTag;
      return found;
    }
  }
  for (const std::string& key : keys) {
    if (!known_keys_->may_accept(key)) continue;
    const afst::WordCache::Readings found = guesser_.shared_up(key);
    if (!found->empty()) return with_word_stem(*found, word);
  }
  return {};
}

}  // namespace tir
