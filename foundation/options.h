// The option store: a JSON object of text values that components query by key. Components
// hold options as std::shared_ptr<tir::IOptions> and read them only through the interface.
// Reading is thread-safe; an `add` must not overlap any other use of the same JSON value.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <ostream>
#include <string>

namespace tir {

// Anything that answers option queries. Views over several stores implement it too; they
// cannot be written, which is why `add` does nothing unless a store overrides it.
class IOptions {
 public:
  // The member's text, or the empty text when the key is absent.
  virtual std::string get(const char* key) const = 0;
  // The member's text, or `default_value` when the key is absent. A member that is present
  // but empty gives the empty text. A member that is not a JSON string throws the JSON
  // library's type error 302.
  virtual std::string get(const char* key, std::string default_value) const = 0;
  // True for exactly "true", "on", "yes", "1" and "True"; an absent or empty value gives the
  // default.
  virtual bool get_bool(const char* key, bool default_value) const = 0;
  virtual std::string str() const = 0;
  // True when the member exists, whatever its value (JSON null included).
  virtual bool has(const char* key) const = 0;
  virtual void add(const std::string& key, const std::string& value);
  virtual ~IOptions();
};

// The JSON-backed store. Copies share one JSON value and see each other's `add`; `clone` is
// the only deep copy. Members are kept in ascending byte order of their keys.
class Options : public IOptions {
 public:
  // An empty store (JSON null).
  Options();
  // Lenient parse: reads the first JSON value of the text and ignores whatever follows it.
  // A null or empty text throws the JSON library's parse error 101.
  explicit Options(const char* json);

  std::string get(const char* key) const override;
  std::string get(const char* key, std::string default_value) const override;
  bool get_bool(const char* key, bool default_value) const override;
  // Compact JSON; invalid UTF-8 in a value throws the JSON library's type error 316.
  std::string str() const override;
  bool has(const char* key) const override;
  void add(const std::string& key, const std::string& value) override;

  std::string operator[](const std::string& key) const;
  std::string operator[](const char* key) const;
  std::string at(const char* key) const;

  // The member's JSON value of any type, or null when absent. Valid until the store changes.
  const nlohmann::json* get_json(const char* key) const;

  // A deep copy, owned by the caller.
  Options* clone() const;

  // Stores `value` as a JSON string, never parsed. A null store becomes an object; a store
  // of another type throws the JSON library's type error 311. A null value throws
  // std::logic_error and changes nothing.
  void add(const char* key, const char* value);
  void add(const char* key, const std::string& value);

 private:
  friend std::shared_ptr<IOptions> convert_string_to_api_options(const char* json);
  friend void foreach_option(const Options& options,
                             const std::function<void(std::string key, std::string value)>& fn);
  friend std::ostream& operator<<(std::ostream& out, const Options& options);

  std::shared_ptr<nlohmann::json> store;
};

// Strict parse, the way components build options from a host's text: a null pointer or an
// empty text gives an empty store; only white space may follow the value. Syntax errors
// throw the JSON library's parse_error.
std::shared_ptr<IOptions> convert_string_to_api_options(const char* json);
std::shared_ptr<IOptions> convert_string_to_api_options(const std::string& json);

// Calls `fn` for each member whose value is a JSON string, in key order.
void foreach_option(const Options& options,
                    const std::function<void(std::string key, std::string value)>& fn);

// JSON text; a stream width above zero pretty-prints with that indentation and resets it.
std::ostream& operator<<(std::ostream& out, const Options& options);
// As above when the pointer holds a tir::Options; any other view is written through its
// `str()` (the width is reset, not applied), and a null pointer as null.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<IOptions>& options);

}  // namespace tir
