// What domains find, pinned: the sample rules and a generated workload of pattern rules run
// through the C interface over the sample text and the GPL-3 licence text (one document per
// paragraph), and a digest of every concept found (document, begin, end, name, attributes)
// compared with the digest the tree gave before candidate selection was reworked. A change
// to how rules are filed, offered or matched must leave these digests as they stand; a change
// meant to alter what rules find (or a new analysis of the text) updates them knowingly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/api/host_support.h"
#include "tests/support/pattern_workload.h"

namespace {

namespace fs = std::filesystem;
using host::Error;
using host::Handle;
using host::SampleData;
using host::SampleHandles;

const char* const kLicence = "/usr/share/common-licenses/GPL-3";

std::string read_digest_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The paragraphs (split at blank lines) of the texts, in order.
std::vector<std::string> paragraphs(const std::vector<std::string>& texts) {
  std::vector<std::string> pieces;
  for (const std::string& text : texts) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\n\n", start);
      if (end == std::string::npos) end = text.size();
      if (text.find_first_not_of(" \t\r\n\f", start) < end)
        pieces.push_back(text.substr(start, end - start));
      start = end + 2;
    }
  }
  return pieces;
}

nlohmann::json result_of(const Handle& document) {
  Error error;
  std::size_t length = 0;
  const char* json = tir_api_get_result_json_buffer(document.get(), &length, &error);
  if (json == nullptr) throw std::runtime_error("no result: " + error.text());
  return nlohmann::json::parse(json, json + length);
}

std::uint64_t fnv1a(const std::string& text, std::uint64_t hash = 14695981039346656037u) {
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211u;
  }
  return hash;
}

struct Digest {
  std::size_t concepts = 0;
  std::string hash;
};

class ConceptDigest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    handles_ = new SampleHandles;
    texts_ = new std::vector<std::string>(
        paragraphs({read_digest_file(VEXLAN_SAMPLE_TEXT), read_digest_file(kLicence)}));
  }
  static void TearDownTestSuite() {
    delete texts_;
    delete handles_;
  }

  // The words of the texts as the analyzer splits them, most frequent first (ties in byte
  // order): letters only, two or more.
  static std::vector<std::string> words() {
    std::map<std::string, std::size_t> counts;
    for (const std::string& text : *texts_) {
      const Handle document = handles_->analyze(text);
      const nlohmann::json result = result_of(document);
      for (const auto& sentence : result.at("sentences")) {
        for (const auto& item : sentence.at(3)) {
          if (item.at(0) != 3) continue;
          const std::string word = item.at(3).get<std::string>();
          if (word.size() > 1 && std::all_of(word.begin(), word.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
              }))
            ++counts[word];
        }
      }
    }
    std::vector<std::string> list;
    for (const auto& entry : counts) list.push_back(entry.first);
    std::stable_sort(list.begin(), list.end(),
                     [&counts](const auto& a, const auto& b) { return counts[a] > counts[b]; });
    return list;
  }

  // Every concept but the sentences, one line each, the lines of a document sorted (the order
  // of concepts over one span is not what is pinned), hashed in document order.
  Digest digest(const std::string& name, const std::string& source) {
    const std::string built = SampleData::compile(folder_.path(), name, source);
    EXPECT_NE(built.find("\"return\":true"), std::string::npos) << built.substr(0, 400);
    Error error;
    const Handle domain(tir_api_load_domain(handles_->engine.get(),
                                            (folder_.path() / (name + ".dom")).c_str(),
                                            "{\"annotation_filter\":\".*\"}", 0, &error));
    if (!domain) {
      ADD_FAILURE() << "the domain does not load: " << error.text();
      return {};
    }
    Digest digest;
    std::uint64_t hash = fnv1a("");
    for (std::size_t n = 0; n < texts_->size(); ++n) {
      const Handle document = handles_->analyze((*texts_)[n]);
      if (tir_api_domain_process(domain.get(), document.get(), &error) == nullptr) {
        ADD_FAILURE() << "the domain run failed: " << error.text();
        return {};
      }
      std::vector<std::string> lines;
      const nlohmann::json result = result_of(document);
      for (const auto& sentence : result.at("sentences")) {
        for (const auto& item : sentence.at(3)) {
          if (item.at(0) != 2 || item.at(3) == "Sentence") continue;
          std::ostringstream line;
          line << n << ' ' << item.at(1) << ' ' << item.at(2) << ' '
               << item.at(3).get<std::string>() << ' ' << item.at(4).dump() << '\n';
          lines.push_back(line.str());
        }
      }
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) hash = fnv1a(line, hash);
      digest.concepts += lines.size();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    digest.hash = text;
    return digest;
  }

  inline static SampleHandles* handles_ = nullptr;
  inline static std::vector<std::string>* texts_ = nullptr;
  tir::testing::TempDir folder_;
};

TEST_F(ConceptDigest, WhatTheRulesFindStaysTheSame) {
  if (!fs::exists(kLicence)) GTEST_SKIP() << kLicence << " is missing";
  const std::vector<std::string> list = words();
  ASSERT_FALSE(list.empty());
  struct Case {
    std::string name;
    std::string source;
    std::size_t concepts;
    std::string hash;
  };
  const std::vector<Case> cases = {
      {"sample", read_digest_file(VEXLAN_SAMPLE_RULES), 611, "dce1e5eccaf3b728"},
      {"pattern_100", tir::testing::pattern_workload(list, 100), 1492, "16d7ecaaeba13aea"},
      {"pattern_1000", tir::testing::pattern_workload(list, 1000), 1574, "72fd22eba26a57d1"},
      {"pattern_10000", tir::testing::pattern_workload(list, 10000), 4564, "4e9f24ee2002c5f8"},
      // Rules of common words whose words mostly stand apart: the pairs of neighbouring tokens
      // choose which of them run.
      {"common_1000", tir::testing::common_word_workload(list, 1000), 119, "cff6af9f521aa0ea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Digest found = digest(c.name, c.source);
    EXPECT_EQ(found.concepts, c.concepts);
    EXPECT_EQ(found.hash, c.hash);
  }
}

}  // namespace
