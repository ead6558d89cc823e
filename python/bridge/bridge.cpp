// The Python bridge: the plug-in the engine knows as "python". A call "::python::MODULE::FUNCTION"
// imports MODULE and calls FUNCTION(context, *text_arguments); a str answer goes back to the
// engine, None is no answer. The context object reads and edits the document only through the
// engine's vexlan_plugin_* accessors, and only while the call runs: the handles it wraps point
// into a document that may be gone afterwards, so a kept context raises instead of touching it.
//
// The engine calls from any of its threads, with no lock held; every entry takes the
// interpreter's lock (PyGILState_Ensure), so it serves a Python program that released the lock
// around the engine as well as a C program in which this library started the interpreter.
// Nothing raised in Python leaves as a C++ exception: it becomes the call's error record.
//
// Loaded by plugin_shim.cpp once a Python runtime is in the process; see there why.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace py = pybind11;

namespace {

using vexlan::plugins::API;
using vexlan::plugins::DataObject;
using vexlan::plugins::PluginContext;

constexpr std::int64_t kConcept = 2;
constexpr std::int64_t kToken = 3;
// Walks over one document's lists stop here: the accessors cannot tell a broken list.
constexpr int kMaxWalk = 1 << 24;
constexpr int kMaxReadings = 4096;
constexpr int kMaxAttributes = 1 << 16;

// The engine hands the match over right before each rule-time call, on the calling thread.
thread_local PluginContext current{};

// ---------------------------------------------------------------------------------------------
// Document state: the date options the engine hands over with set_document_property, and a dict
// that the Python functions keep per document (vexlan.plugin keeps the document's reference
// date there). Keyed by the document's address: the engine opens a document to the bridge
// ("vexlan.plugin::open_doc") before its first option, which starts the entry afresh, and
// release_document drops the entry of the document the releasing thread last worked on.

struct DocumentEntry {
  std::map<std::string, std::string> properties;
  PyObject* state = nullptr;  // a dict, owned; released only with the interpreter's lock
};

std::mutex documents_mutex;
// Never destroyed: its Python references must not be dropped after the interpreter is gone.
auto& documents = *new std::map<const void*, DocumentEntry>();
auto& document_order = *new std::deque<const void*>();
// A host that never lets its documents go (or destroys them on other threads) still keeps a
// bounded number of entries; the oldest go first.
constexpr std::size_t kMaxDocuments = 4096;

// Takes the entry out under the map's lock; the caller drops its dict with the interpreter's.
PyObject* take_document(const void* document) {
  const std::lock_guard<std::mutex> lock(documents_mutex);
  auto found = documents.find(document);
  if (found == documents.end()) return nullptr;
  PyObject* state = found->second.state;
  documents.erase(found);
  for (auto at = document_order.begin(); at != document_order.end(); ++at) {
    if (*at == document) {
      document_order.erase(at);
      break;
    }
  }
  return state;
}

// An interpreter that is going away takes its objects with it; a thread other than the one
// finalising it must not ask for its lock then.
bool interpreter_usable() { return Py_IsInitialized() != 0 && _Py_IsFinalizing() == 0; }

void drop_state(PyObject* state) {
  if (state == nullptr || !interpreter_usable()) return;
  const PyGILState_STATE gil = PyGILState_Ensure();
  Py_DECREF(state);
  PyGILState_Release(gil);
}

// The entry of `document`, made when missing; the map's lock is held by the caller, who drops
// the dicts of the entries pushed out (`evicted`) once that lock is let go.
DocumentEntry& entry_of(const void* document, std::vector<PyObject*>& evicted) {
  auto found = documents.find(document);
  if (found != documents.end()) return found->second;
  while (documents.size() >= kMaxDocuments && !document_order.empty()) {
    auto oldest = documents.find(document_order.front());
    document_order.pop_front();
    if (oldest != documents.end()) {
      if (oldest->second.state != nullptr) evicted.push_back(oldest->second.state);
      documents.erase(oldest);
    }
  }
  document_order.push_back(document);
  return documents[document];
}

void drop_states(const std::vector<PyObject*>& states) {
  for (PyObject* state : states) drop_state(state);
}

// ---------------------------------------------------------------------------------------------
// Python-side objects.

py::object error_class;

// One call's view of the document; shared by the objects handed to Python during the call.
struct CallState {
  PluginContext record{};
  bool valid = true;
};
using State = std::shared_ptr<CallState>;

void check(const State& state) {
  if (!state || !state->valid) {
    PyErr_SetString(error_class.ptr(),
                    "the plug-in context is used after the call that received it ended");
    throw py::error_already_set();
  }
}

py::str text_of(const char* text) {
  if (text == nullptr) return py::str("");
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

std::string utf8_of(const py::handle& value) { return py::cast<std::string>(py::str(value)); }

// The texts of the tokens from `first` up to, not including, `last`, with one blank where the
// text has a gap between two tokens: the accessors give no access to the characters between
// tokens.
std::string tokens_text(const void* first, const void* last) {
  std::string text;
  bool any = false;
  std::uint32_t previous_end = 0;
  int steps = 0;
  for (const void* at = first; at != nullptr && at != last && steps < kMaxWalk;
       at = vexlan_plugin_get_next(at), ++steps) {
    if (vexlan_plugin_get_type(at) != kToken) continue;
    if (any && vexlan_plugin_get_begin_offset(at) > previous_end) text += ' ';
    text += vexlan_plugin_token_literal(at);
    previous_end = vexlan_plugin_get_end_offset(at);
    any = true;
  }
  return text;
}

struct TokenView {
  State state;
  const void* token;
  int index;  // within the sentence, -1 when not known

  std::string text() const {
    check(state);
    return vexlan_plugin_token_literal(token);
  }
  std::uint32_t byte_start() const {
    check(state);
    return vexlan_plugin_get_begin_offset(token);
  }
  std::uint32_t byte_end() const {
    check(state);
    return vexlan_plugin_get_end_offset(token);
  }
  py::list readings() const {
    check(state);
    py::list result;
    for (int i = 0; i < kMaxReadings && find_morph_data(token, i) != nullptr; ++i) {
      result.append(py::make_tuple(text_of(vexlan_plugin_token_stem(token, i)),
                                   text_of(vexlan_plugin_token_pos(token, i))));
    }
    return result;
  }
  py::str stem() const {
    check(state);
    return text_of(vexlan_plugin_token_stem(token, 0));
  }
  py::str pos() const {
    check(state);
    return text_of(vexlan_plugin_token_pos(token, 0));
  }
  py::str head() const {
    check(state);
    return text_of(vexlan_plugin_token_head(token));
  }
  bool has_property(const std::string& name) const {
    check(state);
    return vexlan_plugin_token_has_attribute(token, name.c_str());
  }
};

struct ConceptView {
  State state;
  void* concept_;

  py::str uri() const {
    check(state);
    return text_of(vexlan_plugin_concept_uri(concept_));
  }
  std::uint32_t byte_start() const {
    check(state);
    return vexlan_plugin_get_begin_offset(concept_);
  }
  std::uint32_t byte_end() const {
    check(state);
    return vexlan_plugin_get_end_offset(concept_);
  }
  py::str text() const {
    check(state);
    return text_of(tokens_text(concept_, vexlan_plugin_concept_get_end(concept_)).c_str());
  }
  py::list tokens() const {
    check(state);
    py::list result;
    const void* end = vexlan_plugin_concept_get_end(concept_);
    int steps = 0;
    for (const void* at = concept_; at != nullptr && at != end && steps < kMaxWalk;
         at = vexlan_plugin_get_next(at), ++steps) {
      if (vexlan_plugin_get_type(at) == kToken) result.append(TokenView{state, at, -1});
    }
    return result;
  }
  // The concepts inside this one, in document order, nested ones included.
  py::list concepts() const {
    check(state);
    py::list result;
    const void* end = vexlan_plugin_concept_get_end(concept_);
    int steps = 0;
    for (const void* at = vexlan_plugin_get_next(concept_);
         at != nullptr && at != end && steps < kMaxWalk; at = vexlan_plugin_get_next(at), ++steps) {
      if (vexlan_plugin_get_type(at) == kConcept && vexlan_plugin_concept_is_deleted(at) == 0) {
        result.append(ConceptView{state, const_cast<void*>(at)});
      }
    }
    return result;
  }
  // The named groups: the first concept of each name inside this one.
  py::dict groups() const {
    py::dict result;
    for (const py::handle item : concepts()) {
      const auto& group = item.cast<const ConceptView&>();
      py::str name = group.uri();
      if (!result.contains(name)) result[name] = item;
    }
    return result;
  }
  py::dict attributes() const {
    check(state);
    py::dict result;
    for (int i = 0; i < kMaxAttributes; ++i) {
      const void* key = vexlan_plugin_concept_attribute_key(concept_, i);
      if (key == nullptr) break;
      py::str name = text_of(vexlan_plugin_string_to_string(key));
      if (result.contains(name)) continue;
      result[name] =
          text_of(vexlan_plugin_any_to_string(vexlan_plugin_concept_attribute_value(concept_, i)));
    }
    return result;
  }
  py::object get_attribute(const std::string& key, py::object fallback) const {
    check(state);
    if (!vexlan_plugin_concept_has_attribute(concept_, key.c_str())) return fallback;
    return text_of(vexlan_plugin_concept_get_attribute(concept_, key.c_str()));
  }
  bool has_attribute(const std::string& key) const {
    check(state);
    return vexlan_plugin_concept_has_attribute(concept_, key.c_str());
  }
  bool add_attribute(const std::string& key, const py::handle& value) const {
    check(state);
    const std::string text = utf8_of(value);
    return vexlan_plugin_concept_add_attribute(concept_, key.c_str(), text.c_str());
  }
  void remove() const {
    check(state);
    vexlan_plugin_concept_remove(concept_);
  }
  bool deleted() const {
    check(state);
    return vexlan_plugin_concept_is_deleted(concept_) != 0;
  }
};

py::object concept_or_none(const State& state, void* concept_) {
  if (concept_ == nullptr || vexlan_plugin_get_type(concept_) != kConcept) return py::none();
  return py::cast(ConceptView{state, concept_});
}

struct ContextView {
  State state;
  std::string module;
  std::string function_name;

  py::str language() const {
    check(state);
    if (state->record.document == nullptr) return py::str("");
    return text_of(vexlan_plugin_property(&state->record, "language"));
  }
  py::dict properties() const {
    check(state);
    py::dict result;
    const std::lock_guard<std::mutex> lock(documents_mutex);
    auto found = documents.find(state->record.document);
    if (found == documents.end()) return result;
    for (const auto& [key, value] : found->second.properties) {
      result[text_of(key.c_str())] = text_of(value.c_str());
    }
    return result;
  }
  // The per-document dict; None outside a document.
  py::object document_state() const {
    check(state);
    if (state->record.document == nullptr) return py::none();
    std::vector<PyObject*> evicted;
    py::object result;
    {
      const std::lock_guard<std::mutex> lock(documents_mutex);
      DocumentEntry& entry = entry_of(state->record.document, evicted);
      if (entry.state == nullptr) entry.state = PyDict_New();
      if (entry.state != nullptr) result = py::reinterpret_borrow<py::object>(entry.state);
    }
    drop_states(evicted);
    if (!result) throw py::error_already_set();
    return result;
  }
  py::object document_key() const {
    check(state);
    if (state->record.document == nullptr) return py::none();
    return py::int_(reinterpret_cast<std::uintptr_t>(state->record.document));
  }
  py::object function() const {
    check(state);
    return concept_or_none(state, state->record.function);
  }
  py::object capture() const {
    check(state);
    return concept_or_none(state, state->record.capture);
  }
  py::list tokens() const {
    check(state);
    py::list result;
    if (state->record.sentence == nullptr) return result;
    int steps = 0;
    int index = 0;
    for (const void* at = vexlan_plugin_sentence_begin(state->record.sentence);
         at != nullptr && steps < kMaxWalk; at = vexlan_plugin_get_next(at), ++steps) {
      if (vexlan_plugin_get_type(at) == kToken) result.append(TokenView{state, at, index++});
    }
    return result;
  }
  // The concepts of the sentence, in document order.
  py::list concepts() const {
    check(state);
    py::list result;
    if (state->record.sentence == nullptr) return result;
    int steps = 0;
    for (const void* at = vexlan_plugin_sentence_begin(state->record.sentence);
         at != nullptr && steps < kMaxWalk; at = vexlan_plugin_get_next(at), ++steps) {
      if (vexlan_plugin_get_type(at) == kConcept && vexlan_plugin_concept_is_deleted(at) == 0) {
        result.append(ConceptView{state, const_cast<void*>(at)});
      }
    }
    return result;
  }
  py::str sentence_text() const {
    check(state);
    if (state->record.sentence == nullptr) return py::str("");
    return text_of(
        tokens_text(vexlan_plugin_sentence_begin(state->record.sentence), nullptr).c_str());
  }
  // A concept over the sentence's tokens `start` up to, not including, `end` (negative indexes
  // count from the end, as in Python); None when the document refuses it.
  py::object add_concept(const std::string& uri, long start, long end) const {
    check(state);
    if (state->record.document == nullptr || state->record.sentence == nullptr) {
      throw py::value_error("add_concept needs a rule match: this call has no sentence");
    }
    std::vector<const void*> tokens;
    int steps = 0;
    for (const void* at = vexlan_plugin_sentence_begin(state->record.sentence);
         at != nullptr && steps < kMaxWalk; at = vexlan_plugin_get_next(at), ++steps) {
      if (vexlan_plugin_get_type(at) == kToken) tokens.push_back(at);
    }
    const long count = static_cast<long>(tokens.size());
    if (start < 0) start += count;
    if (end < 0) end += count;
    if (start < 0 || end > count || start >= end) {
      throw py::index_error("add_concept: no tokens " + std::to_string(start) + " to " +
                            std::to_string(end) + " in a sentence of " + std::to_string(count));
    }
    const void* first = tokens[static_cast<std::size_t>(start)];
    const void* last = vexlan_plugin_get_next(tokens[static_cast<std::size_t>(end - 1)]);
    void* added =
        vexlan_plugin_update_concept_in_collection(&state->record, first, last, uri.c_str());
    return concept_or_none(state, added);
  }
  bool valid() const { return state && state->valid; }
};

// ---------------------------------------------------------------------------------------------
// The module.

PyModuleDef module_definition{};
PyObject* module_object = nullptr;

// The base of the bridge's error: the package's own error when the package is there.
py::object error_base() {
  try {
    py::module_ package = py::module_::import("vexlan");
    if (py::hasattr(package, "Error")) return package.attr("Error");
  } catch (py::error_already_set&) {
  }
  return py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
}

PyObject* make_module() {
  py::module_ module = py::module_::create_extension_module(
      "_vexlan_plugin",
      "The bridge between the engine's rule calls and Python functions: the context classes.",
      &module_definition);
  error_class = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "_vexlan_plugin.Error", "Raised when a plug-in context is used outside its call.",
      error_base().ptr(), nullptr));
  if (!error_class) throw py::error_already_set();
  module.attr("Error") = error_class;

