/*
 * Shared ground for the C exports, where C texts and error records meet C++ strings. Incoming
 * texts are checked and copied. Failures are written into the caller's record, and result text
 * goes into memory the caller owns. The two copy functions both report the full text size,
 * whatever was copied.
 */
#include "api/frame.h"

#include <algorithm>
#include <cstring>

#include "api/copy_out.h"
#include "api/thread_buffers.h"

namespace tir::api {

namespace {

const char* const kNullText = "basic_string::_S_construct null not valid";

}  // namespace

void set_exception(tir_exception* error, std::int32_t type, const char* message) noexcept {
  if (error == nullptr) return;
  error->type = type;
  // Always terminated: C hosts print the field as a string.
  const std::size_t capacity = sizeof(error->message) - 1;
  // strnlen stops at the capacity, so an overlong message is never read past the part that is
  // kept.
  const std::size_t length = message != nullptr ? ::strnlen(message, capacity) : 0;
  if (length != 0) std::memcpy(error->message, message, length);
  // Length is at most one less than the field, so this writes at least the terminator and wipes
  // the rest of an earlier message.
  std::memset(error->message + length, 0, sizeof(error->message) - length);
}

std::string text_argument(const char* text, std::size_t length) {
  if (text == nullptr) {
    if (length != 0) throw std::logic_error(kNullText);
    return std::string();
  }
  return std::string(text, length);
}

void check_text_argument(const char* text, std::size_t length) {
  if (text == nullptr && length != 0) throw std::logic_error(kNullText);
}

std::string text_argument(const char* text) {
  if (text == nullptr) throw std::logic_error(kNullText);
  return std::string(text);
}

// One set of buffers per thread, built on that thread's first call. The reference dies with the
// thread and must not be handed to another.
ThreadBuffers& thread_buffers() {
  thread_local ThreadBuffers buffers;
  return buffers;
}

// The needed size is stored before the room is tested, so a call with a null buffer or too little
// room returns false yet tells the caller what to allocate. The room is read first because the
// same variable carries both values.
bool copy_sized(const std::string& text, char* buffer, std::size_t* length) {
  if (length == nullptr) return false;
  const std::size_t room = *length;
  *length = text.size();
  if (buffer == nullptr || text.size() > room) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

// Cuts silently: a five-byte text with size 3 gives three bytes, no terminator and the result 5. A
// result of at least size therefore means the copy has no zero byte behind it.
std::size_t copy_bounded(const std::string& text, char* buffer, std::size_t size) {
  if (buffer != nullptr && size != 0) {
    const std::size_t copied = std::min(size, text.size());
    std::memcpy(buffer, text.data(), copied);
    std::memset(buffer + copied, 0, size - copied);
  }
  return text.size();
}

}  // namespace tir::api
