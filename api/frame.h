// What every tir_api_* export shares: the guarded block that turns an exception into the
// caller's error record and a failure value, the checks of text arguments, and the handing out
// of new handles. Nothing thrown inside a guarded body reaches the C caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "api/object.h"
#include "api/tir_types.h"
#include "foundation/exception.h"
#include "foundation/json_throw_exception.h"

namespace tir::api {

// The handlers below try the classes of exception most derived first: a JSON error is a
// tir::Exception, which is a std::runtime_error.

// Writes the type, then the message cut to its first 1023 bytes, a terminator and zero bytes
// to the end of the field. A null record is left alone.
void set_exception(tir_exception* error, std::int32_t type, const char* message) noexcept;

// Runs `body` and returns its value; when it throws, fills the record and returns `failure`.
template <typename Result, typename Body>
Result guarded(tir_exception* error, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const JSONThrowException& e) {
    set_exception(error, TIR_ERROR_JSON, e.what());
  } catch (const Exception& e) {
    set_exception(error, TIR_ERROR_TIR, e.what());
  } catch (const std::runtime_error& e) {
    set_exception(error, TIR_ERROR_RUNTIME, e.what());
  } catch (const std::logic_error& e) {
    set_exception(error, TIR_ERROR_LOGIC, e.what());
  } catch (const std::exception& e) {
    set_exception(error, TIR_ERROR_STANDARD, e.what());
  } catch (...) {
    // Only foreign code throws anything else; it must not unwind into a C caller.
    set_exception(error, TIR_ERROR_STANDARD, "unknown exception");
  }
  return failure;
}

// The same for an export without a result.
template <typename Body>
void guarded(tir_exception* error, Body&& body) noexcept {
  guarded(error, 0, [&body] {
    body();
    return 0;
  });
}

// A text argument copied by length. A null text with a length other than 0 throws
// std::logic_error "basic_string::_S_construct null not valid" (type 4); null with length 0 is
// the empty text.
std::string text_argument(const char* text, std::size_t length);
// A zero-terminated text argument; null throws the same std::logic_error.
std::string text_argument(const char* text);
// The same check for a text that is read in place rather than copied.
void check_text_argument(const char* text, std::size_t length);

// The object behind a handle of the expected kind. A null handle, or a handle of another kind
// (an analyzer where a domain belongs), throws tir::Exception with `message`, so that a host's
// mix-up arrives as an error record instead of a crash. Only handles the library made can be
// told apart: a pointer to anything else is beyond checking.
template <typename Handle>
Handle& checked_handle(tir_object* handle, const char* message) {
  auto* object = dynamic_cast<Handle*>(static_cast<Object*>(handle));
  if (object == nullptr) {
    std::ostringstream text;
    text << message;
    throw Exception(text);
  }
  return *object;
}

// The messages of the checked handles, one per kind of argument.
inline constexpr char kNoEngine[] = "Engine has not been initialized.";
inline constexpr char kNoAnalyzer[] = "Analyzer has not been initialized.";
inline constexpr char kNoDocument[] = "Result Object has not been initialized.";
inline constexpr char kNoDomain[] = "Domain has not been initialized.";
inline constexpr char kNoFilter[] = "Filter has not been initialized.";

// Hands a new handle object to the caller. Until then a failing export's unique_ptr frees it.
template <typename Handle>
tir_object* hand_out(std::unique_ptr<Handle> object) {
  return to_handle(object.release());
}

}  // namespace tir::api
