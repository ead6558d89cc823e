#include "rules/profiler.h"

namespace tir::profiler {

Profiler::Profiler() = default;
Profiler::~Profiler() = default;

}  // namespace tir::profiler
