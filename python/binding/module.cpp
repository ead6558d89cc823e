// vexlan._vexlan: the engine's C interface for Python, one thin function per call. The Python
// layer (vexlan/__init__.py) builds the user's objects over it.
//
// Every handle here owns one reference. A call takes a reference of its own for its duration, so
// a handle closed on one thread while another thread runs a call on it stays alive until that
// call returns. Calls that can take time release the GIL; a document, which the engine does not
// lock, is used by one call at a time (its own mutex), so Python threads sharing a document
// cannot race inside the engine.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/tir_api.h"

namespace py = pybind11;

namespace {

// Raised as vexlan.Error with the engine's (or the binding's) message.
struct EngineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An error record, cleared for the next call.
struct Record {
  tir_exception error{};
  tir_exception* operator&() {
    error.type = 0;
    error.message[0] = '\0';
    return &error;
  }
  bool failed() const { return error.type != 0; }
  // The engine's message; it always terminates it, this guards against a plug-in that did not.
  std::string message() const {
    return std::string(error.message, strnlen(error.message, sizeof(error.message)));
  }
  void check() const {
    if (failed()) throw EngineError(message());
  }
};

// Offsets in the engine are 32-bit and the last value marks a failure, so a text must stay below.
constexpr std::size_t kMaxTextBytes = 0xFFFFFFFEu;

class Handle {
 public:
  Handle(tir_object* object, std::string kind) : object_(object), kind_(std::move(kind)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  virtual ~Handle() { close(); }

  const std::string& kind() const { return kind_; }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return object_ == nullptr;
  }
  void close() {
    tir_object* object = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(object, object_);
    }
    Record record;
    if (object != nullptr) tir_api_dec_ref(object, &record);
  }

  // A reference of the caller's own for one call; released when it goes.
  class Use {
   public:
    explicit Use(Handle& handle) {
      std::lock_guard<std::mutex> lock(handle.mutex_);
      if (handle.object_ == nullptr) throw EngineError("the " + handle.kind_ + " is closed");
      object_ = handle.object_;
      Record record;
      tir_api_add_ref(object_, &record);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use() {
      Record record;
      tir_api_dec_ref(object_, &record);
    }
    tir_object* get() const { return object_; }

   private:
    tir_object* object_ = nullptr;
  };

 protected:
  // Gives a handle made empty its object (once).
  void adopt(tir_object* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    object_ = object;
  }

 private:
  std::mutex mutex_;
  tir_object* object_;
  std::string kind_;
};

// A document with the text it was analysed from: the engine reads the text in place for as long
// as the document lives, so the handle owns both and releases the document first.
class DocumentHandle : public Handle {
 public:
  explicit DocumentHandle(std::string text) : Handle(nullptr, "document"), text_(std::move(text)) {}
  ~DocumentHandle() override { close(); }
  using Handle::adopt;
  const std::string& text() const { return text_; }
  // Held by every call on the document: the engine does not lock documents.
  std::mutex& in_use() { return in_use_; }

