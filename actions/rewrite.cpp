#include "actions/rewrite.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "document/annotation.h"
#include "document/call_context.h"
#include "document/morph_data.h"
#include "foundation/exception.h"
#include "foundation/logging.h"

namespace tir {

namespace {

using json = nlohmann::json;

// Rule writers read these next to the value at fault, so the value follows the text directly,
// compact and without a line break.
void warn(const char* text, const json& value) {
  wlog::write(wlog::general_channel, wlog::warning,
              [&](std::ostream& out) { out << text << value; });
}

// The member `key` of `object` when it is a text; null otherwise (also for a non-object).
const std::string* text_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// The JSON library writes values recursively, so a value nested without bound could exhaust the
// stack when a warning prints it; refusing it while parsing keeps that from ever happening.
json parse_tokens(const std::string& text) {
  return json::parse(text, [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= max_rewrite_depth) {
      throw Exception("vex::rewrite: _tokens nests arrays and objects deeper than " +
                      std::to_string(max_rewrite_depth) + " levels");
    }
    return true;
  });
}

Token* next_token(Annotation* annotation) {
  return static_cast<Token*>(find_next_token(RawPtrIterator(annotation), 1));
}

}  // namespace

void add_morphdata(Readings& readings, const json& morphology) {
  if (!morphology.is_object()) warn("Domain:Warning: morphology is not an object:", morphology);
  const std::string* pos = text_member(morphology, "pos");
  const std::string* stem = text_member(morphology, "stem");
  if (pos == nullptr || stem == nullptr) {
    warn("Domain:Warning: morphology does not have a pos and stem or are not string objects",
         morphology);
    return;
  }
  readings.clear();
  MorphData& reading = readings.emplace_back(*pos, *stem, 1.0);
  const auto components = morphology.find("components");
  if (components == morphology.end()) return;
  if (!components->is_array()) {
    warn("Domain:Warning: components is not an array:", *components);
    return;
  }
  for (const json& component : *components) {
    const std::string* part_pos = text_member(component, "pos");
    const std::string* part_stem = text_member(component, "stem");
    if (part_pos != nullptr && part_stem != nullptr) {
      reading.mutable_components().emplace_back(*part_pos, *part_stem, 1.0);
    } else if (component.is_object()) {
      warn("Domain:Warning: component does not have a pos and stem:", component);
    } else {
      warn("Domain:Warning: component is not an array:", component);
    }
  }
}

std::string RewriteHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept;
  if (function == nullptr) return std::string();
  const std::string& text = function->get_attribute("_tokens");
  if (text.empty()) return std::string();
  const json tokens = parse_tokens(text);
  Token* token = next_token(function);
  if (token == nullptr) return std::string();
  if (!tokens.is_array()) {
    warn("Domain:Warning: tokens is not an array:", tokens);
    return std::string();
  }
  for (const json& element : tokens) {
    if (!element.is_object()) {
      warn("Domain:Warning: token is not an object:", tokens);
      return std::string();
    }
    if (const auto literal = element.find("literal"); literal != element.end()) {
      if (!literal->is_string()) {
        warn("Domain:Warning: literal is not a string:", *literal);
        return std::string();
      }
      token->set_text(literal->get<std::string>());
    }
    if (const auto morphology = element.find("morphology"); morphology != element.end()) {
      token->readings.change([&](Readings& readings) { add_morphdata(readings, *morphology); });
    }
    if (const auto properties = element.find("properties"); properties != element.end()) {
      token->properties.clear();
      // A lone text counts as a one-element list, null as an empty one; a value that is not a
      // text throws the JSON library's type error.
      for (const json& property : *properties)
        token->properties.insert(property.get<std::string>());
    }
    // The ids encode what the token was; they no longer hold for what it is now.
    token->ids.clear();
    token = next_token(token);
    if (token == nullptr) break;
  }
  function->flags |= Concept::deleted;
  return std::string();
}

}  // namespace tir
