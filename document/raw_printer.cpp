#include "document/raw_printer.h"

#include <string>

#include "document/attributes.h"
#include "document/morph_data.h"

namespace tir {

namespace {

struct Brackets {
  const char* open;
  const char* close;
};

constexpr Brackets kReadingBrackets{" ((( ", " )))"};
constexpr Brackets kComponentBrackets{" ( ", " )"};

void write_reading(std::ostream& out, const MorphData& reading, int depth,
                   const Brackets& brackets) {
  out << '\n';
  for (int i = 0; i < depth; ++i) out << '\t';
  out << reading.stem << ':' << reading.pos << '(' << reading.pos_id() << "),r=" << reading.weight;
  if (!reading.extras().empty()) {
    out << brackets.open;
    const char* separator = "";
    for (const std::string& extra : reading.extras()) {
      out << separator << extra;
      separator = ", ";
    }
    out << brackets.close;
  }
  for (const MorphData& component : reading.components()) {
    write_reading(out, component, depth + 1, kComponentBrackets);
  }
}

void write_concept(std::ostream& out, const Concept& concept) {
  if (concept.is_deleted()) out << 'x';
  out << " c(" << concept.begin << ',' << concept.end << ')';
  if (concept.short_term_id()) out << ", lid=" << *concept.short_term_id() << ':';
  if (concept.long_term_id()) out << ", did=" << *concept.long_term_id() << ':';
  out << ':' << concept.uri << " { " << print_verbose(concept.attributes()) << std::endl;
}

void write_token(std::ostream& out, const Token& token) {
  out << "  t(" << token.begin << ',' << token.end << ") " << token.text();
  if (token.readings.empty()) {
    out << "\n\t{not-found}";
  } else {
    for (const MorphData& reading : token.readings) {
      write_reading(out, reading, 1, kReadingBrackets);
    }
  }
  if (!token.properties.empty()) {
    out << " @(";
    for (const std::string& property : token.properties) out << property << ", ";
    out << ')';
  }
  out << std::endl;
}

void write_end(std::ostream& out, const EndAnnotation& end) {
  out << " e(" << end.begin << ',' << end.end << "):";
  for (const Concept* concept : end.concepts) out << " }:" << concept->uri;
  out << std::endl;
}

}  // namespace

template <>
bool Visitor<RawAnnotationPrinter>::visit(const Annotation* annotation) {
  std::ostream& out = *static_cast<RawAnnotationPrinter*>(this)->out;
  switch (annotation->type) {
    case Sentence::type_id:
      out << "Sentence:(" << annotation->begin << ',' << annotation->end << ')' << std::endl;
      visit(static_cast<const Sentence*>(annotation)->annotations);
      break;
    case Concept::type_id:
      write_concept(out, *static_cast<const Concept*>(annotation));
      break;
    case Token::type_id:
      write_token(out, *static_cast<const Token*>(annotation));
      break;
    case EndAnnotation::type_id:
      write_end(out, *static_cast<const EndAnnotation*>(annotation));
      break;
    case EndOfStream::type_id:
      out << " eos(" << annotation->begin << ',' << annotation->end << "):" << std::endl;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace tir
