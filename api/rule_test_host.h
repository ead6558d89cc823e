// The environment the compiler's rule tests run in, made through the object layer as any host
// makes it: an analyzer of the build's language on an engine of its own, and the freshly built
// domain with its dependencies loaded through the compile context's engine. The C interface
// installs it with the build language.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "api/vexlan_analyzer.h"
#include "api/vexlan_domain.h"
#include "compiler/builder/rule_tests.h"

namespace tir::compiler {

// The analyzer the tests run with, on an engine of its own ("trimel" and "root_path" of the
// build passed on), with rule information switched on and the compiler's concept filter.
vexlan::analyzer::Analyzer make_analyzer(Blackboard& bb);
// The domain under test, loaded through the compile context's engine; none without one.
std::vector<vexlan::domain::Domain> make_test_domain_collection(Blackboard& bb);
// "Sentence" and every concept the domains and their dependencies make or import.
std::set<std::string> make_available_concept(const Blackboard& bb,
                                             const std::vector<vexlan::domain::Domain>& domains);
void add_available(const Blackboard& bb, const vexlan::domain::Domain& domain,
                   std::set<std::string>& visited, std::set<std::string>& available);

}  // namespace tir::compiler

namespace tir::api {

// The object layer's test environment, as the compiler's factory.
compiler::RuleTestHostFactory rule_test_host();

}  // namespace tir::api
