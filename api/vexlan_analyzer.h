// Analyzers and analysed documents of the object layer. An analyzer turns a text into a
// `Results` (a document handle); domains run over it in place; `parse_results` reads its result
// JSON back into sentences, tokens and concepts. Steps chain by value:
//
//   Results results = domain(analyzer(text, {}));
//   for (const Annotation& sentence : *results.parse_results()) printer.visit(&sentence);
//
// A `Results` and its parsed annotations belong to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "api/vexlan_common.h"
#include "api/vexlan_engine.h"
#include "api/vexlan_results.h"

namespace vexlan::analyzer {

class Analyzer;

// One reference on a document handle, and on the analyzer and engine it came from, so each
// stays alive while the document does. Copies share the document (and see every change a
// domain makes to it) but not the parsed annotations: a copy starts without them.
class Results : public common::Object {
 public:
  // An empty result: no document, nothing to parse.
  Results() = default;

  // Takes over the reference on `document`; takes one more on the analyzer's and the engine's.
  Results(tir_object* document, const common::Object& analyzer, const common::Object& engine)
      : common::Object(document), analyzer_(analyzer), engine_(engine) {}

  Results(const Results& other)
      : common::Object(other),
        analyzer_(other.analyzer_),
        engine_(other.engine_),
        text_(other.text_) {}

  Results& operator=(const Results& other) {
    if (this != &other) {
      clear_parsed_results();
      language_.clear();
      common::Object::operator=(other);
      analyzer_ = other.analyzer_;
      engine_ = other.engine_;
      text_ = other.text_;
    }
    return *this;
  }

  ~Results() override {
    clear_parsed_results();
    language_.clear();
    engine_.release_handle();
    analyzer_.release_handle();
    release_handle();
    // The text goes last: the document points into it until it is destroyed.
  }

  // The document's result read into objects. With `reuse` and a list already parsed, that list;
  // otherwise the current result JSON is fetched and parsed into a new list, and the annotations
  // of the old one are destroyed. The list stays valid until then, until a domain runs through
  // this object, or until the object goes. std::runtime_error "Invalid vex/json format,..." for
  // a result that cannot be read (and always for an empty result); the sentences read before
  // the failure stay in the new list.
  inline common::RawPtrList<common::Annotation>* parse_results(bool reuse = true) const;

  // The result's language, once parsed.
  const std::string& language() const { return language_; }
  tir_object* document() const { return handle(); }
  tir_object* analyzer_handle() const { return analyzer_.handle(); }
  tir_object* engine_handle() const { return engine_.handle(); }
  bool has_parsed_results() const { return annotations_ != nullptr; }

  // Destroys the parsed annotations, if any: the document is about to change.
  void clear_parsed_results() const {
    if (annotations_ == nullptr) return;
    common::delete_annotations(*annotations_);
    annotations_.reset();
  }

 private:
  friend class Analyzer;

  // An Object whose reference can be given back before the destructor runs.
  class Handle : public common::Object {
   public:
    Handle() = default;
    Handle(const common::Object& other) : common::Object(other) {}
    using common::Object::release_handle;
  };

  Handle analyzer_;
  Handle engine_;
  mutable std::shared_ptr<common::RawPtrList<common::Annotation>> annotations_;
  mutable std::string language_;
  // The analysed text when this layer copied it: the library reads the caller's text for as
  // long as the document lives.
  std::shared_ptr<const std::string> text_;
};

// The result JSON of a document, as text.
inline std::string wrapper_tir_api_get_result_json_buffer(tir_object* document) {
  std::size_t length = 0;
  tir_exception record = common::fresh_record();
  const char* text = tir_api_get_result_json_buffer(document, &length, &record);
  common::handle_exception(record);
  return text != nullptr ? std::string(text, length) : std::string();
}

inline common::RawPtrList<common::Annotation>* Results::parse_results(bool reuse) const {
  if (annotations_ != nullptr && reuse) return annotations_.get();
  clear_parsed_results();
  annotations_ = std::make_shared<common::RawPtrList<common::Annotation>>();
  const std::string text =
      document() != nullptr ? wrapper_tir_api_get_result_json_buffer(document()) : std::string();
  common::JsonToResult reader(*annotations_);
  common::json_to_tir_results_v2(reader, text.c_str());
  language_ = reader.language;
  return annotations_.get();
}

}  // namespace vexlan::analyzer

namespace vexlan::common {

// What analyzers and domains share: a text operation and a document operation. This default
// does nothing and returns an empty result.
class CallableInterface {
 public:
  virtual analyzer::Results operator()(const std::string& text, const Options& options) const {
    (void)text;
    (void)options;
    return analyzer::Results();
  }
  virtual analyzer::Results operator()(analyzer::Results results) const {
    (void)results;
    return analyzer::Results();
  }
  virtual ~CallableInterface() = default;
};

}  // namespace vexlan::common

namespace vexlan::analyzer {

// A new analyzer handle of the language the options name ("language").
inline tir_object* wrapper_tir_api_get_analyzer(const engine::Engine& engine,
                                                const common::Options& options) {
  const std::string text = common::options_to_string(options);
  tir_exception record = common::fresh_record();
  tir_object* handle = tir_api_get_analyzer(engine.handle(), text.c_str(), text.size(), &record);
  common::handle_exception(record);
  return handle;
}

// An analyzer of one language, holding its own reference on the engine.
class Analyzer : public common::Object, public common::CallableInterface {
 public:
  Analyzer(const engine::Engine& engine, const common::Options& options)
      : common::Object(wrapper_tir_api_get_analyzer(engine, options)),
        engine_(engine),
        options_(options) {}

  // Analyses a copy of `text` with per-document options ("id", "input_type", "unicode_offset",
  // "annotation_filter"); the analyzer's own options are not merged in.
  inline Results operator()(const std::string& text, const common::Options& options) const override;
  // Runs the analyzer over the document again; returns a copy of `results`.
  inline Results operator()(Results results) const override;

  const engine::Engine& get_engine() const { return engine_; }
  const common::Options& options() const { return options_; }

 private:
  engine::Engine engine_;
  common::Options options_;
};

// Analyses `length` bytes of `text`, which the library does not copy: the text must outlive
// the result and every copy of it. The failure of the analysis is reported after the result is
// built, so the references it took are given back.
inline Results wrapper_tir_api_analyze_document(const engine::Engine& engine,
                                                const Analyzer& analyzer, const char* text,
                                                std::size_t length,
                                                const common::Options& options) {
  const std::string options_text = common::options_to_string(options);
  tir_exception record = common::fresh_record();
  tir_object* document = tir_api_analyze_document(
      analyzer.handle(), text, length, options_text.c_str(), options_text.size(), &record);
  Results results(document, static_cast<const common::Object&>(analyzer), engine);
  common::handle_exception(record);
  return results;
}

// Runs the analyzer over the document of `results` again.
inline tir_object* wrapper_tir_api_analyze_results(const Analyzer& analyzer, Results& results) {
  tir_exception record = common::fresh_record();
  tir_object* document = tir_api_analyze_result(analyzer.handle(), results.document(), &record);
  common::handle_exception(record);
  return document;
}

inline Results Analyzer::operator()(const std::string& text, const common::Options& options) const {
  auto copy = std::make_shared<const std::string>(text);
  Results results =
      wrapper_tir_api_analyze_document(engine_, *this, copy->data(), copy->size(), options);
  results.text_ = std::move(copy);
  return results;
}

inline Results Analyzer::operator()(Results results) const {
  wrapper_tir_api_analyze_results(*this, results);
  return results;
}

}  // namespace vexlan::analyzer
