// The engine of the object layer: one reference on an engine handle and the options it was made
// with. Analyzers and domains made from it keep their own copy, so it may go first.
#pragma once

#include "api/vexlan_common.h"

namespace vexlan::engine {

// A new engine handle from the options, or the exception of the failed call.
inline tir_object* wrapper_tir_api_get_engine(const common::Options& options) {
  const std::string text = common::options_to_string(options);
  tir_exception record = common::fresh_record();
  tir_object* handle = tir_api_get_engine(text.c_str(), text.size(), &record);
  common::handle_exception(record);
  return handle;
}

class Engine : public common::Object {
 public:
  // Options such as "trimel" (the data folders) and "root_path"; the engine checks them.
  explicit Engine(const common::Options& options = {})
      : common::Object(wrapper_tir_api_get_engine(options)), options_(options) {}

  const common::Options& options() const { return options_; }

 private:
  common::Options options_;
};

}  // namespace vexlan::engine
