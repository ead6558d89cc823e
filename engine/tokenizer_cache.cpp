#include "engine/tokenizer_cache.h"

#include <unistd.h>

#include <unicode/parseerr.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <atomic>
#include <fstream>
#include <iomanip>
#include <memory>
#include <system_error>

#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"
#include "language/language_module.h"

namespace tir {

namespace {

constexpr const char* kTag = "[Tokenizer] ";

std::string cache_path(const std::filesystem::path& rules) { return rules.string() + "_cache"; }

void release_rules(LanguageModuleData& data) {
  if (data.owns_tokenizer_rules) delete[] data.tokenizer_rules;
  data.tokenizer_rules = nullptr;
  data.tokenizer_rules_size = 0;
  data.owns_tokenizer_rules = false;
}

// A name no other writer uses: other processes differ by id, threads of this one by count.
std::string temporary_path(const std::string& cache) {
  static std::atomic<unsigned long> counter{0};
  return cache + ".tmp." + std::to_string(static_cast<long>(::getpid())) + "." +
         std::to_string(counter.fetch_add(1));
}

// Writes the bytes to a temporary file beside the cache and renames it over the cache, so
// readers (and a crash) see either the old cache or the whole new one.
void write_cache(const std::string& cache, const std::uint8_t* bytes, std::uint32_t size) {
  const std::string temporary = temporary_path(cache);
  std::ofstream out;
  try {
    out.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    out.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    wlog::write(wlog::general_channel, wlog::info,
                [&](std::ostream& log) { log << kTag << "Write cached : " << cache; });
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    std::error_code error;
    std::filesystem::rename(temporary, cache, error);
    if (error) {
      throw std::ios_base::failure(
          "cannot replace the tokenizer cache " + cache + ": " + error.message(), error);
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace

void create_tokenizer_cache_file(const std::filesystem::path& rules, const std::string& name,
                                 LanguageModuleData& data) {
  const std::string text = file::load(rules.c_str());
  const std::string cache = cache_path(rules);
  if (text.empty()) return;

  wlog::write(wlog::general_channel, wlog::info, [&](std::ostream& out) {
    out << "Optimizing the " << name << " tokenizer file, this will take a while ...";
  });
  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  auto iterator = std::make_shared<icu::RuleBasedBreakIterator>(icu::UnicodeString::fromUTF8(text),
                                                                parse_error, status);
  if (U_FAILURE(status)) {
    // Numbers by to_string: a stream would format them with the host's global locale.
    throw Exception("Loading regex parser :\n - file:" + rules.string() + "\n - line:" +
                    std::to_string(parse_error.line) + ":" + std::to_string(parse_error.offset));
  }

  // The rules stay inside the iterator, so the data keeps it.
  release_rules(data);
  data.compiled_tokenizer = iterator;
  std::uint32_t size = 0;
  data.tokenizer_rules = iterator->getBinaryRules(size);
  data.tokenizer_rules_size = size;

  write_cache(cache, data.tokenizer_rules, data.tokenizer_rules_size);
}

void check_tokenizer_cache_file(const std::filesystem::path& rules, const std::string& name,
                                LanguageModuleData& data) {
  const std::string cache = cache_path(rules);
  if (!std::filesystem::exists(cache)) {
    create_tokenizer_cache_file(rules, name, data);
    return;
  }
  wlog::write(wlog::general_channel, wlog::trace, [&](std::ostream& log) {
    log << kTag << "Check : " << std::quoted(rules.string()) << ":"
        << std::to_string(get_file_time(rules.string())) << " <= " << cache << ":"
        << std::to_string(get_file_time(cache));
  });
  wlog::write(wlog::general_channel, wlog::trace,
              [&](std::ostream& log) { log << kTag << "Read cached : " << cache; });

  // A folder opens like a file and reports a huge size; refuse it as a failed read instead.
  if (std::filesystem::is_directory(cache)) {
    throw std::ios_base::failure("cannot read a directory: " + cache,
                                 std::make_error_code(std::errc::is_a_directory));
  }
  std::ifstream in;
  in.open(cache, std::ios::in | std::ios::binary);
  in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);

  // A file too large for ICU's 32-bit length cannot be a cache of ours.
  if (length > static_cast<std::streamoff>(UINT32_MAX)) {
    create_tokenizer_cache_file(rules, name, data);
    return;
  }
  const auto size = static_cast<std::uint32_t>(length);
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size));

  UErrorCode status = U_ZERO_ERROR;
  { icu::RuleBasedBreakIterator trial(buffer.get(), size, status); }
  if (U_FAILURE(status)) {
    buffer.reset();
    create_tokenizer_cache_file(rules, name, data);
    return;
  }
  release_rules(data);
  data.compiled_tokenizer.reset();
  data.tokenizer_rules = buffer.release();
  data.tokenizer_rules_size = size;
  data.owns_tokenizer_rules = true;
}

void create_tokenizer_cache_file(const std::string& rules) {
  const std::filesystem::path path(rules);
  LanguageModuleData data;
  check_tokenizer_cache_file(path, path.filename().string(), data);
}

}  // namespace tir
