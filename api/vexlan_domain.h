// Domains of the object layer: one reference on a domain handle and one on the engine it was
// loaded through. Calling a domain with a `Results` runs it (and its dependencies) over that
// document in place.
#pragma once

#include <string>

#include "api/vexlan_analyzer.h"
#include "api/vexlan_common.h"
#include "api/vexlan_engine.h"

namespace vexlan::domain {

class Domain;

// A new domain handle, carrying one reference the caller takes over. The options text is the
// caller's options as given.
inline tir_object* wrapper_tir_api_load_domain(const engine::Engine& engine,
                                               const std::string& name,
                                               const common::Options& options) {
  const std::string text = common::options_to_string(options);
  tir_exception record = common::fresh_record();
  tir_object* handle =
      tir_api_load_domain(engine.handle(), name.c_str(), text.c_str(), text.size(), &record);
  common::handle_exception(record);
  return handle;
}

// Runs the domain over the document of `results`. The document changes, so the annotations
// parsed from it before are destroyed first.
inline tir_object* wrapper_tir_api_domain_process(const Domain* domain, analyzer::Results* results);

class Domain : public common::Object, public common::CallableInterface {
 public:
  // Loads the domain `name` (a domain file, or a name the engine resolves) with the options
  // (for example "annotation_filter": the concept names it outputs).
  Domain(const engine::Engine& engine, const std::string& name, const common::Options& options)
      : Domain(wrapper_tir_api_load_domain(engine, name, options), engine, name, options) {}

  // Takes over the reference on a handle that `wrapper_tir_api_load_domain` returned.
  Domain(tir_object* handle, const engine::Engine& engine, const std::string& name,
         const common::Options& options)
      : common::Object(handle), options_(options), engine_(engine) {
    options_["name"] = name;
  }

  // A domain has no text operation: called with a text it returns an empty result.
  using common::CallableInterface::operator();
  // Runs the domain over the document; returns a copy of `results`.
  analyzer::Results operator()(analyzer::Results results) const override {
    wrapper_tir_api_domain_process(this, &results);
    return results;
  }

  // The options it was loaded with, with "name" set to its name.
  const common::Options& options() const { return options_; }
  const engine::Engine& get_engine() const { return engine_; }

 private:
  common::Options options_;
  engine::Engine engine_;
};

inline tir_object* wrapper_tir_api_domain_process(const Domain* domain,
                                                  analyzer::Results* results) {
  if (results != nullptr) results->clear_parsed_results();
  tir_exception record = common::fresh_record();
  tir_object* document =
      tir_api_domain_process(domain != nullptr ? domain->handle() : nullptr,
                             results != nullptr ? results->document() : nullptr, &record);
  common::handle_exception(record);
  return document;
}

}  // namespace vexlan::domain
