// The probability tables of a language's HMM tagger, loaded once with the language and shared
// read-only by every document. A missing entry reads as `floor`.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tir::core::hmm {

// Keyed by (first part-of-speech id << 32) | second id.
using TransitionTableResource = std::unordered_map<std::uint64_t, float>;

struct Resource {
  std::unordered_map<std::string, float> emission;  // word "^^" tag -> probability
  std::unordered_map<std::uint32_t, float> start;   // part-of-speech id -> probability
  TransitionTableResource transition;
  float floor = 1e-13f;  // the float with the bits 0x29E12E13
  // The emission table has suffix rows ("~ing^^V-PrPart"): a word without a row of its own is
  // then weighed by its suffix before the "dummy^^" row stands in.
  bool suffix_emissions = false;
};

}  // namespace tir::core::hmm
