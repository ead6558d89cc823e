// The whole analysis of two long texts by the sample package, pinned by a digest taken before
// the lexicon walk was rewritten: every sentence, token, offset, reading, tag and property of
// the result JSON and of the internal view. A change that moves any byte of either fails here;
// when a change of results is meant, the digests are taken anew and the reason committed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/uuid/detail/sha1.hpp>

#include "api/tir_api.h"
#include "tests/api/host_support.h"

namespace {

using host::Error;
using host::Handle;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha1_hex(const std::string& bytes) {
  boost::uuids::detail::sha1 hash;
  hash.process_bytes(bytes.data(), bytes.size());
  boost::uuids::detail::sha1::digest_type digest;
  hash.get_digest(digest);
  std::string hex;
  char word[9];
  for (const unsigned part : digest) {
    std::snprintf(word, sizeof(word), "%08x", part);
    hex += word;
  }
  return hex;
}

// Both views of a document: what hosts read, and every concept with its flags and the text
// streams the domain lexicons are run over. Each is framed by its length, so bytes moving from
// one view to the other change the digest too.
std::string analysis_dump(const host::SampleHandles& handles, const std::string& text) {
  const Handle document = handles.analyze(text, "{\"annotation_filter\":\"__debug__\"}");
  std::string dump;
  for (const auto getter :
       {tir_api_get_result_json_buffer, tir_api_get_internal_result_json_buffer}) {
    Error error;
    size_t length = 0;
    const char* json = getter(document.get(), &length, &error);
    EXPECT_NE(json, nullptr) << error.text();
    if (json == nullptr) return std::string();
    dump += std::to_string(length) + "\n";
    dump.append(json, length);
    dump += "\n";
  }
  return dump;
}

TEST(AnalysisDigest, LongTextsAnalyseAsBefore) {
  struct Case {
    std::filesystem::path text;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {VEXLAN_SAMPLE_TEXT, "41d25ab4d5748cba7c34caf270e7794666d7c79a"},
      {"/usr/share/common-licenses/GPL-3", "d4cb37ebc0ff73f3371dc4b3a1232db507f23af4"},
  };
  const host::SampleHandles handles;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.string());
    if (!std::filesystem::is_regular_file(c.text)) {
      std::printf("skipped: %s is not on this machine\n", c.text.c_str());
      continue;
    }
    const std::string text = read_file(c.text);
    ASSERT_FALSE(text.empty());
    const std::string dump = analysis_dump(handles, text);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(sha1_hex(dump), c.digest);
  }
}

}  // namespace
