#include "rules/attribute_grammar.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>

namespace tir {

namespace {

using Iterator = std::string::const_iterator;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool starts_with(Iterator at, Iterator end, const char* literal) {
  for (; *literal != '\0'; ++literal, ++at) {
    if (at == end || *at != *literal) return false;
  }
  return true;
}

// Reads the captures of one grammar rule at a time; each reader leaves `at` unchanged when it
// fails.
class CaptureReader {
 public:
  CaptureReader(Iterator begin, Iterator end) : at(begin), end_(end) {}

  // name '=' value
  std::optional<Attributes::value_type> pair() {
    const Iterator start = at;
    Iterator cursor = at;
    while (cursor != end_ && *cursor != '=') ++cursor;
    if (cursor == at || cursor == end_) return std::nullopt;
    std::string name(at, cursor);
    at = cursor + 1;
    std::optional<boost::any> value = this->value();
    if (!value) {
      at = start;
      return std::nullopt;
    }
    return Attributes::value_type(std::move(name), std::move(*value));
  }

  Iterator at;

 private:
  std::optional<boost::any> value() {
    if (auto text = quoted()) return boost::any(std::move(*text));
    if (auto text = triple_quoted()) return boost::any(std::move(*text));
    if (at != end_ && *at == 'f') return boost::any(formatted());
    if (auto text = raw()) return boost::any(std::move(*text));
    return std::nullopt;
  }

  // '"' body '"', the body one or more of \" (a quote) or any character but a quote.
  std::optional<std::string> quoted() {
    if (at == end_ || *at != '"') return std::nullopt;
    Iterator cursor = at + 1;
    std::string body = quoted_body(cursor);
    if (body.empty() || cursor == end_ || *cursor != '"') return std::nullopt;
    at = cursor + 1;
    return body;
  }

  std::string quoted_body(Iterator& cursor) const {
    std::string body;
    while (cursor != end_) {
      if (*cursor == '\\' && cursor + 1 != end_ && *(cursor + 1) == '"') {
        body.push_back('"');
        cursor += 2;
      } else if (*cursor != '"') {
        body.push_back(*cursor++);
      } else {
        break;
      }
    }
    return body;
  }

  // """ text """, the text not empty.
  std::optional<std::string> triple_quoted() {
    static const char quotes[] = "\"\"\"";
    if (!starts_with(at, end_, quotes)) return std::nullopt;
    const Iterator from = at + 3;
    const Iterator close = std::search(from, end_, quotes, quotes + 3);
    if (close == end_ || close == from) return std::nullopt;
    at = close + 3;
    return std::string(from, close);
  }

  // 'f' followed by a triple-quoted or a double-quoted text; past the 'f' nothing else may
  // follow.
  AttributeFormatValue formatted() {
    const Iterator f = at;
    ++at;
    if (auto text = triple_quoted()) return AttributeFormatValue{std::move(*text), std::string()};
    if (at == end_ || *at != '"') fail(f, "f-string");
    Iterator cursor = at + 1;
    std::string body = quoted_body(cursor);
    if (body.empty()) fail(cursor, "quoted body");
    if (cursor == end_ || *cursor != '"') fail(cursor, "\"");
    at = cursor + 1;
    return AttributeFormatValue{std::move(body), std::string()};
  }

  // One or more characters other than ';'.
  std::optional<std::string> raw() {
    Iterator cursor = at;
    while (cursor != end_ && *cursor != ';') ++cursor;
    if (cursor == at) return std::nullopt;
    std::string text(at, cursor);
    at = cursor;
    return text;
  }

  [[noreturn]] void fail(Iterator where, const char* what) const {
    throw boost::spirit::qi::expectation_failure<Iterator>(where, end_, boost::spirit::info(what));
  }

  Iterator end_;
};

}  // namespace

Attributes parse_attributes(const std::string& text) {
  Attributes result;
  if (text.empty()) return result;
  const Iterator end = text.end();
  Iterator at = text.begin();
  while (at != end && is_space(*at)) ++at;

  bool complete = false;
  if (at != end && *at == '@') {
    CaptureReader reader(at + 1, end);
    if (auto first = reader.pair()) {
      result.add(*first);
      // A ';' that no pair follows is left over, and the text then counts as not consumed.
      while (reader.at != end && *reader.at == ';') {
        const Iterator separator = reader.at;
        ++reader.at;
        auto next = reader.pair();
        if (!next) {
          reader.at = separator;
          break;
        }
        result.add(*next);
      }
      at = reader.at;
      while (at != end && is_space(*at)) ++at;
      complete = at == end;
    }
  }
  if (!complete) std::cout << "ERROR:[" << text << "]" << std::endl;
  return result;
}

}  // namespace tir