 private:
  std::string text_;
  std::mutex in_use_;
};

// The UTF-8 bytes of a text: a str (which must encode: lone surrogates do not), or bytes that
// must already be valid UTF-8 (the engine's offsets and the Python text must agree).
std::string utf8_of(const py::object& text) {
  if (PyUnicode_Check(text.ptr())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
      PyErr_Clear();
      throw EngineError("the text cannot be encoded as UTF-8 (it holds a lone surrogate)");
    }
    return std::string(data, static_cast<std::size_t>(size));
  }
  if (PyBytes_Check(text.ptr())) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(text.ptr(), &data, &size);
    PyObject* decoded = PyUnicode_DecodeUTF8(data, size, "strict");
    if (decoded == nullptr) {
      PyErr_Clear();
      throw EngineError("the text is not valid UTF-8");
    }
    Py_DECREF(decoded);
    return std::string(data, static_cast<std::size_t>(size));
  }
  throw py::type_error(std::string("a text must be str or bytes, not ") +
                       Py_TYPE(text.ptr())->tp_name);
}

}  // namespace
namespace {

std::string copy_text(const char* text, std::size_t length) {
  return text == nullptr ? std::string() : std::string(text, length);
}

std::shared_ptr<Handle> get_engine(const std::string& options) {
  Record record;
  tir_object* object = nullptr;
  {
    py::gil_scoped_release released;
    object = tir_api_get_engine(options.c_str(), options.size(), &record);
  }
  record.check();
  if (object == nullptr) throw EngineError("the engine could not be made");
  return std::make_shared<Handle>(object, "engine");
}

std::shared_ptr<Handle> get_analyzer(Handle& engine, const std::string& options) {
  Record record;
  tir_object* object = nullptr;
  {
    py::gil_scoped_release released;
    Handle::Use use(engine);
    object = tir_api_get_analyzer(use.get(), options.c_str(), options.size(), &record);
  }
  record.check();
  if (object == nullptr) throw EngineError("the analyzer could not be made");
  return std::make_shared<Handle>(object, "analyzer");
}

std::shared_ptr<Handle> load_domain(Handle& engine, const std::string& domain,
                                    const std::string& options) {
  Record record;
  tir_object* object = nullptr;
  {
    py::gil_scoped_release released;
    Handle::Use use(engine);
    object =
        tir_api_load_domain(use.get(), domain.c_str(), options.c_str(), options.size(), &record);
  }
  record.check();
  if (object == nullptr) throw EngineError("the domain could not be loaded: " + domain);
  return std::make_shared<Handle>(object, "domain");
}

std::shared_ptr<DocumentHandle> analyze(Handle& analyzer, const py::object& text,
                                        const std::string& options) {
  std::string bytes = utf8_of(text);
  if (bytes.size() > kMaxTextBytes) {
    throw EngineError("the text is too long: " + std::to_string(bytes.size()) +
                      " bytes, the engine takes at most " + std::to_string(kMaxTextBytes));
  }
  auto document = std::make_shared<DocumentHandle>(std::move(bytes));
  Record record;
  tir_object* object = nullptr;
  {
    py::gil_scoped_release released;
    Handle::Use use(analyzer);
    const std::string& owned = document->text();
    object = tir_api_analyze_document(use.get(), owned.data(), owned.size(), options.c_str(),
                                      options.size(), &record);
  }
  record.check();
  if (object == nullptr) throw EngineError("the text could not be analysed");
  document->adopt(object);
  return document;
}

void domain_process(Handle& domain, DocumentHandle& document) {
  Record record;
  {
    py::gil_scoped_release released;
    Handle::Use use_domain(domain);
    std::lock_guard<std::mutex> lock(document.in_use());
    Handle::Use use_document(document);
    tir_api_domain_process(use_domain.get(), use_document.get(), &record);
  }
  record.check();
}

// Result texts: copied while the document is held, as the next call of the same getter
// overwrites them.
template <typename Getter>
py::bytes document_text(DocumentHandle& document, Getter getter) {
  Record record;
  std::string text;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(document.in_use());
    Handle::Use use(document);
    std::size_t length = 0;
    const char* data = getter(use.get(), &length, &record);
    if (!record.failed()) text = copy_text(data, length);
  }
  record.check();
  return py::bytes(text);
}

py::bytes result_json(DocumentHandle& document) {
  return document_text(document, tir_api_get_result_json_buffer);
}
py::bytes metadata_json(DocumentHandle& document) {
  return document_text(document, tir_api_get_result_json_metadata_buffer);
}
py::bytes result_language(DocumentHandle& document) {
  return document_text(document, tir_api_get_result_language_buffer);
}
py::bytes result_id(DocumentHandle& document) {
  return document_text(document, tir_api_get_result_id_buffer);
}

// The compiler's result JSON. It lives in a buffer of the calling thread, so it is copied
// before the GIL comes back.
py::bytes compile_domain(const std::string& options) {
  Record record;
  std::string text;
  {
    py::gil_scoped_release released;
    const char* data = tir_api_compile_domain(options.c_str(), options.size(), &record);
    if (!record.failed() && data != nullptr) text = data;
  }
  record.check();
  return py::bytes(text);
}

