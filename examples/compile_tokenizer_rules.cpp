// Compiles a language's tokenizer rules into the cache file that the engine reads beside them
// (ICU's binary break rules), so that a package build can compile them while the engine itself
// is still compiling: ICU takes minutes over rules with many alternatives, and this program needs
// ICU alone. make_trimel takes the result with --tokenizer-cache.
//
//   compile_tokenizer_rules <rules file> <cache file>

#include <unistd.h>

#include <unicode/parseerr.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Rule files are a few kilobytes; a larger one is not a rule file.
constexpr std::streamoff kMaxRulesSize = 16 << 20;

bool read_rules(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxRulesSize) return false;
  in.seekg(0, std::ios::beg);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return !in.bad();
}

// Through a file beside the cache renamed over it: a reader never sees half a cache.
bool write_cache(const std::string& cache, const std::uint8_t* bytes, std::uint32_t size) {
  const std::string temporary = cache + ".tmp." + std::to_string(static_cast<long>(::getpid()));
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out || std::rename(temporary.c_str(), cache.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: compile_tokenizer_rules <rules file> <cache file>\n";
    return 2;
  }
  std::string text;
  if (!read_rules(argv[1], text)) {
    std::cerr << "compile_tokenizer_rules: cannot read the rules " << argv[1] << '\n';
    return 1;
  }
  // The engine compiles nothing for an empty rule file and keeps no cache for it.
  if (text.empty()) {
    std::cerr << "compile_tokenizer_rules: no rules in " << argv[1] << '\n';
    return 1;
  }
  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedBreakIterator iterator(icu::UnicodeString::fromUTF8(text), parse_error, status);
  if (U_FAILURE(status)) {
    std::cerr << argv[1] << ":" << parse_error.line << ":" << parse_error.offset
              << ": the tokenizer rules do not compile (" << u_errorName(status) << ")\n";
    return 1;
  }
  std::uint32_t size = 0;
  const std::uint8_t* bytes = iterator.getBinaryRules(size);
  if (bytes == nullptr || !write_cache(argv[2], bytes, size)) {
    std::cerr << "compile_tokenizer_rules: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
