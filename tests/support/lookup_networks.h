// Small networks for the lookup tests, written as readable text and built through the engine's
// own Builder (its label tables, its arc-line format). Nothing is read from binary files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::afst {
class AFst;
}

namespace tir::testing {

// A network given arc by arc, states numbered from 0 (the start state), arcs kept in the order
// written. Lines:
//   "FROM TO INPUT OUTPUT"   one arc; the fields are separated by single blanks
//   "FROM TO INPUT"          the same with OUTPUT equal to INPUT
//   "FINAL"                  one state number: that state is final
// In a label "\s" stands for a blank and "\\" for a backslash; "<none>" is a label whose text
// is empty, and "<id=N>" the raw label N, which no table names. Every state a line mentions is
// created. Labels are added to the Builder's tables in the order they first appear, after
// "eps" (0) and "EPS" (1).
std::shared_ptr<fst::StdVectorFst> arc_network(const std::vector<std::string>& lines);

// A lexicon: one Builder rule per arc line of the Builder's own format, such as
// "house:house[+Nn-Std]" (input house, output house+Nn-Std) or "ab" (outputs "in"), united
// in the order given. With `optimise` the union is also determinised and minimised as the
// Builder builds networks (entries must then give one reading per word).
std::shared_ptr<fst::StdVectorFst> lexicon_network(const std::vector<std::string>& lines,
                                                   bool optimise = false);

// The read-only wrapper that the lookups walk.
std::shared_ptr<tir::afst::AFst> wrap(std::shared_ptr<fst::StdVectorFst> network);
std::shared_ptr<tir::afst::AFst> arc_afst(const std::vector<std::string>& lines);
std::shared_ptr<tir::afst::AFst> lexicon_afst(const std::vector<std::string>& lines,
                                              bool optimise = false);

}  // namespace tir::testing
