/*
 * Writes parsed rules as text in two forms, each produced by a visitor whose enter and leave calls
 * bracket the children of a node. StreamRule gives the compact form, which with escaping turned on
 * also serves as the identifier returned by make_id for tokens and rules. PrintRule gives a spaced
 * form close to the source for people to read, reached through ast_print. Both take their
 * operators from one function, but tokens and attributes are written by separate code, so a change
 * to the readable layout leaves the identifiers alone.
 */
#include "compiler/builder/rule_text.h"

#include <iostream>
#include <sstream>

#include "foundation/attribute_text.h"
#include "foundation/exception.h"

namespace tir::compiler {

namespace node = ast::node;

// The enum value is the index into both tables, so a new operator needs an entry at the same place
// in each and a higher bound in the check. Plain sequence is an explicit ">>" in the identity form
// and just a blank in the source form.
const char* operator_symbol(node::RuleOperator::Type type, bool source_like) {
  static const char* const identity[] = {">>", "..", "|", "%", "%%", "%%%", ".?", "..."};
  static const char* const source[] = {" ", ".. ", "| ", "% ", "%% ", "%%% ", ".? ", "... "};
  const auto index = static_cast<std::int32_t>(type);
  if (index < 0 || index > 7) {
    throw tir::Exception("Vexlanian Parser: invalid operator.[" + std::to_string(index) + "]");
  }
  return source_like ? source[index] : identity[index];
}

namespace {

// One writer for both the identity form and the identifier, so the two can never drift apart.
class TokenWriter {
 public:
  // Meant for a single token: written_ is never reset, so a second token through the same writer
  // could begin with a comma.
  TokenWriter(std::ostream& stream, bool as_id) : stream_(stream), as_id_(as_id) {}

  // Parts come out in a fixed order, whatever order the source had. A length of 2 to 5 with the
  // literal a gives len(2,5),"a" or, as an identifier, len(2,5),lal. A token with no parts writes
  // nothing.
  void write(const node::RuleToken& token) {
    if (token.length) {
      separate();
      stream_ << "len(" << token.length->first;
      if (token.length->second) stream_ << ',' << *token.length->second;
      stream_ << ')';
    }
    if (token.literal) {
      separate();
      quoted('"', *token.literal);
    }
    if (token.stem) {
      separate();
      quoted('\'', *token.stem);
    }
    if (token.pos) {
      separate();
      text(*token.pos);
    }
    // The properties form one part: ';' stands between them, while ',' separates them from the
    // other parts.
    if (!token.properties.empty()) {
      separate();
      bool first_property = true;
      for (const auto& property : token.properties) {
        if (!first_property) stream_ << ';';
        first_property = false;
        text(property);
      }
    }
    if (!token.components.empty()) {
      separate();
      bool first_component = true;
      for (const auto& component : token.components) {
        if (!first_component) stream_ << ';';
        first_component = false;
        stream_ << 'c';
        quoted('\'', component);
      }
    }
    if (token.head) {
      separate();
      stream_ << 'h';
      quoted('\'', *token.head);
    }
  }

  // For identifiers, replaces the characters that serve as quotes or separators, so a comma in a
  // value cannot pass for one between parts. '~' is doubled because it introduces the
  // replacements: "it's, ~" becomes "it~as~c ~~".
  void text(const std::string& value) {
    if (!as_id_) {
      stream_ << value;
      return;
    }
    for (const char c : value) {
      switch (c) {
        case '~':
          stream_ << "~~";
          break;
        case '\'':
          stream_ << "~a";
          break;
        case '"':
          stream_ << "~q";
          break;
        case ',':
          stream_ << "~c";
          break;
        case ';':
          stream_ << "~p";
          break;
        default:
          stream_ << c;
      }
    }
  }

  void quoted(char quote, const std::string& value) {
    // Letters take the place of quotes in identifiers, l for a literal and s for the rest;
    // together with the escaping in text, no quote character gets in from here.
    const char delimiter = as_id_ ? (quote == '"' ? 'l' : 's') : quote;
    stream_ << delimiter;
    text(value);
    stream_ << delimiter;
  }

