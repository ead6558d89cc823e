// The one token of a rule written in the rule language, parsed by the front end, for tests that
// feed rule tokens to the builder's token encoder. Reports a test failure (and gives an empty
// token) when the text does not parse to exactly one token.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <boost/variant/get.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse.h"

namespace tir::testing {

// The token of "rule:{ <text> };".
inline compiler::ast::node::RuleToken parsed_token(const std::string& text) {
  namespace node = compiler::ast::node;
  const std::string source = "rule:{ " + text + " };";
  const auto parsed = compiler::unit_test::parse_data(source);
  EXPECT_TRUE(parsed.ok) << text;
  for (const auto& error : parsed.errors) ADD_FAILURE() << text << ": " << error;
  if (parsed.root.statements.size() == 1) {
    if (const auto* rule = boost::get<node::Rule>(&parsed.root.statements[0])) {
      if (rule->capture.elements.size() == 1) {
        if (const auto* token = boost::get<node::RuleToken>(&rule->capture.elements[0])) {
          return *token;
        }
      }
    }
  }
  ADD_FAILURE() << "no single token in " << source;
  return {};
}

}  // namespace tir::testing
