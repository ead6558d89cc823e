// tir::afst::EndingsLookup: readings for long capitalised words from their endings. A network of
// endings spelled backwards is walked from the word's last character; each ending found splits
// the word into a beginning (read as a proper noun) and the ending with the network's reading.
// Keeps no state between calls: one object may serve several threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/afst.h"
#include "lookup/lookup_interface.h"

namespace tir::afst {

class EndingsLookup : public LookupInterface {
 public:
  // The network must not be null (tir::Exception otherwise). The converter is kept and never
  // applied.
  EndingsLookup(std::shared_ptr<AFst> afst, std::shared_ptr<ILookupConverter> converter);
  EndingsLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_endings; }
  // Only words longer than 7 bytes whose first byte is 'A' to 'Z' are walked. One reading per
  // ending that leaves at least 3 code points in front of it, in the order the walk finds them:
  // "#$" P S "#" P "+Prop#" E "+reverse" (P the beginning, E the ending's output, S the part of
  // E before its first '+'). Malformed UTF-8 raises utfcpp's errors.
  std::vector<std::string> up(const std::string& word) override;
  // "  -c- text" per reading, no header line.
  int print_results(const std::string& word) override;

  std::shared_ptr<AFst> afst;
  std::shared_ptr<ILookupConverter> converter;
};

// The parts joined in order, each non-empty part preceded by '#'.
std::string construct_stem(const std::vector<std::string>& parts);

}  // namespace tir::afst
