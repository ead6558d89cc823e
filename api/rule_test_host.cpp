#include "api/rule_test_host.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/domain_collection.h"
#include "api/vexlan_results.h"
#include "compiler/frontend/blackboard.h"
#include "foundation/exception.h"
#include "foundation/options.h"

namespace tir::compiler {

namespace {

// A JSON list of texts from the domain information; anything else is the library's fault, told
// as a build error rather than a JSON type error escaping the build.
void add_texts(const nlohmann::json& object, const char* key, std::set<std::string>& out) {
  if (!object.is_object()) return;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return;
  if (!found->is_array()) {
    throw tir::Exception("Domain information: '" + std::string(key) + "' is not a list");
  }
  for (const auto& item : *found) {
    if (item.is_string()) out.insert(item.get<std::string>());
  }
}

}  // namespace

vexlan::analyzer::Analyzer make_analyzer(Blackboard& bb) {
  vexlan::common::Options engine_options = {{"language", "auto"}};
  std::string language;
  if (bb.options) {
    // The analyzer needs the same language data as the compile engine; without the folders
    // the build names it would only find them through the environment.
    for (const char* key : {"trimel", "root_path"}) {
      std::string value = bb.options->get(key);
      if (!value.empty()) engine_options[key] = std::move(value);
    }
    language = bb.options->get("language");
  }
  if (language == "generic") language = "english";
  const vexlan::engine::Engine engine(engine_options);
  // Nothing else differs from an analyzer a host makes for a run: a test must see each word as
  // a run sees it, the first word of a sentence included.
  const vexlan::common::Options analyzer_options = {
      {"language", language}, {"dbg", "rule_info"}, {"annotation_filter", "__compiler__"}};
  return vexlan::analyzer::Analyzer(engine, analyzer_options);
}

std::vector<vexlan::domain::Domain> make_test_domain_collection(Blackboard& bb) {
  bb.domain_files.push_back(bb.domain_file);
  if (!bb.engine) return {};
  // The collection gives up at the first name that does not load; a test pass reports such a
  // domain and goes on with the others.
  std::vector<vexlan::domain::Domain> domains;
  for (const std::string& name : bb.domain_files) {
    try {
      auto loaded = tir::make_domain_collection(*bb.engine, std::vector<std::string>{name},
                                                {{"annotation_filter", ".*"}});
      domains.insert(domains.end(), loaded.begin(), loaded.end());
    } catch (const std::exception& error) {
      std::cerr << error.what() << '\n';
    }
  }
  return domains;
}

void add_available(const Blackboard& bb, const vexlan::domain::Domain& domain,
                   std::set<std::string>& visited, std::set<std::string>& available) {
  tir_exception record = vexlan::common::fresh_record();
  const char* text = tir_api_domain_info(domain.handle(), &record);
  vexlan::common::handle_exception(record);
  const nlohmann::json info = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
  const auto dom = info.is_object() ? info.find("dom") : info.end();
  if (dom == info.end() || !dom->is_object() || !dom->contains("dom_filename") ||
      !(*dom)["dom_filename"].is_string()) {
    throw tir::Exception("Domain information without 'dom'.'dom_filename'");
  }
  if (!visited.insert((*dom)["dom_filename"].get<std::string>()).second) return;
  add_texts(*dom, "concepts", available);
  const auto dom_info = info.find("dom_info");
  if (dom_info == info.end()) return;
  add_texts(*dom_info, "imports", available);
  if (!dom_info->is_object() || !dom_info->contains("dependencies")) return;
  const nlohmann::json& dependencies = (*dom_info)["dependencies"];
  if (!dependencies.is_array()) return;
  for (const auto& item : dependencies) {
    if (!item.is_string() || !bb.engine) continue;
    const std::string name = item.get<std::string>();
    tir_object* handle = vexlan::domain::wrapper_tir_api_load_domain(*bb.engine, name, {});
    const vexlan::domain::Domain dependency(handle, *bb.engine, name, {});
    add_available(bb, dependency, visited, available);
  }
}

std::set<std::string> make_available_concept(const Blackboard& bb,
                                             const std::vector<vexlan::domain::Domain>& domains) {
  std::set<std::string> available = {"Sentence"};
  std::set<std::string> visited;
  for (const auto& domain : domains) add_available(bb, domain, visited, available);
  return available;
}

}  // namespace tir::compiler

namespace tir::api {

namespace {

class ObjectLayerTestHost : public compiler::RuleTestHost {
 public:
  explicit ObjectLayerTestHost(compiler::Blackboard& bb)
      : analyzer_(compiler::make_analyzer(bb)),
        domains_(compiler::make_test_domain_collection(bb)),
        available_(compiler::make_available_concept(bb, domains_)) {}

  const std::set<std::string>& available_concepts() const override { return available_; }

  compiler::CollectConcepts run(const std::string& text) override {
    last_ = analyzer_(text, {});
    for (const auto& domain : domains_) last_ = domain(last_);
    return compiler::collect_concepts(*last_.parse_results(true));
  }

  std::string print_last(bool rich) const override {
    std::ostringstream printed;
    const auto* sentences = last_.parse_results(true);
    if (rich) {
      vexlan::common::AnnotationRichPrinter printer(printed, true);
      for (const auto& sentence : *sentences) printer.visit(&sentence);
    } else {
      vexlan::common::AnnotationPrinter printer(printed, true);
      for (const auto& sentence : *sentences) printer.visit(&sentence);
    }
    return printed.str();
  }

 private:
  vexlan::analyzer::Analyzer analyzer_;
  std::vector<vexlan::domain::Domain> domains_;
  std::set<std::string> available_;
  vexlan::analyzer::Results last_;
};

void check_language(compiler::Blackboard& bb) { compiler::make_analyzer(bb); }

std::unique_ptr<compiler::RuleTestHost> make_host(compiler::Blackboard& bb) {
  return std::make_unique<ObjectLayerTestHost>(bb);
}

}  // namespace

compiler::RuleTestHostFactory rule_test_host() {
  compiler::RuleTestHostFactory factory;
  factory.check_language = &check_language;
  factory.make = &make_host;
  return factory;
}

}  // namespace tir::api
