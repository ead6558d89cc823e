// Rules, matchers and a concept sink whose answers a test scripts: the matcher reports canned
// match paths (per start annotation for anchored tries, one list for whole-sentence runs), the
// sink makes free-standing concepts or refuses them by name. All of them write what they are
// asked into one shared log, so a test can check the order of calls across them.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "rules/add_concept.h"
#include "rules/capture_items.h"
#include "rules/rule_interface.h"

namespace tir::testing {

constexpr unsigned capture_begin_label(unsigned id) { return 0x60000000u | id; }
constexpr unsigned capture_end_label(unsigned id) { return 0x70000000u | id; }

// A short name of an annotation for logs: a token's literal, a concept's uri, "/" and the uris
// of its concepts for an end annotation ("/A,B"), "$" for the end of stream, "~" for the end
// position.
inline std::string short_name(const Annotation* at) {
  if (at == nullptr) return "~";
  switch (at->type) {
    case Token::type_id:
      return std::string(static_cast<const Token*>(at)->text());
    case Concept::type_id:
      return static_cast<const Concept*>(at)->uri;
    case EndAnnotation::type_id: {
      std::string name = "/";
      for (const Concept* closed : static_cast<const EndAnnotation*>(at)->concepts) {
        name += (name.size() > 1 ? "," : "") + closed->uri;
      }
      return name;
    }
    case EndOfStream::type_id:
      return "$";
    default:
      return "sentence";
  }
}

using Log = std::vector<std::string>;

// The annotations of one sentence list by short name (the first of a name wins), and capture
// items written as "id:begin-end", with a trailing "!" for match="shortest".
class NamedAnnotations {
 public:
  explicit NamedAnnotations(const Sentence& sentence) {
    for (const Annotation& member : sentence.annotations)
      named.emplace(short_name(&member), &member);
  }

  // std::out_of_range for a name the list lacks; "~" is the end position.
  const Annotation* operator()(const std::string& name) const {
    return name == "~" ? nullptr : named.at(name);
  }

  optimisation::Item item(const std::string& text) const {
    optimisation::Item made;
    const auto colon = text.find(':');
    const auto dash = text.find('-', colon);
    made.capture_id = static_cast<std::uint32_t>(std::stoul(text.substr(0, colon)));
    made.begin = (*this)(text.substr(colon + 1, dash - colon - 1));
    std::string end = text.substr(dash + 1);
    if (!end.empty() && end.back() == '!') {
      made.shortest = true;
      end.pop_back();
    }
    made.end = (*this)(end);
    return made;
  }

  // Items separated by blanks.
  optimisation::Result result(const std::string& text) const {
    optimisation::Result made;
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t blank = text.find(' ', from);
      if (blank == std::string::npos) blank = text.size();
      if (blank > from) made.push_back(item(text.substr(from, blank - from)));
      from = blank + 1;
    }
    return made;
  }

  // The item form above, with "@" and the attribute text when there is one.
  static std::string describe(const optimisation::Item& item) {
    std::string text =
        std::to_string(item.capture_id) + ":" + short_name(item.begin) + "-" + short_name(item.end);
    if (!item.attributes.empty()) text += "@" + item.attributes;
    if (item.shortest) text += "!";
    return text;
  }

  static std::string describe(const optimisation::Result& result) {
    std::string text;
    for (const optimisation::Item& piece : result) {
      text += (text.empty() ? "" : " ") + describe(piece);
    }
    return text;
  }

  std::map<std::string, const Annotation*> named;
};

// What a scripted rule's matchers report.
struct MatchScript {
  // Reported by match(): the whole-sentence run.
  matcher::MatchList whole;
  // Reported by match_location() when it starts at the annotation.
  std::map<const Annotation*, matcher::MatchList> at;
  // The rule network's input symbols, indexed by output label.
  std::vector<std::string> symbols;
};

// Logs "<rule> match from <start>" and "<rule> try <start>" (anchored) or "<rule> scan
// <start>" (not anchored). A scan that never ends fails the test: past `max_log` lines in the
// log, a call throws std::runtime_error.
class ScriptedMatcher : public matcher::MatcherInterface {
 public:
  ScriptedMatcher(std::string rule, const MatchScript& script, Log& log)
      : rule_(std::move(rule)), script_(&script), log_(&log) {}

  static constexpr std::size_t max_log = 10000;

