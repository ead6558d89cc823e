// Rule functions that write document-level results: "vex::set_metadata" copies its attributes
// into the document's metadata; "vex::set_document_date" and "vex::resolve_date" leave the date
// work to the plug-in functions the analyzer names and hand them the document's date options
// first. A date text that is not a valid calendar date never becomes the document's date: it is
// logged (general channel, error level) and left out.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tir {

namespace runtime {
class Context;
}

// The document's date options, in the order they are handed to the plug-ins.
inline constexpr std::array<const char*, 4> date_options = {"document_date", "document_date_format",
                                                            "date_order", "initial_date"};

// The bridge function told about a document before its first date option is handed over.
inline constexpr char open_document_function[] = "::python::vexlan.plugin::open_doc";

// Delayed. Appends each own attribute of the function concept (the rule-info ones left out), in
// order, to the metadata array of its name, then flags the concept deleted. A "document_date" value
// that is not a date is left out.
struct SetMetaDataHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Immediate. Asks the analyzer's "set_document_date_function" for the document's date and
// appends the answer to the metadata array "document_date" when it is a date. Returns the
// answer; plug-in errors pass to the caller.
struct SetDocumentDateAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Delayed. Triggers the analyzer's "resolve_date_function", which works on the document through
// the plug-in interface; returns its answer. Plug-in errors pass to the caller.
struct ResolveDateAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Hands each date option that the document's option view has, and that was not handed over
// before, to every plug-in of the document's engine, once per name and document; the bridge is
// told to open the document before the first one.
void set_arguments(const runtime::Context& context);

// Whether `text` is a calendar date of years 1 to 9999: "YYYY-MM-DD", optionally followed by
// 'T' or a blank and a time "hh:mm", ":ss", a fraction of up to nine digits and a zone ("Z",
// "+hh", "+hh:mm" or "+hhmm", or with '-'). Every field in range; nothing else around it.
bool is_date(std::string_view text);

}  // namespace tir