template <typename Getter>
py::bytes engine_text(Handle& engine, Getter getter) {
  Record record;
  std::string text;
  {
    py::gil_scoped_release released;
    Handle::Use use(engine);
    std::size_t length = 0;
    const char* data = getter(use.get(), &length, &record);
    if (!record.failed()) text = copy_text(data, length);
  }
  record.check();
  return py::bytes(text);
}

py::bytes domain_info(Handle& domain) {
  Record record;
  std::string text;
  {
    py::gil_scoped_release released;
    Handle::Use use(domain);
    const char* data = tir_api_domain_info(use.get(), &record);
    if (!record.failed() && data != nullptr) text = data;
  }
  record.check();
  return py::bytes(text);
}

std::string engine_property(Handle& engine, const std::string& key) {
  Record record;
  std::string value(256, '\0');
  Handle::Use use(engine);
  std::size_t length = tir_api_engine_property(use.get(), key.data(), key.size(), value.data(),
                                               value.size(), &record);
  record.check();
  if (length >= value.size()) {
    value.assign(length + 1, '\0');
    length = tir_api_engine_property(use.get(), key.data(), key.size(), value.data(), value.size(),
                                     &record);
    record.check();
  }
  value.resize(length);
  return value;
}

std::string language_longname(const std::string& code) {
  Record record;
  const char* name = tir_api_language_longname(code.c_str(), &record);
  record.check();
  return name == nullptr ? std::string() : std::string(name);
}

// For each byte offset 0..n of a UTF-8 text, the offset in code points of the character that
// holds it, as native unsigned 32-bit integers; Python's str indexes code points, so these are
// the offsets into the Python text.
py::bytes char_offsets(const py::bytes& utf8) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  PyBytes_AsStringAndSize(utf8.ptr(), &data, &size);
  const auto count = static_cast<std::size_t>(size);
  std::string table((count + 1) * sizeof(uint32_t), '\0');
  {
    py::gil_scoped_release released;
    auto* out = reinterpret_cast<unsigned char*>(table.data());
    uint32_t characters = 0;
    for (std::size_t i = 0; i <= count; ++i) {
      // A continuation byte belongs to the character begun before it.
      if (i > 0 && (i == count || (static_cast<unsigned char>(data[i]) & 0xC0u) != 0x80u)) {
        ++characters;
      }
      std::memcpy(out + i * sizeof(uint32_t), &characters, sizeof(uint32_t));
    }
  }
  return py::bytes(table);
}

// Attributes as the result writes them: each name with its values.
using Attributes = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct OutlineSentence {
  std::uint64_t begin = 0, end = 0, first = 0, last = 0;
  Attributes attributes;
};

struct OutlineConcept {
  std::uint64_t sentence = 0, begin = 0, end = 0, first = 0;
  std::string name;
  Attributes attributes;
};

