// The rule profiler of a document: present only when the document option "profiler" is true.
// The document owns it; rule matching times rules and counts the concepts they produce.
#pragma once

namespace tir::profiler {

class Profiler {
 public:
  Profiler();
  virtual ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;
};

}  // namespace tir::profiler