  py::class_<TokenView>(module, "Token", "A token of the document, valid during the call.")
      .def_property_readonly("text", &TokenView::text, "The token's text as written.")
      .def_property_readonly("byte_start", &TokenView::byte_start)
      .def_property_readonly("byte_end", &TokenView::byte_end)
      .def_property_readonly("index",
                             [](const TokenView& t) -> py::object {
                               if (t.index < 0) return py::none();
                               return py::int_(t.index);
                             })
      .def_property_readonly("readings", &TokenView::readings, "[(stem, part of speech), ...]")
      .def_property_readonly("stem", &TokenView::stem, "The stem of the first reading.")
      .def_property_readonly("pos", &TokenView::pos, "The part of speech of the first reading.")
      .def_property_readonly("head", &TokenView::head)
      .def("has_property", &TokenView::has_property, py::arg("name"))
      .def("__repr__", [](const TokenView& t) {
        if (!t.state || !t.state->valid) return std::string("<Token (call ended)>");
        return "<Token " + t.text() + ">";
      });

  py::class_<ConceptView>(module, "Concept", "A concept of the document, valid during the call.")
      .def_property_readonly("uri", &ConceptView::uri)
      .def_property_readonly("name", &ConceptView::uri)
      .def_property_readonly("byte_start", &ConceptView::byte_start)
      .def_property_readonly("byte_end", &ConceptView::byte_end)
      .def_property_readonly("text", &ConceptView::text,
                             "The concept's tokens, one blank where the text has a gap.")
      .def_property_readonly("tokens", &ConceptView::tokens)
      .def_property_readonly("concepts", &ConceptView::concepts)
      .def_property_readonly("groups", &ConceptView::groups,
                             "The first concept of each name inside this one.")
      .def_property_readonly("attributes", &ConceptView::attributes,
                             "{key: first value} of its own and shared attributes.")
      .def("get_attribute", &ConceptView::get_attribute, py::arg("key"),
           py::arg("default") = py::none())
      .def("has_attribute", &ConceptView::has_attribute, py::arg("key"))
      .def("add_attribute", &ConceptView::add_attribute, py::arg("key"), py::arg("value"),
           "Adds key=str(value); False when the concept holds the pair already.")
      .def("remove", &ConceptView::remove)
      .def_property_readonly("deleted", &ConceptView::deleted)
      .def("__repr__", [](const ConceptView& c) {
        if (!c.state || !c.state->valid) return std::string("<Concept (call ended)>");
        return "<Concept " + utf8_of(c.uri()) + " " + utf8_of(c.text()) + ">";
      });