  void match_location(matcher::Position begin, matcher::Position /*end*/, bool anchored) override {
    if (log_->size() > max_log) throw std::runtime_error("the scan does not end");
    const Annotation* start = begin.base().get();
    log_->push_back(rule_ + (anchored ? " try " : " scan ") + short_name(start));
    const auto found = script_->at.find(start);
    if (found == script_->at.end()) return;
    matches_.insert(matches_.end(), found->second.begin(), found->second.end());
  }
  void match(matcher::Position begin, matcher::Position /*end*/) override {
    if (log_->size() > max_log) throw std::runtime_error("the scan does not end");
    log_->push_back(rule_ + " match from " + short_name(begin.base().get()));
    matches_.insert(matches_.end(), script_->whole.begin(), script_->whole.end());
  }
  const std::string& input_symbol(int label) const override {
    return script_->symbols.at(static_cast<std::size_t>(label));
  }
  matcher::MatchList& matches() override { return matches_; }
  void clear() override { matches_.clear(); }
  // Takes any scripted rule that allows it (defined after ScriptedRule).
  bool rebind(RuleInterface& rule) override;

 private:
  std::string rule_;
  const MatchScript* script_;
  Log* log_;
  matcher::MatchList matches_;
};

class ScriptedRule : public RuleInterface {
 public:
  ScriptedRule(std::string id, Log& log) : id_(std::move(id)), log_(log) {}

  const std::string& id() const override { return id_; }
  const std::string& attribute(const std::string& key) const override {
    static const std::string none;
    const auto found = attributes.find(key);
    return found != attributes.end() ? found->second : none;
  }
  bool is_candidate(const Sentence* /*sentence*/) const override { return true; }
  std::shared_ptr<matcher::MatcherInterface> get_matcher() override {
    ++matchers_made;
    return std::make_shared<ScriptedMatcher>(id_, script, log_);
  }
  std::shared_ptr<afst::AFst> bitset_fsm() const override { return nullptr; }

  MatchScript script;
  std::map<std::string, std::string> attributes;
  int matchers_made = 0;
  Log& log() const { return log_; }
  // Whether a matcher made for another scripted rule may be pointed at this one.
  bool rebindable = true;

 private:
  std::string id_;
  Log& log_;
};

inline bool ScriptedMatcher::rebind(RuleInterface& rule) {
  auto* scripted = dynamic_cast<ScriptedRule*>(&rule);
  if (scripted == nullptr || !scripted->rebindable) return false;
  rule_ = scripted->id();
  script_ = &scripted->script;
  log_ = &scripted->log();
  matches_.clear();
  return true;
}

// Logs "add <uri>[<begin>,<end>)<attribute text> in <parent uri or -> by <rule>" per request
// and answers with a concept of its own, linked nowhere, spanning from the begin annotation to
// the end of the last token before the end one; null for the uris in `refused`. With
// `queue_on`, every concept it makes queues a delayed call there that logs "run <uri>".
class RecordingSink : public IAddConcept {
 public:
  explicit RecordingSink(Log& log) : log_(log) {}

  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override {
    return (*this)(static_cast<const Annotation*>(begin.get()),
                   static_cast<const Annotation*>(end.get()), uri, attribute_text, capture,
                   rule_id);
  }
  Concept* operator()(const Annotation* begin, const Annotation* end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override {
    log_.push_back("add " + uri + "[" + short_name(begin) + "," + short_name(end) + ")" +
                   attribute_text + " in " + (capture != nullptr ? capture->uri.str() : "-") +
                   " by " + rule_id);
    if (refused.count(uri) != 0 || begin == nullptr) return nullptr;
    const Annotation* last = nullptr;
    for (const Annotation* at = begin; at != nullptr && at != end; at = at->next) {
      if (at->type == Token::type_id) last = at;
    }
    auto& made_concept = made.emplace_back(
        std::make_unique<Concept>(begin->begin, last ? last->end : begin->begin, uri));
    Concept* added = made_concept.get();
    if (queue_on != nullptr) {
      Log& log = log_;
      queue_on->delayed_functions.emplace_back(
          [&log, uri](const runtime::Context&) {
            log.push_back("run " + uri);
            return std::string();
          },
          runtime::Context(queue_on, nullptr, added, capture));
    }
    return added;
  }

  std::set<std::string> refused;
  Blackboard* queue_on = nullptr;
  std::vector<std::unique_ptr<Concept>> made;

 private:
  Log& log_;
};

}  // namespace tir::testing