// Reads a result JSON as it streams by (no document tree: a tree of a large result costs more
// than the analysis), keeping the sentences, the concepts and the count of tokens. Anything not
// in the result's shape makes it invalid.
class OutlineReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<OutlineSentence> sentences;
  std::vector<OutlineConcept> concepts;
  std::uint64_t tokens = 0;
  bool valid = true;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t value) override {
    if (value < 0) return scalar();
    return number(static_cast<std::uint64_t>(value));
  }
  bool number_unsigned(number_unsigned_t value) override { return number(value); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (stack_.empty()) return fail();
    Frame& top = stack_.back();
    if (top.role == Role::item && top.index == 3) {
      item_name_ = std::move(value);
      has_name_ = true;
    } else if (top.role == Role::values && attributes_ != nullptr) {
      attributes_->back().second.push_back(std::move(value));
    } else if (top.role != Role::ignored && (top.role != Role::root || sentences_key_)) {
      return fail();
    }
    ++top.index;
    return true;
  }
  bool binary(binary_t&) override { return fail(); }
  bool key(string_t& value) override {
    if (stack_.empty()) return fail();
    Frame& top = stack_.back();
    if (top.role == Role::root) {
      sentences_key_ = value == "sentences";
    } else if (top.role == Role::attributes && attributes_ != nullptr) {
      attributes_->emplace_back(std::move(value), std::vector<std::string>());
    }
    return true;
  }
  bool start_object(std::size_t) override {
    if (stack_.empty()) return push(Role::root);
    const Frame& top = stack_.back();
    if (top.role == Role::sentence && top.index == 4) {
      attributes_ = &sentence_.attributes;
      return push(Role::attributes);
    }
    if (top.role == Role::item && top.index == 4 && item_kind_ == 2) {
      attributes_ = &item_attributes_;
      has_attributes_ = true;
      return push(Role::attributes);
    }
    if (top.role == Role::sentences || top.role == Role::items ||
        ((top.role == Role::sentence || top.role == Role::item) && top.index < 4)) {
      return fail();
    }
    return push(Role::ignored);
  }
  bool end_object() override { return pop(); }
  bool start_array(std::size_t) override {
    if (stack_.empty()) return fail();
    const Frame& top = stack_.back();
    switch (top.role) {
      case Role::root:
        return push(sentences_key_ ? Role::sentences : Role::ignored);
      case Role::sentences:
        sentence_ = OutlineSentence();
        sentence_.first = tokens;
        has_items_ = false;
        return push(Role::sentence);
      case Role::sentence:
        if (top.index != 3) return top.index < 3 ? fail() : push(Role::ignored);
        has_items_ = true;
        return push(Role::items);
      case Role::items:
        item_kind_ = 0;
        has_name_ = has_attributes_ = false;
        item_attributes_.clear();
        return push(Role::item);
      case Role::item:
        return top.index < 4 ? fail() : push(Role::ignored);
      case Role::attributes:
        return push(Role::values);
      default:
        return push(Role::ignored);
    }
  }
  bool end_array() override { return pop(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

 private:
  enum class Role { root, sentences, sentence, items, item, attributes, values, ignored };
  struct Frame {
    Role role;
    std::size_t index;
  };

  bool fail() {
    valid = false;
    return false;
  }
  bool push(Role role) {
    stack_.push_back({role, 0});
    return true;
  }
  bool pop() {
    if (stack_.empty()) return fail();
    const Frame done = stack_.back();
    stack_.pop_back();
    if (done.role == Role::item && !finish_item(done.index)) return fail();
    if (done.role == Role::sentence) {
      if (done.index < 4 || !has_items_) return fail();
      sentence_.last = tokens;
      sentences.push_back(std::move(sentence_));
    }
    if (done.role == Role::attributes) attributes_ = nullptr;
    if (!stack_.empty()) ++stack_.back().index;
    return true;
  }
  bool finish_item(std::size_t size) {
    if (item_kind_ == 3 && size >= 6) {
      ++tokens;
      return true;
    }
    if (item_kind_ != 2 || size < 5 || !has_name_ || !has_attributes_) return false;
    OutlineConcept made;
    made.sentence = sentences.size();
    made.begin = item_begin_;
    made.end = item_end_;
    made.first = tokens;
    made.name = std::move(item_name_);
    made.attributes = std::move(item_attributes_);
    concepts.push_back(std::move(made));
    item_attributes_.clear();
    return true;
  }
  bool number(std::uint64_t value) {
    if (stack_.empty()) return fail();
    Frame& top = stack_.back();
    if (top.role == Role::sentence) {
      if (top.index == 1) sentence_.begin = value;
      if (top.index == 2) sentence_.end = value;
      if (top.index > 2) return fail();
    } else if (top.role == Role::item) {
      if (top.index == 0) item_kind_ = value;
      if (top.index == 1) item_begin_ = value;
      if (top.index == 2) item_end_ = value;
      if (top.index > 2) return fail();
    } else if (top.role != Role::ignored && (top.role != Role::root || sentences_key_)) {
      return fail();
    }
    ++top.index;
    return true;
  }
  // A value where the result has a number of its own, or none at all.
  bool scalar() {
    if (stack_.empty()) return fail();
    Frame& top = stack_.back();
    if (top.role != Role::ignored && (top.role != Role::root || sentences_key_)) return fail();
    ++top.index;
    return true;
  }

  std::vector<Frame> stack_;
  bool sentences_key_ = false;
  OutlineSentence sentence_;
  bool has_items_ = false;
  std::uint64_t item_kind_ = 0, item_begin_ = 0, item_end_ = 0;
  std::string item_name_;
  bool has_name_ = false, has_attributes_ = false;
  Attributes item_attributes_;
  Attributes* attributes_ = nullptr;
};

py::dict attributes_to_python(const Attributes& attributes) {
  py::dict out;
  for (const auto& [name, values] : attributes) {
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::str(values[i]);
    out[py::str(name)] = std::move(list);
  }
  return out;
}

// The outline of a result JSON: its sentences and concepts with the token indexes they start
// and end at, without the tokens. Most readers want the concepts only; reading them here, the
// GIL free, spares making a Python object for every token and reading.
py::tuple result_outline(const py::bytes& result) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  PyBytes_AsStringAndSize(result.ptr(), &data, &size);
  OutlineReader reader;
  {
    py::gil_scoped_release released;
    const bool parsed = nlohmann::json::sax_parse(data, data + size, &reader);
    reader.valid = reader.valid && parsed;
  }
  if (!reader.valid) throw EngineError("the result JSON is not in the engine's result format");
  py::list sentence_list(reader.sentences.size());
  for (std::size_t i = 0; i < reader.sentences.size(); ++i) {
    const OutlineSentence& sentence = reader.sentences[i];
    sentence_list[i] = py::make_tuple(sentence.begin, sentence.end, sentence.first, sentence.last,
                                      attributes_to_python(sentence.attributes));
  }
  py::list concept_list(reader.concepts.size());
  for (std::size_t i = 0; i < reader.concepts.size(); ++i) {
    const OutlineConcept& concept_ = reader.concepts[i];
    concept_list[i] =
        py::make_tuple(concept_.sentence, concept_.begin, concept_.end, py::str(concept_.name),
                       attributes_to_python(concept_.attributes), concept_.first);
  }
  return py::make_tuple(std::move(sentence_list), std::move(concept_list), reader.tokens);
}

}  // namespace

