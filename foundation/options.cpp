#include "foundation/options.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "foundation/json_depth.h"

namespace tir {

void IOptions::add(const std::string&, const std::string&) {}

IOptions::~IOptions() = default;

Options::Options() : store(std::make_shared<nlohmann::json>()) {}

Options::Options(const char* json) : store(std::make_shared<nlohmann::json>()) {
  if (json == nullptr || *json == '\0') {
    // Hosts see this text in their error record; older releases of the JSON library word the
    // empty case as a generic syntax error, so it is raised here with the current wording.
    const nlohmann::detail::position_t start{1, 1, 0};
    throw nlohmann::json::parse_error::create(
        101, start,
        "attempting to parse an empty input; check that your input string or stream contains the "
        "expected JSON",
        nullptr);
  }
  tir::json::check_depth(json, json + std::strlen(json));
  // Reading through a stream stops after the first complete value, unlike json::parse.
  std::stringstream text;
  text << json;
  text >> *store;
}

std::string Options::get(const char* key) const { return get(key, std::string()); }

std::string Options::get(const char* key, std::string default_value) const {
  if (!store || !store->is_object()) return default_value;
  const auto it = store->find(key);
  if (it == store->end()) return default_value;
  // Throws type error 302 for anything but a JSON string.
  return it->get<std::string>();
}

bool Options::get_bool(const char* key, bool default_value) const {
  const std::string value = get(key, std::string());
  if (value.empty()) return default_value;
  return value == "true" || value == "on" || value == "yes" || value == "1" || value == "True";
}

std::string Options::str() const { return store ? store->dump() : std::string("null"); }

bool Options::has(const char* key) const {
  return store && store->is_object() && store->contains(key);
}

void Options::add(const std::string& key, const std::string& value) { add(key.c_str(), value); }

void Options::add(const char* key, const char* value) {
  if (value == nullptr) throw std::logic_error("Options::add: null value");
  add(key, std::string(value));
}

void Options::add(const char* key, const std::string& value) {
  if (store->is_object()) {
    const auto it = store->find(key);
    if (it != store->end()) {
      *it = value;
      return;
    }
  }
  // emplace turns a null store into an object and throws type error 311 for other types.
  store->emplace(key, value);
}

std::string Options::operator[](const std::string& key) const {
  return static_cast<const IOptions&>(*this).get(key.c_str(), std::string());
}

std::string Options::operator[](const char* key) const {
  return static_cast<const IOptions&>(*this).get(key, std::string());
}

std::string Options::at(const char* key) const {
  return static_cast<const IOptions&>(*this).get(key, std::string());
}

const nlohmann::json* Options::get_json(const char* key) const {
  if (!store || !store->is_object()) return nullptr;
  const auto it = store->find(key);
  return it == store->end() ? nullptr : &*it;
}

Options* Options::clone() const {
  auto* copy = new Options();
  if (store) *copy->store = *store;
  return copy;
}

std::shared_ptr<IOptions> convert_string_to_api_options(const char* json) {
  auto options = std::make_shared<Options>();
  if (json == nullptr || *json == '\0') return options;
  tir::json::check_depth(json, json + std::strlen(json));
  // Strict: only white space may follow the value, and comments are errors.
  *options->store = nlohmann::json::parse(json, nullptr, true, false);
  return options;
}

std::shared_ptr<IOptions> convert_string_to_api_options(const std::string& json) {
  return convert_string_to_api_options(json.c_str());
}

void foreach_option(const Options& options,
                    const std::function<void(std::string key, std::string value)>& fn) {
  if (!options.store) return;
  // Walking a primitive or array store with key() throws invalid-iterator error 207 at the
  // first string element; that is the documented behaviour for such stores.
  for (auto it = options.store->cbegin(); it != options.store->cend(); ++it) {
    if (!it->is_string()) continue;
    std::string key = it.key();
    fn(std::move(key), it->get<std::string>());
  }
}

std::ostream& operator<<(std::ostream& out, const Options& options) {
  if (options.store)
    out << *options.store;
  else
    out << "null";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<IOptions>& options) {
  if (!options) return out << "null";
  if (const auto* store = dynamic_cast<const Options*>(options.get())) return out << *store;
  // A view has no indentation of its own; the width is consumed as a store would consume it.
  out.width(0);
  return out << options->str();
}

}  // namespace tir
