// The calling boundary between the engine and a plug-in library. A plug-in exports one data
// object named "plugin" of a class derived from vexlan::plugins::API; the engine reaches it only
// through the ten virtual operations below, in this order, and never constructs, copies or
// destroys it. Errors come back in the tir_exception record, never as exceptions. Texts that the
// call operations return stay the plug-in's and are handed back to free_string. Arguments cross
// by reference, so a plug-in must share the engine's std::vector layout.
#pragma once

#include <cstdint>
#include <vector>

#include "api/tir_types.h"

namespace tir {
class Blackboard;
class Concept;
class SentenceInfo;
}  // namespace tir

namespace vexlan::plugins {

// One argument of a call. Type 1 is text: `value` points at a NUL-terminated UTF-8 text owned
// by the engine and valid only during the call.
struct DataObject {
  std::int32_t type;
  const char* value;
};

// The current rule match, handed to set_context before open_document, close_document and
// trigger. Only valid during that call: keep a copy, not its address.
struct PluginContext {
  tir::Blackboard* document;
  tir::SentenceInfo* sentence;
  tir::Concept* capture;   // the top-level capture group of the match
  tir::Concept* function;  // the concept whose uri named the plug-in function
};

class API {
 public:
  virtual bool initialize(const char* options, tir_exception* error) = 0;
  virtual char* open_document(const char* module, const char* function,
                              const std::vector<DataObject>& arguments,
                              tir_exception* error) noexcept = 0;
  virtual char* close_document(const char* module, const char* function,
                               const std::vector<DataObject>& arguments,
                               tir_exception* error) noexcept = 0;
  virtual char* call(const char* module, const char* function,
                     const std::vector<DataObject>& arguments, tir_exception* error) noexcept = 0;
  virtual char* trigger(const char* module, const char* function,
                        const std::vector<DataObject>& arguments,
                        tir_exception* error) noexcept = 0;
  virtual void release_document(tir_exception* error) = 0;
  virtual void free_string(char* text) = 0;
  virtual void finalize(tir_exception* error) = 0;
  virtual void set_context(const PluginContext* context) = 0;
  virtual void set_document_property(const char* key, const char* value, tir_exception* error) = 0;

 protected:
  // The engine never destroys a plug-in object.
  ~API() = default;
};

}  // namespace vexlan::plugins
