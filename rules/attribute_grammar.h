// Attribute texts of captures: "@key=value;key=value", as compiled rules and domain lexicons
// give them to concept insertion. Stateless; safe on any thread.
#pragma once

#include <string>

#include "document/attributes.h"

namespace tir {

// Parses a capture attribute text. Values are raw (up to the next ';', spaces and quotes
// kept), double-quoted (may hold ';'; \" is a quote), triple-quoted, or f-strings (f"..." or
// f"""...""", kept unresolved as AttributeFormatValue). White space is skipped only before the
// '@' and after the last value. A text that does not parse to its end writes "ERROR:[text]" on
// standard output and gives the pairs read before the fault. A value that begins with 'f' but
// is no f-string throws boost::spirit::qi::expectation_failure. An empty text gives nothing.
Attributes parse_attributes(const std::string& text);

Attributes parse_attributes_matcher(const std::string& text);

}  // namespace tir
