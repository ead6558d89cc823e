// Tables of forms to split as a language package gives them: a table that loads must answer
// every probe, words of its own forms among them, within its bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exception.h"
#include "language/token_splits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const tir::TokenSplits table = tir::TokenSplits::parse(text, "fuzz.splits");
    if (table.size() > tir::TokenSplits::kMostEntries) __builtin_trap();
    // Every line's first field is probed as written and in capitals.
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(begin, end - begin);
      std::string word = line.substr(0, line.find('\t'));
      if (const auto* parts = table.find(word)) {
        std::size_t length = 0;
        for (const auto& part : *parts) length += part.length;
        if (length != word.size() || parts->size() < 2) __builtin_trap();
      }
      for (char& c : word) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      table.find(word);
      begin = end + 1;
    }
  } catch (const tir::Exception&) {
  }
  return 0;
}
