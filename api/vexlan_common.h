// The base of the object layer that hosts put over the C interface: a handle owner, the
// exceptions a failed call turns into, and the options text the C calls take. Header only; a
// host includes it (through api/vexlan.h) and links the engine's shared library.
//
// Every object that holds a handle holds exactly one reference on it: copies take one more,
// destruction gives it back, so a handle lives as long as its last owner.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/tir_api.h"

namespace vexlan::common {

using Options = std::map<std::string, std::string>;

// The library's own errors (type 1); a host catches these for both the library's errors and
// its JSON errors.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// The library's JSON errors (type 5).
class JsonException : public Exception {
 public:
  explicit JsonException(const std::string& message) : Exception(message) {}
};

// Turns a filled error record back into the exception it stands for; a record of type 0, or
// of a type this layer does not know, throws nothing. The message is read up to its first zero
// byte and never beyond the record, whether or not the library terminated it.
inline void handle_exception(const tir_exception& record) {
  const auto type = static_cast<std::uint32_t>(record.type);
  if (type == 0 || type > 5) return;
  const void* stop = std::memchr(record.message, '\0', sizeof(record.message));
  const std::size_t length =
      stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - record.message)
                      : sizeof(record.message);
  std::string message(record.message, length);
  switch (type) {
    case 1:
      throw Exception(message);
    case 2:
    case 3:
      throw std::runtime_error(message);
    case 4:
      throw std::logic_error(message);
    default:
      throw JsonException(message);
  }
}

// A record the C calls may fill; type 0 means no error.
inline tir_exception fresh_record() {
  tir_exception record;
  record.type = 0;
  record.message[0] = '\0';
  return record;
}

inline void wrapper_tir_api_add_ref(tir_object* handle) {
  if (handle == nullptr) return;
  tir_exception record = fresh_record();
  tir_api_add_ref(handle, &record);
  handle_exception(record);
}

inline void wrapper_tir_api_dec_ref(tir_object* handle) {
  if (handle == nullptr) return;
  tir_exception record = fresh_record();
  tir_api_dec_ref(handle, &record);
  handle_exception(record);
}

// The options as the compact JSON object the C calls read, members in key order. Text that is
// not valid UTF-8 makes the JSON library throw its type error.
inline std::string options_to_string(const Options& options) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : options) object[name] = value;
  return object.dump();
}

// Owner of one reference on a handle; a null handle makes an empty object that owns nothing.
class Object {
 public:
  Object() : Object(nullptr) {}

  // Takes over the reference the C call that made the handle handed out.
  explicit Object(tir_object* handle) : handle_(handle) {
    tir_exception record = fresh_record();
    tir_api_construct(handle_, &record);
    handle_exception(record);
  }

  Object(const Object& other) : handle_(other.handle_) { wrapper_tir_api_add_ref(handle_); }

  Object& operator=(const Object& other) {
    if (other.handle_ != handle_) {
      wrapper_tir_api_add_ref(other.handle_);
      tir_object* old = std::exchange(handle_, other.handle_);
      release(old);
    }
    return *this;
  }

  virtual ~Object() { release(std::exchange(handle_, nullptr)); }

  tir_object* handle() const { return handle_; }

 protected:
  // Gives back the reference early; the object is empty afterwards.
  void release_handle() { release(std::exchange(handle_, nullptr)); }

 private:
  // Never throws: a destructor is on the way. A failed release is reported on standard error;
  // anything that is not a std::exception ends the process.
  static void release(tir_object* handle) noexcept {
    try {
      wrapper_tir_api_dec_ref(handle);
    } catch (const std::exception& error) {
      std::cerr << error.what() << '\n';
    } catch (...) {
      std::terminate();
    }
  }

  tir_object* handle_;
};

}  // namespace vexlan::common
