// Lookups that answer from tables, for tests of the stages that run a document's lookup chains.
// Every lookup of one chain set writes the words it is asked into one shared log, as
// "<lookup name>:<word>", so a test can check which forms were tried and in which order.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lookup/lookup_interface.h"

namespace tir {
class Blackboard;
namespace core {
class ILookup;
}
}  // namespace tir

namespace tir::testing {

using Texts = std::vector<std::string>;
using LookupTable = std::map<std::string, Texts>;

class TableLookup : public afst::LookupInterface {
 public:
  TableLookup(std::string name, LookupTable answers, std::shared_ptr<Texts> log);

  int type() const override { return afst::kind_word; }
  std::vector<std::string> up(const std::string& word) override;

  std::string name;
  LookupTable answers;
  std::shared_ptr<Texts> log;
};

// Builds a document's lookup chain, guessers and named chains from tables. Lookups are named
// "L1", "L2", ... in chain order, guessers "G1", ..., named chains' lookups by their chain name.
// Without `cached` the proxies bypass the document's word cache, so every question reaches the
// table (and the log).
class TableChains {
 public:
  explicit TableChains(Blackboard& document, bool cached = false);

  // Replaces the document's chain (an empty list leaves it without lookups).
  TableChains& lookups(const std::vector<LookupTable>& tables);
  TableChains& guessers(const std::vector<LookupTable>& tables);
  TableChains& named(const std::string& name, const LookupTable& table);

  // The words asked so far; cleared by take_log().
  const Texts& log() const { return *log_; }
  Texts take_log();

 private:
  std::shared_ptr<core::ILookup> proxy(const std::string& name, const LookupTable& table);

  Blackboard& document_;
  bool cached_;
  std::shared_ptr<Texts> log_ = std::make_shared<Texts>();
};

}  // namespace tir::testing
