// The probability tables of a language's HMM tagger, loaded once with the language and shared
// read-only by every document. A missing entry reads as `floor`.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tir::core::hmm {

// Keyed by (first part-of-speech id << 32) | second id.
using TransitionTableResource = std::unordered_map<std::uint64_t, float>;

// The emissions of one word (or of one suffix key, or "dummy") by part-of-speech id.
struct EmissionEntry {
  std::uint32_t id;
  float probability;
};
using EmissionRow = std::vector<EmissionEntry>;

struct Resource {
  std::unordered_map<std::string, float> emission;  // word "^^" tag -> probability
  // The same rows grouped by word, for the tags the part-of-speech table knows: the tagger
  // finds a token's row once instead of one key per reading.
  std::unordered_map<std::string, EmissionRow> emission_rows;
  std::unordered_map<std::uint32_t, float> start;   // part-of-speech id -> probability
  TransitionTableResource transition;
  float floor = 1e-13f;  // the float with the bits 0x29E12E13
  // The emission table has suffix rows ("~ing^^V-PrPart"): a word without a row of its own is
  // then weighed by its suffix before the "dummy^^" row stands in.
  bool suffix_emissions = false;
};

}  // namespace tir::core::hmm
