// Base64 (RFC 4648 alphabet, "=" padding, no line breaks written).
// decode skips white space and accepts "=" only as trailing padding (at most two).
#pragma once

#include <string>
#include <vector>

namespace tir::string::base64 {

std::string encode(const std::string& bytes);
std::string encode(const std::vector<unsigned char>& bytes);

// Throws boost::archive::iterators::dataflow_exception ("attempt to decode a value not in base64
// char set") for a byte outside the alphabet, and tir::Exception for misplaced padding and for
// data whose length (white space left out) is 1 modulo 4.
std::string decode(std::string text);

}  // namespace tir::string::base64
