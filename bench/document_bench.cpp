// Per-candidate and per-token operations of the document model: attribute conditions, removal
// by pattern, regex filters, attribute insertion and part-of-speech look-ups.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "document/filter.h"
#include "document/pos_table.h"

namespace {

// Puts "name" in two places: "Smith" and "John" among the concept's own attributes, and "John
// Smith" in the shared set. The shared set has to be created before the last line adds to it
// through the pointer.
void fill_person(tir::Concept& person) {
  person.add("gender", "male", tir::CAST_Default);
  person.add("name", "Smith", tir::CAST_Default);
  person.add("name", "John", tir::CAST_Default);
  person.edit_attributes().shared = std::make_shared<tir::Attributes>();
  person.edit_attributes().shared->add("name", "John Smith");
}

// After its leading quote, the condition's text equals only the shared "John Smith", not either of
// the concept's own names.
void BM_ConceptMatchText(benchmark::State& state) {
  tir::Concept person(0, 10, "Person");
  fill_person(person);
  const std::pair<std::string, boost::any> condition("name", std::string("\"John Smith"));
  for (auto _ : state) benchmark::DoNotOptimize(person.match(condition));
}
BENCHMARK(BM_ConceptMatchText);

// The expression needs both "Jo" and "Sm", so of the three names only the shared "John Smith" fits
// it.
void BM_ConceptMatchRegex(benchmark::State& state) {
  tir::Concept person(0, 10, "Person");
  fill_person(person);
  const std::pair<std::string, boost::any> condition("name", std::string("/Jo.*Sm.th"));
  for (auto _ : state) benchmark::DoNotOptimize(person.match(condition));
}
BENCHMARK(BM_ConceptMatchRegex);

// What a condition would cost if it compiled its expression on every call.
void BM_RegexCompileEachTime(benchmark::State& state) {
  // Uses the same expression as the regex condition above, without its leading slash, so the two
  // timings can be compared.
  for (auto _ : state) benchmark::DoNotOptimize(tir::Regex("Jo.*Sm.th", false));
}
BENCHMARK(BM_RegexCompileEachTime);

void BM_RemoveAttributeByPattern(benchmark::State& state) {
  tir::Attributes base;
  for (int i = 0; i < 8; ++i) base.add("k", std::to_string(i));
  base.add("k", "x");
  for (auto _ : state) {
    // Removal changes the set, so each iteration needs a fresh copy, and the copy is part of the
    // measured time. The values "0" to "7" fit the pattern, while "x" does not.
    tir::Attributes attributes = base;
    attributes.remove_attribute("k", "/[0-9]/");
    benchmark::DoNotOptimize(attributes.size());
  }
}
BENCHMARK(BM_RemoveAttributeByPattern);

void BM_RegexFilterBuildAndTest(benchmark::State& state) {
  const std::string uri = "PersonName";
  for (auto _ : state) {
    // Built inside the loop so that construction is timed along with the one test.
    tir::RegexFilter filter("/Per[sz]on.*/");
    benchmark::DoNotOptimize(filter(uri));
  }
}
BENCHMARK(BM_RegexFilterBuildAndTest);

void BM_AttributesAdd(benchmark::State& state) {
  std::vector<std::string> names;
  // Names repeat after seven: with 8 attributes "name0" occurs twice, with 64 ten times.
  for (int i = 0; i < state.range(0); ++i) names.push_back("name" + std::to_string(i % 7));
  for (auto _ : state) {
    tir::Attributes attributes;
    for (std::size_t i = 0; i < names.size(); ++i) attributes.add(names[i], std::to_string(i));
    benchmark::DoNotOptimize(attributes.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttributesAdd)->Arg(8)->Arg(64);

void BM_PosTableId(benchmark::State& state) {
  const std::vector<std::string> tags = {"Nn-Std", "V-Pres-3-Sg", "Punct-Sent", "Unknown-Tag"};
  std::size_t i = 0;
  // The mask cycles through the tags only because there are four of them; a list of another length
  // needs a different wrap.
  for (auto _ : state) benchmark::DoNotOptimize(tir::language::pos_table::id(tags[i++ & 3]));
}
BENCHMARK(BM_PosTableId);

}  // namespace
