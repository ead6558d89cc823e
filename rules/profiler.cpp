#include "rules/profiler.h"

#include <chrono>

#include "document/annotation.h"
#include "document/annotation_strings.h"

namespace tir::profiler {

namespace {

std::int64_t now_ticks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Info& record_of(std::map<std::string, Info>& records, const std::string& key) {
  auto found = records.find(key);
  if (found != records.end()) return found->second;
  Info& created = records[key];
  created.key = key;
  return created;
}

}  // namespace

Profiler::Profiler() = default;
Profiler::~Profiler() = default;

void Profiler::start(const std::string& key) {
  auto found = records.find(key);
  if (found != records.end()) {
    ++found->second.triggered;
    found->second.start = now_ticks();
    return;
  }
  record_of(records, key).start = now_ticks();
}

void Profiler::stop(const std::string& key) {
  auto found = records.find(key);
  if (found == records.end()) return;
  found->second.nanosec += static_cast<double>(now_ticks() - found->second.start);
}

void Profiler::hit(const std::string& key, const Concept* concept) {
  if (concept == nullptr || (!concept->uri.empty() && concept->uri.front() == '$')) return;
  ++record_of(records, key).hits[concept->uri].count;
  const std::string text = get_annotation_string(RawPtrIterator(const_cast<Concept*>(concept)),
                                                 RawPtrIterator(concept->end_annotation));
  std::set<HitRuleInfo>& rules = concept_hits[concept->uri].texts[text];
  for (const auto& [name, value] : concept->attributes.own) {
    if (name == "_rule") rules.insert(HitRuleInfo{to_string(value)});
  }
}

}  // namespace tir::profiler