  py::class_<ContextView>(module, "Context",
                          "What a Python plug-in function is given: the document, the rule "
                          "match and the function concept, valid during the call only.")
      .def_property_readonly("language", &ContextView::language)
      .def_property_readonly("document_properties", &ContextView::properties,
                             "The document options handed to plug-ins (document_date, ...).")
      .def_property_readonly("options", &ContextView::properties)
      .def_property_readonly("state", &ContextView::document_state,
                             "A dict kept per document across calls; None outside one.")
      .def_property_readonly("document_key", &ContextView::document_key)
      .def_property_readonly("function", &ContextView::function,
                             "The concept whose name called the function, or None.")
      .def_property_readonly("capture", &ContextView::capture,
                             "The rule match's capture group, or None.")
      .def_property_readonly("tokens", &ContextView::tokens, "The sentence's tokens.")
      .def_property_readonly("concepts", &ContextView::concepts,
                             "The sentence's concepts, in document order.")
      .def_property_readonly("sentence_text", &ContextView::sentence_text)
      .def_readonly("module", &ContextView::module)
      .def_readonly("function_name", &ContextView::function_name)
      .def_property_readonly("valid", &ContextView::valid)
      .def("add_concept", &ContextView::add_concept, py::arg("uri"), py::arg("start"),
           py::arg("end"))
      .def("__repr__", [](const ContextView& c) {
        return "<Context " + c.module + "::" + c.function_name +
               (c.valid() ? std::string(">") : std::string(" (call ended)>"));
      });
  return module.release().ptr();
}