PYBIND11_MODULE(_vexlan, module) {
  module.doc() = "The vexlan engine's C interface (use the vexlan package, not this module).";

  py::register_exception<EngineError>(module, "Error");

  py::class_<Handle, std::shared_ptr<Handle>>(module, "Handle")
      .def_property_readonly("kind", &Handle::kind)
      .def_property_readonly("closed", &Handle::closed)
      .def("close", &Handle::close, py::call_guard<py::gil_scoped_release>())
      .def("__repr__", [](Handle& handle) {
        return "<vexlan._vexlan.Handle " + handle.kind() + (handle.closed() ? " closed>" : ">");
      });
  py::class_<DocumentHandle, Handle, std::shared_ptr<DocumentHandle>>(module, "DocumentHandle")
      .def_property_readonly("text_bytes",
                             [](DocumentHandle& document) { return py::bytes(document.text()); });

  module.attr("MAX_TEXT_BYTES") = kMaxTextBytes;
  module.def("get_engine", &get_engine, py::arg("options"));
  module.def("get_analyzer", &get_analyzer, py::arg("engine"), py::arg("options"));
  module.def("load_domain", &load_domain, py::arg("engine"), py::arg("domain"), py::arg("options"));
  module.def("analyze", &analyze, py::arg("analyzer"), py::arg("text"), py::arg("options"));
  module.def("domain_process", &domain_process, py::arg("domain"), py::arg("document"));
  module.def("result_json", &result_json, py::arg("document"));
  module.def("metadata_json", &metadata_json, py::arg("document"));
  module.def("result_language", &result_language, py::arg("document"));
  module.def("result_id", &result_id, py::arg("document"));
  module.def("compile_domain", &compile_domain, py::arg("options"));
  module.def(
      "engine_info", [](Handle& engine) { return engine_text(engine, tir_api_engine_info); },
      py::arg("engine"));
  module.def(
      "engine_languages",
      [](Handle& engine) { return engine_text(engine, tir_api_engine_languages); },
      py::arg("engine"));
  module.def("engine_property", &engine_property, py::arg("engine"), py::arg("key"));
  module.def("domain_info", &domain_info, py::arg("domain"));
  module.def("language_longname", &language_longname, py::arg("code"));
  module.def("char_offsets", &char_offsets, py::arg("utf8"));
  module.def("result_outline", &result_outline, py::arg("result"));
}