  // An empty list leaves no "@()" behind. In an identifier the pairs a=1 and b=2 give
  // "@(a=1;b=2)", with both names and values escaped.
  void attributes(const node::PairList& pairs) {
    if (pairs.empty()) return;
    if (!as_id_) {
      stream_ << "@(" << pairs << ')';
      return;
    }
    stream_ << "@(";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) stream_ << ';';
      text(pairs[i].first);
      stream_ << '=';
      text(pairs[i].second);
    }
    stream_ << ')';
  }

 private:
  // Call it only when a part is about to be written, or a stray comma stays in the text.
  void separate() {
    if (written_) stream_ << ',';
    written_ = true;
  }

  std::ostream& stream_;
  bool as_id_;
  bool written_ = false;
};

// Runs the visitor over any node into a string; tokens and whole rules share it, so a token's text
// follows the same code in both identifiers.
template <typename Node>
std::string identity_text(const Node& node, bool as_id) {
  std::ostringstream stream;
  StreamRule writer(stream, as_id);
  ast::Visitor visitor(writer);
  visitor(node);
  return stream.str();
}

}  // namespace

void StreamRule::text(const std::string& value) { TokenWriter(stream_, as_id_).text(value); }

void StreamRule::quoted(char quote, const std::string& value) {
  TokenWriter(stream_, as_id_).quoted(quote, value);
}

void StreamRule::attributes(const node::PairList& pairs) {
  TokenWriter(stream_, as_id_).attributes(pairs);
}

// Comes only from a walk that starts at a rule, so the identifier of a single token has no such
// prefix.
void StreamRule::enter(const node::Rule&) { stream_ << "rule:"; }

// The name and attributes stand before the brace: a Person capture around the literal a has the
// identifier "rule:Person{lal}".
void StreamRule::enter(const node::RuleCapture& capture) {
  text(capture.annotation.uri());
  attributes(capture.annotation.attributes());
  stream_ << '{';
}

void StreamRule::leave(const node::RuleCapture&) { stream_ << '}'; }

void StreamRule::enter(const node::RuleToken& token) { TokenWriter(stream_, as_id_).write(token); }

void StreamRule::enter(const node::RuleConcept& concept_reference) {
  text(concept_reference.name);
  attributes(concept_reference.attributes);
  if (!concept_reference.elements.empty()) stream_ << '[';
}

// Tests the same condition as enter, which keeps the brackets in pairs; change both together.
void StreamRule::leave(const node::RuleConcept& concept_reference) {
  if (!concept_reference.elements.empty()) stream_ << ']';
}

void StreamRule::enter(const node::RuleGroup& group) {
  if (group.negated) stream_ << '!';
  stream_ << '(';
}

void StreamRule::leave(const node::RuleGroup& group) {
  stream_ << ')';
  const auto& closure = group.closure;
  if (closure.empty()) return;
  // Only these three exact closures stand bare; another, such as "1,3", is written as "[1,3]".
  if (closure == "+" || closure == "*" || closure == "?") {
    stream_ << closure;
  } else {
    stream_ << '[' << closure << ']';
  }
}

void StreamRule::enter(const node::RuleOperator& op) { stream_ << operator_symbol(op.type, false); }

// The name alone: references that differ only in attributes or nested elements share this
// identifier.
std::string make_id(const node::RuleConcept& concept_reference) { return concept_reference.name; }

std::string make_id(const node::RuleCapture& capture) { return capture.annotation.uri(); }

std::string make_id(const node::RuleToken& token) { return identity_text(token, true); }

std::string make_id(const node::Rule& rule) { return identity_text(rule, true); }

// Keeps the quotes and does no escaping, so this text is not the one make_id returns.
std::ostream& operator<<(std::ostream& stream, const node::RuleToken& token) {
  TokenWriter(stream, false).write(token);
  return stream;
}

std::ostream& operator<<(std::ostream& stream, const node::Rule& rule) {
  StreamRule writer(stream);
  ast::Visitor visitor(writer);
  visitor(rule);
  return stream;
}

std::ostream& operator<<(std::ostream& stream, const node::RuleConcept& concept_reference) {
  return stream << concept_reference.name << attribute_printer{concept_reference.attributes};
}

