// Compile-on-load: a domain given as a folder of sources is built before it is loaded, and the
// builder's result document is turned into console lines. Neither routine takes a lock; the
// builder's result text lives in a per-thread buffer that the check reads on its own thread.
// The domain layer does not build domains itself: the compiler sits above it, so the layer that
// hosts both (the C interface) installs the builder, and the static libraries keep one order.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "api/export.h"

namespace tir {

// Builds a domain from build options (JSON text) and gives the compiler's result document, which
// stays valid until the next build on the same thread.
using DomainBuilder = const char* (*)(const std::string& options);

// The builder compile-on-load uses; null until a host installs one. Any thread may call them.
void install_domain_builder(DomainBuilder builder);
DomainBuilder domain_builder();

// Builds a domain from build options (JSON text). Returns 0 for a build without errors and
// leaves `message` alone; otherwise -1, with `message` replaced by the rendered diagnostics
// (marker layout). Errors the builder raises pass through, as does tir::Exception for a result
// document that is malformed or when no builder is installed.
int check_domain_file(const std::string& options, std::string& message);
// The same with the options taken from the stream's content.
int check_domain_file(const std::stringstream& options, std::string& message);

}  // namespace tir

namespace vexlan::compiler {

// Prints the diagnostics of a compiler result document, one line each, and returns 0 when its
// "return" is true (nothing printed) or -1 when it is false or `text` is null. With
// `marker_layout`, "error_marker" diagnostics print as their message indented under the line
// they mark. The whole document is checked before anything is printed: text that is not JSON,
// or a member that is missing or of the wrong type, raises tir::Exception naming it.
VEXLAN_EXPORT int display_return_message(const char* text, std::ostream& out, bool marker_layout);

}  // namespace vexlan::compiler