// The module object, made once: the classes can be registered only once per interpreter, and
// the engine and an `import` may both ask for it. Called with the interpreter's lock held.
PyObject* module_instance() {
  if (module_object == nullptr) {
    try {
      module_object = make_module();
    } catch (py::error_already_set& e) {
      e.restore();
      return nullptr;
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_ImportError, e.what());
      return nullptr;
    }
  }
  Py_INCREF(module_object);
  return module_object;
}

// Puts the module into sys.modules unless an import did, so that the classes exist before the
// first call.
void register_module() {
  PyObject* module = module_instance();
  if (module == nullptr) throw py::error_already_set();
  py::object owned = py::reinterpret_steal<py::object>(module);
  py::dict modules = py::module_::import("sys").attr("modules");
  if (!modules.contains("_vexlan_plugin")) modules["_vexlan_plugin"] = owned;
}

// ---------------------------------------------------------------------------------------------
// Calls.

void report(tir_exception* error, const std::string& message) {
  if (error == nullptr) return;
  error->type = 1;
  std::size_t length = std::min(message.size(), sizeof(error->message) - 1);
  // Cut on a character boundary: the message is UTF-8.
  while (length > 0 && length < message.size() &&
         (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(error->message, message.data(), length);
  error->message[length] = '\0';
}

// "python MODULE::FUNCTION: Type: message (file:line)" for the innermost frame of the traceback.
std::string describe(const std::string& module, const std::string& function,
                     py::error_already_set& failure) {
  std::string text = "python " + module + "::" + function + ": ";
  try {
    py::object type = failure.type();
    text += py::cast<std::string>(type.attr("__name__"));
    const std::string message = utf8_of(failure.value());
    if (!message.empty()) text += ": " + message;
    if (failure.trace()) {
      py::list frames = py::module_::import("traceback").attr("extract_tb")(failure.trace());
      if (!frames.empty()) {
        py::object last = frames[frames.size() - 1];
        text += " (" + utf8_of(last.attr("filename")) + ":" + utf8_of(last.attr("lineno")) + ")";
      }
    }
  } catch (...) {
    text += "an exception that cannot be shown";
  }
  return text;
}

char* copy_answer(const std::string& text) {
  char* answer = static_cast<char*>(std::malloc(text.size() + 1));
  if (answer != nullptr) std::memcpy(answer, text.c_str(), text.size() + 1);
  return answer;
}

char* call_python(const char* module, const char* function,
                  const std::vector<DataObject>& arguments, const PluginContext& record,
                  tir_exception* error) noexcept {
  if (module == nullptr || function == nullptr) {
    report(error, "python: a call needs a module and a function");
    return nullptr;
  }
  if (!interpreter_usable()) {
    report(error, std::string("python ") + module + "::" + function +
                      ": the Python interpreter is not running");
    return nullptr;
  }
  char* answer = nullptr;
  const PyGILState_STATE gil = PyGILState_Ensure();
  {
    auto state = std::make_shared<CallState>();
    state->record = record;
    try {
      // The classes were made when the bridge started; a module imported before is found in
      // sys.modules without the import machinery and its lock.
      py::object imported =
          py::reinterpret_steal<py::object>(PyImport_GetModule(py::str(module).ptr()));
      if (!imported) {
        if (PyErr_Occurred()) throw py::error_already_set();
        imported = py::module_::import(module);
      }
      py::object target =
          py::reinterpret_steal<py::object>(PyObject_GetAttrString(imported.ptr(), function));
      if (!target && !PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
      if (!target) {
        PyErr_Clear();
        report(error, std::string("python ") + module + "::" + function + ": the module " + module +
                          " has no function " + function);
      } else {
        py::tuple call_arguments(arguments.size() + 1);
        call_arguments[0] = py::cast(ContextView{state, module, function});
        for (std::size_t i = 0; i < arguments.size(); ++i) {
          const DataObject& argument = arguments[i];
          call_arguments[i + 1] = argument.type == 1 && argument.value != nullptr
                                      ? py::object(text_of(argument.value))
                                      : py::object(py::none());
        }
        py::object result = target(*call_arguments);
        if (!result.is_none() && !py::isinstance<py::str>(result)) {
          report(error, std::string("python ") + module + "::" + function +
                            ": the function answered " +
                            py::cast<std::string>(py::type::of(result).attr("__name__")) +
                            ", not str or None");
        } else if (!result.is_none()) {
          Py_ssize_t length = 0;
          const char* text = PyUnicode_AsUTF8AndSize(result.ptr(), &length);
          if (text == nullptr) throw py::error_already_set();
          answer = copy_answer(std::string(text, static_cast<std::size_t>(length)));
          if (answer == nullptr) {
            report(error, std::string("python ") + module + "::" + function +
                              ": no memory for the answer");
          }
        }
      }
    } catch (py::error_already_set& failure) {
      report(error, describe(module, function, failure));
    } catch (const std::exception& failure) {
      report(error, std::string("python ") + module + "::" + function + ": " + failure.what());
    } catch (...) {
      report(error, std::string("python ") + module + "::" + function + ": unknown error");
    }
    state->valid = false;
  }
  PyGILState_Release(gil);
  return answer;
}

// The folder of this library.
std::string own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Makes the package `vexlan` importable in an interpreter this library started: it lies above
// this library's folder (<site>/vexlan/lib, the build tree and a pip install), or in the
// site-packages of the prefix whose lib folder holds this library (`cmake --install`).
constexpr const char* kFindPackage = R"(
import os, sys, sysconfig
root = os.path.dirname(lib)
candidates = [os.path.dirname(root)]
for scheme in sysconfig.get_scheme_names():
    try:
        candidates.append(sysconfig.get_path('purelib', scheme, {'base': root, 'platbase': root}))
    except Exception:
        pass
for folder in candidates:
    if folder and os.path.isfile(os.path.join(folder, 'vexlan', 'plugin.py')):
        if folder not in sys.path:
            sys.path.append(folder)
        break
)";

std::once_flag start_flag;
std::string start_error;

// A C host has no interpreter: start one, without signal handlers (the host owns them), let it
// find the package beside this library, and let go of its lock, which every call takes again.
void start_interpreter() {
  if (Py_IsInitialized()) {
    const PyGILState_STATE gil = PyGILState_Ensure();
    try {
      register_module();
    } catch (py::error_already_set& failure) {
      start_error = "python: the bridge's module cannot be made: " + utf8_of(failure.value());
    }
    PyGILState_Release(gil);
    return;
  }
  Py_InitializeEx(0);
  if (!Py_IsInitialized()) {
    start_error = "python: the interpreter did not start";
    return;
  }
  try {
    const std::string folder = own_folder();
    if (!folder.empty()) {
      py::dict scope;
      scope["lib"] = text_of(folder.c_str());
      py::exec(kFindPackage, scope);
    }
    register_module();
  } catch (py::error_already_set& failure) {
    start_error = "python: the bridge's module cannot be made: " + utf8_of(failure.value());
  }
  PyEval_SaveThread();
}

class PythonBridge final : public API {
 public:
  bool initialize(const char*, tir_exception* error) override {
    try {
      std::call_once(start_flag, start_interpreter);
    } catch (const std::exception& failure) {
      report(error, std::string("python: ") + failure.what());
      return false;
    }
    if (!start_error.empty()) {
      report(error, start_error);
      return false;
    }
    return true;
  }
  // The document hooks run outside any match, and the record the engine hands them then holds
  // whatever this thread saw last: the context they get has no document.
  char* open_document(const char* module, const char* function,
                      const std::vector<DataObject>& arguments,
                      tir_exception* error) noexcept override {
    return call_python(module, function, arguments, PluginContext{}, error);
  }
  char* close_document(const char* module, const char* function,
                       const std::vector<DataObject>& arguments,
                       tir_exception* error) noexcept override {
    return call_python(module, function, arguments, PluginContext{}, error);
  }
  char* call(const char* module, const char* function, const std::vector<DataObject>& arguments,
             tir_exception* error) noexcept override {
    return call_python(module, function, arguments, PluginContext{}, error);
  }
  char* trigger(const char* module, const char* function, const std::vector<DataObject>& arguments,
                tir_exception* error) noexcept override {
    const PluginContext record = current;
    // The engine opens a document to the bridge before it hands over the document's first date
    // option: what an earlier document at the same address left goes.
    if (record.document != nullptr && module != nullptr && function != nullptr &&
        std::strcmp(module, "vexlan.plugin") == 0 && std::strcmp(function, "open_doc") == 0) {
      drop_state(take_document(record.document));
    }
    return call_python(module, function, arguments, record, error);
  }
  void release_document(tir_exception*) override {
    if (current.document == nullptr) return;
    drop_state(take_document(current.document));
    current = PluginContext{};
  }
  void free_string(char* text) override { std::free(text); }
  // The interpreter stays: a C host may make another engine, and CPython cannot be started
  // again in one process once its extension modules were loaded.
  void finalize(tir_exception*) override {}
  void set_context(const PluginContext* context) override {
    current = context != nullptr ? *context : PluginContext{};
  }
  void set_document_property(const char* key, const char* value, tir_exception*) override {
    if (current.document == nullptr || key == nullptr || value == nullptr) return;
    std::vector<PyObject*> evicted;
    try {
      const std::lock_guard<std::mutex> lock(documents_mutex);
      entry_of(current.document, evicted).properties[key] = value;
    } catch (...) {
    }
    drop_states(evicted);
  }
};

PythonBridge bridge;

}  // namespace

extern "C" VEXLAN_PLUGIN_EXPORT API* vexlan_python_bridge() { return &bridge; }

// Called by the loader of _vexlan_plugin with the interpreter's lock held.
extern "C" VEXLAN_PLUGIN_EXPORT PyObject* vexlan_python_bridge_module() {
  return module_instance();
}