std::ostream& operator<<(std::ostream& stream, const node::RuleCapture& capture) {
  return stream << capture.annotation.uri();
}

std::ostream& operator<<(std::ostream& stream, const attribute_printer& printer) {
  if (!printer.attributes.empty()) stream << "@(" << printer.attributes << ')';
  return stream;
}

// Separates pairs with ',', unlike the ';' of the identifier form.
void print_attributes(std::ostream& stream,
                      const std::vector<std::pair<std::string, std::string>>& attributes) {
  if (attributes.empty()) return;
  stream << "@(";
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0) stream << ',';
    stream << attributes[i].first << '=' << attributes[i].second;
  }
  stream << ')';
}

// The readable counterpart of TokenWriter::write: each property is a part of its own with a '+' in
// front, so the literal run with properties a and b prints as "run",+a,+b instead of "run",a;b.
void print_vex_token(std::ostream& stream, const node::RuleToken& token) {
  bool written = false;
  const auto separate = [&] {
    if (written) stream << ',';
    written = true;
  };
  if (token.literal) {
    separate();
    stream << '"' << *token.literal << '"';
  }
  if (token.stem) {
    separate();
    stream << '\'' << *token.stem << '\'';
  }
  if (token.pos) {
    separate();
    stream << *token.pos;
  }
  for (const auto& property : token.properties) {
    separate();
    stream << '+' << property;
  }
  if (!token.components.empty()) {
    separate();
    bool first_component = true;
    for (const auto& component : token.components) {
      if (!first_component) stream << ';';
      first_component = false;
      stream << "c'" << component << '\'';
    }
  }
  if (token.head) {
    separate();
    stream << "h'" << *token.head << '\'';
  }
  // A token that printed nothing would vanish from the rule, so it gets a visible mark.
  if (!written) stream << "<>";
}

void PrintRule::enter(const node::RuleCapture&) { stream_ << "{ "; }

// The name follows the closing brace here, the reverse of StreamRule. Pieces end with a blank of
// their own, so neighbours need no separator between them.
void PrintRule::leave(const node::RuleCapture& capture) {
  stream_ << "}= " << capture.annotation.uri();
  print_attributes(stream_, capture.annotation.attributes());
  stream_ << ' ';
}

void PrintRule::enter(const node::RuleToken& token) {
  print_vex_token(stream_, token);
  stream_ << ' ';
}

void PrintRule::enter(const node::RuleConcept& concept_reference) {
  stream_ << concept_reference.name;
  print_attributes(stream_, concept_reference.attributes);
  if (!concept_reference.elements.empty()) stream_ << '[';
  stream_ << ' ';
}

// The closing blank is written with or without elements; only the bracket depends on them.
void PrintRule::leave(const node::RuleConcept& concept_reference) {
  if (!concept_reference.elements.empty()) stream_ << ']';
  stream_ << ' ';
}

void PrintRule::enter(const node::RuleGroup& group) {
  if (group.negated) stream_ << '!';
  stream_ << "( ";
}

void PrintRule::leave(const node::RuleGroup& group) {
  stream_ << ')';
  const auto& closure = group.closure;
  if (!closure.empty()) {
    // Looks at the first character only, so a longer closure such as "+?" also stays bare, where
    // StreamRule would put it in brackets. Counts get braces: "1,3" prints as "{1,3}".
    if (closure[0] == '*' || closure[0] == '+' || closure[0] == '?') {
      stream_ << closure;
    } else {
      stream_ << '{' << closure << '}';
    }
  }
  stream_ << ' ';
}

// The source symbols bring their own trailing blank, so none is added here.
void PrintRule::enter(const node::RuleOperator& op) { stream_ << operator_symbol(op.type, true); }

void ast_print(std::ostream& stream, const node::Rule& rule) {
  PrintRule printer(stream);
  ast::Visitor visitor(printer);
  visitor(rule);
}

// Writes to standard output, not to a given stream; zero or a negative count writes nothing.
void tab(int n) {
  for (int i = 0; i < n; ++i) std::cout << ' ';
}

}  // namespace tir::compiler
