// Copying a text into a buffer that the C caller provides.
#pragma once

#include <cstddef>
#include <string>

namespace tir::api {

// Size-tested copy: on entry *length is the number of bytes the buffer takes before its
// terminator. *length always receives the text's length. A text that does not fit, a null
// buffer or a null length writes nothing into the buffer and gives false; otherwise the text
// and a terminator are written and the result is true.
bool copy_sized(const std::string& text, char* buffer, std::size_t* length);

// Bounded copy: at most `size` bytes, zero bytes after a shorter text, no terminator when the
// text has `size` bytes or more. Returns the text's full length, so a result at or above `size`
// tells the caller the copy was cut. A null buffer receives nothing.
std::size_t copy_bounded(const std::string& text, char* buffer, std::size_t size);

}  // namespace tir::api
