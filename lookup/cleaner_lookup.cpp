#include "lookup/cleaner_lookup.h"

#include <cstring>
#include <utility>

namespace tir::afst {

namespace {

constexpr int kBufferBytes = kCleanerMaxWordBytes + 1;

// Bytes of the character at text[pos]: the length of a well-formed UTF-8 sequence, else 1.
int char_length(const char* text, int pos, int length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int n = 1;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else {
    return 1;
  }
  if (pos + n > length) return 1;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 1;
  }
  for (int i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool same_char(const char* text, int a, int b, int n) {
  return std::memcmp(text + a, text + b, static_cast<std::size_t>(n)) == 0;
}

// Cuts runs of equal characters to at most `keep` characters; returns the positions (in the
// cut text) of the first kept character of each run of more than `keep`, when `runs` is set.
int cut_runs(char* text, int length, int keep, std::vector<int>* runs) {
  int read = 0;
  int write = 0;
  while (read < length) {
    const int n = char_length(text, read, length);
    int count = 1;
    int next = read + n;
    while (next + n <= length && char_length(text, next, length) == n &&
           same_char(text, read, next, n)) {
      ++count;
      next += n;
    }
    const int kept = count < keep ? count : keep;
    if (count > keep && runs != nullptr) runs->push_back(write);
    // The character is copied out first: writing may overlap where it is read from.
    char character[4];
    std::memcpy(character, text + read, static_cast<std::size_t>(n));
    for (int i = 0; i < kept; ++i) {
      std::memcpy(text + write, character, static_cast<std::size_t>(n));
      write += n;
    }
    read = next;
  }
  text[write] = '\0';
  return write;
}

}  // namespace

std::vector<int> clean_word_tree_consecutive_char(char* text, int& length) {
  std::vector<int> runs;
  // A run of three or more is cut to two; a pair is left alone.
  length = cut_runs(text, length, 2, &runs);
  return runs;
}

void generate_permutations(std::set<std::string>& variants, char* text, int length,
                           const std::vector<int>& runs, int first, int depth) {
  if (!variants.insert(std::string(text, static_cast<std::size_t>(length))).second) return;
  for (int r = static_cast<int>(runs.size()) - 1; r >= first; --r) {
    const int pos = runs[static_cast<std::size_t>(r)];
    const int n = char_length(text, pos, length);
    char copy[kBufferBytes];
    std::memcpy(copy, text, static_cast<std::size_t>(pos));
    std::memcpy(copy + pos, text + pos + n, static_cast<std::size_t>(length - pos - n));
    const int copy_length = length - n;
    copy[copy_length] = '\0';
    std::vector<int> rest;
    rest.reserve(runs.size() - 1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (static_cast<int>(i) == r) continue;
      rest.push_back(static_cast<int>(i) > r ? runs[i] - n : runs[i]);
    }
    generate_permutations(variants, copy, copy_length, rest, 0, depth + 1);
  }
}

void addProperty(std::vector<std::string>& readings) {
  for (auto& reading : readings) reading.append("+cleanup");
}

bool copy_cleanword(char* text, int& length) {
  const int before = length;
  length = cut_runs(text, length, 1, nullptr);
  return length < before;
}

std::vector<int> clean_word_two_consecutive_char(char* text, int& length) {
  std::vector<int> positions;
  for (int pos = 0; pos < length;) {
    const int n = char_length(text, pos, length);
    const int next = pos + n;
    if (next + n <= length && char_length(text, next, length) == n &&
        same_char(text, pos, next, n)) {
      positions.push_back(pos);
    }
    pos = next;
  }
  return positions;
}

CleanerLookup::CleanerLookup(std::shared_ptr<AFst> afst,
                             std::shared_ptr<ILookupConverter> converter)
    : word_lookup(std::move(afst), std::move(converter)) {}

std::vector<std::string> CleanerLookup::up(const std::string& word) {
  std::vector<std::string> result;
  if (word.size() > static_cast<std::size_t>(kCleanerMaxWordBytes)) return result;
  char buffer[kBufferBytes];
  int length = static_cast<int>(word.size());
  std::memcpy(buffer, word.data(), word.size());
  buffer[length] = '\0';

  const std::vector<int> runs = clean_word_tree_consecutive_char(buffer, length);
  if (runs.empty() || runs.size() > kCleanerMaxRuns) return result;
  // Counted up to the first zero byte, as a zero-terminated text.
  if (std::strlen(buffer) < 3) return result;

  std::set<std::string> variants;
  generate_permutations(variants, buffer, length, runs, 0, 0);
  for (const auto& variant : variants) {
    std::vector<std::string> readings = word_lookup.lookup(variant);
    if (readings.empty()) continue;
    addProperty(readings);
    for (auto& reading : readings) result.push_back(std::move(reading));
  }
  return result;
}

int CleanerLookup::print_results(const std::string& word) {
  return print_result_lines(up(word), "  -g- ");
}

}  // namespace tir::afst
