/*
 * Builds small networks from lines of text, either arc by arc or as a union of lexicon rules.
 * arc_network parses its own line format and takes only the label tables from a Builder, while
 * lexicon_network leaves parsing and union to the Builder. Both attach the tables to the network
 * they return, so its labels can be turned back into text, and both throw std::invalid_argument
 * for a line of the wrong shape. The _afst functions pass the same networks through wrap.
 */
#include "tests/support/lookup_networks.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/text_format.h"

namespace tir::testing {

namespace {

using Arc = fst::StdArc;

// Turns a\sb into "a b"; a backslash before another character yields that character, and one at
// the very end stays as it is.
std::string unescape(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      ++i;
      text.push_back(field[i] == 's' ? ' ' : field[i]);
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

Arc::Label label_of(fst::SymbolTable& table, const std::string& field) {
  if (field == "<none>") {
    const auto key = table.Find("");
    return static_cast<Arc::Label>(key != fst::kNoSymbol ? key : table.AddSymbol(""));
  }
  if (field.rfind("<id=", 0) == 0 && field.back() == '>') {
    // For <id=300>, of 8 characters, this takes 3 characters from position 4, which is 300. The
    // number is used as it is and added to no table.
    return static_cast<Arc::Label>(std::stol(field.substr(4, field.size() - 5)));
  }
  const std::string text = unescape(field);
  const auto key = table.Find(text);
  return static_cast<Arc::Label>(key != fst::kNoSymbol ? key : table.AddSymbol(text));
}

// States are numbered without gaps, so naming state 4 in a network that has only state 0 adds 1 to
// 4.
void ensure_state(fst::StdVectorFst& network, int state) {
  while (network.NumStates() <= state) network.AddState();
}

// Two blanks in a row give an empty field between them, which counts as a field when arc_network
// chooses the kind of line.
std::vector<std::string> split_blanks(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ' ')) fields.push_back(field);
  return fields;
}

}  // namespace

std::shared_ptr<fst::StdVectorFst> arc_network(const std::vector<std::string>& lines) {
  tir::afst::Builder builder;
  auto network = builder.newNetwork();
  // State 0 is made up front, so even an empty list of lines gives a network with a start state.
  network->AddState();
  network->SetStart(0);
  for (const auto& line : lines) {
    const auto fields = split_blanks(line);
    if (fields.size() == 1) {
      const int state = std::stoi(fields[0]);
      ensure_state(*network, state);
      network->SetFinal(state, Arc::Weight::One());
    } else if (fields.size() == 3 || fields.size() == 4) {
      const int from = std::stoi(fields[0]);
      const int to = std::stoi(fields[1]);
      // Both ends must exist before the arc is added, whichever has the higher number.
      ensure_state(*network, std::max(from, to));
      const auto input = label_of(*builder.lower, fields[2]);
      // With three fields the same text is looked up again in the output table, since a label
      // number holds only for its own table.
      const auto output = label_of(*builder.upper, fields.size() == 4 ? fields[3] : fields[2]);
      network->AddArc(from, Arc(input, output, Arc::Weight::One(), to));
    } else {
      throw std::invalid_argument("arc_network: bad line [" + line + "]");
    }
  }
  // Attached after the last line because OpenFst keeps its own copy of a table, and labels added
  // later would be missing from it.
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  return network;
}

std::shared_ptr<fst::StdVectorFst> lexicon_network(const std::vector<std::string>& lines,
                                                   bool optimise) {
  tir::afst::Builder builder;
  for (const auto& line : lines) {
    builder.open_rule();
    if (tir::afst::push_arcs_line(builder, line) != tir::afst::kArcLinePushed) {
      throw std::invalid_argument("lexicon_network: bad line [" + line + "]");
    }
    builder.close_rule();
  }
  builder.applyUnion(0);
  if (optimise) builder.build(true);
  // The network is copied out of the Builder, which ends with this function; its symbol tables are
  // attached to the copy.
  auto network = std::make_shared<fst::StdVectorFst>(*builder.current->network);
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  return network;
}

std::shared_ptr<tir::afst::AFst> wrap(std::shared_ptr<fst::StdVectorFst> network) {
  return std::make_shared<tir::afst::AFst>(std::move(network));
}

std::shared_ptr<tir::afst::AFst> arc_afst(const std::vector<std::string>& lines) {
  return wrap(arc_network(lines));
}

std::shared_ptr<tir::afst::AFst> lexicon_afst(const std::vector<std::string>& lines,
                                              bool optimise) {
  return wrap(lexicon_network(lines, optimise));
}

}  // namespace tir::testing
