// The build language the compiler's checks analyse with, made through the object layer as any
// host makes its engine and analyzer. The C interface installs it before it compiles or makes
// an engine, so a domain compiled through it (or compiled on load) runs its stem checks and rule
// tests with the language it names.
#pragma once

#include "compiler/frontend/build_language.h"

namespace vexlan::analyzer {
class Analyzer;
}

namespace tir::compiler::analytics {

// The analysis through the object layer: `analyzer` (kept by reference) runs over the text and
// the tokens of every sentence of its result are read back. Errors of the exported interface
// come as the object layer's exceptions.
StemAnalysis object_layer_analysis(const vexlan::analyzer::Analyzer& analyzer);

}  // namespace tir::compiler::analytics

namespace tir::api {

// Installs the object layer's build language and rule-test environment as the compiler's
// factories, and the compiler as the domain loader's builder; cheap and idempotent.
void install_build_language();

}  // namespace tir::api
