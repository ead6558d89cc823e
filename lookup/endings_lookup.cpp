/*
 * Decodes a word to code points, matches these from the last one backwards against the network,
 * and turns each match that leaves a long enough beginning into one reading. The walk only gathers
 * pairs of offset and output; the texts are assembled afterwards from the code points. Printing
 * goes through the same call, so it shows just what a caller would get.
 */
#include "lookup/endings_lookup.h"

#include <cstdint>
#include <sstream>
#include <utility>

#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "lookup/network_walk.h"

namespace tir::afst {

namespace {

constexpr std::size_t kMinWordBytes = 8;
// Beginnings of fewer code points are not read as a name.
constexpr std::size_t kMinBeginningCodePoints = 3;

}  // namespace

EndingsLookup::EndingsLookup(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> conv)
    : afst(checked(std::move(network), "EndingsLookup: no network")), converter(std::move(conv)) {}

EndingsLookup::EndingsLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                             std::shared_ptr<ILookupConverter> conv)
    : afst(std::make_shared<AFst>(std::move(network))), converter(std::move(conv)) {}

std::vector<std::string> EndingsLookup::up(const std::string& word) {
  std::vector<std::string> result;
  // The size counts bytes, so "Müllers" with its 7 letters passes at 8. This check also keeps
  // front() below from reading an empty word.
  if (word.size() < kMinWordBytes) return result;
  if (word.front() < 'A' || word.front() > 'Z') return result;

  std::vector<std::uint32_t> code_points;
  code_points.reserve(word.size());
  for (const char *pos = word.data(), *end = pos + word.size(); pos != end;) {
    code_points.push_back(tir::string::unicode::next(pos, end));
  }

  using Iterator = std::vector<std::uint32_t>::const_reverse_iterator;
  using Pairs = std::vector<std::pair<int, std::string>>;
  using Collector = EndOffsetResultCollector<Pairs>;
  Pairs endings;
  Collector collector(endings);
  BaseMatcher<ArcMatcher<fst::StdArc, Iterator, std::string, AlwasyTrueEndPolicy, Collector,
                         AFstSymbolTraits>>
      matcher(*afst->network, AFstSymbolTraits(*afst), collector);
  matcher.match(code_points.crbegin(), code_points.crend());

  const std::size_t n = code_points.size();
  for (const auto& [offset, ending] : endings) {
    // Offsets count backwards from the word's end: -5 means five code points consumed. A positive
    // one would wrap to a huge value here and be skipped below.
    const std::size_t consumed = static_cast<std::size_t>(-offset);
    if (consumed > n || n - consumed < kMinBeginningCodePoints) continue;
    const std::string beginning =
        tir::string::from_uint(code_points.data(), code_points.data() + (n - consumed));
    // Without a '+' the whole output is the stem. For "Neustadt" and the output "stadt+Nn", five
    // code points are consumed, "Neu" just reaches the minimum of three, and the reading is
    // "#$Neustadt#Neu+Prop#stadt+Nn+reverse".
    const std::string stem = ending.substr(0, ending.find('+'));
    std::string reading;
    reading.reserve(2 * beginning.size() + stem.size() + ending.size() + 20);
    reading.append("#$").append(beginning).append(stem).append("#").append(beginning);
    reading.append("+Prop#").append(ending).append("+reverse");
    result.push_back(std::move(reading));
  }
  return result;
}

int EndingsLookup::print_results(const std::string& word) {
  return print_result_lines(up(word), "  -c- ");
}

std::string construct_stem(const std::vector<std::string>& parts) {
  std::string stem;
  for (const auto& part : parts) {
    if (!part.empty()) stem.append("#").append(part);
  }
  return stem;
}

}  // namespace tir::afst
