// Tagging a generated document: FST disambiguation of ambiguous tokens, HMM tagging, and both
// in turn as the analyzer runs them. Sentences of 25 tokens (ending with a full stop, so HMM
// windows close there) or of 100 tokens without punctuation (windows of 50); one to three
// readings per token from a vocabulary of 500 words. Throughput in tokens per second. The HMM
// rows come with first-order tables and with a tag trigram model, decoded over pairs of tags.
//
// The "ManyReadings" cases give every token of short sentences 10, 100 or 1000 readings over
// four tags (a reading per stem), and report readings per second: constant when the work is
// linear in the readings. The JSON input case reads a generated result of 1x, 4x and 16x size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/json_input.h"
#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "document/annotation.h"
#include "language/disambiguation.h"
#include "language/hmm.h"
#include "language/lookup_chain.h"

namespace {

const std::vector<std::string>& tags() {
  static const std::vector<std::string> list = {"Nn-Std",  "V-Pres",  "Adj-Std",
                                                "Det-Def", "Adv-Std", "Prep-Std"};
  return list;
}

using Arc = std::array<const char*, 4>;  // from, to, input text, output text

// A network of `states` states over the arcs' texts, start 0, final in `finals`.
std::shared_ptr<tir::afst::AFst> network_of(const std::vector<Arc>& arcs, int states,
                                            const std::vector<int>& finals) {
  tir::afst::Builder builder;
  auto network = builder.newNetwork();
  for (int s = 0; s < states; ++s) network->AddState();
  network->SetStart(0);
  for (const Arc& arc : arcs) {
    const auto in = builder.lower->AddSymbol(arc[2]);
    const auto out = builder.upper->AddSymbol(arc[3]);
    network->AddArc(std::stoi(arc[0]),
                    fst::StdArc(in, out, fst::StdArc::Weight::One(), std::stoi(arc[1])));
  }
  for (int f : finals) network->SetFinal(f, fst::StdArc::Weight::One());
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  return std::make_shared<tir::afst::AFst>(network);
}

// A postagger network: nouns score 1; a verb scores 0.5, or 2 before a noun; an adjective
// scores 1.5 before a noun; a definite article 1.
std::shared_ptr<tir::afst::AFst> postagger() {
  return network_of(
      {
          {"0", "1", "N", "eps"},
          {"1", "2", "n", "eps"},
          {"2", "3", "-", "#1"},
          {"0", "4", "V", "eps"},
          {"4", "5", "-", "#0.5"},
          {"4", "6", "+p1", "eps"},
          {"6", "7", "N", "#2"},
          {"0", "8", "A", "eps"},
          {"8", "9", "d", "eps"},
          {"9", "10", "j", "eps"},
          {"10", "12", "+p1", "eps"},
          {"12", "13", "N", "#1.5"},
          {"0", "14", "D", "eps"},
          {"14", "15", "e", "eps"},
          {"15", "16", "t", "#1"},
      },
      17, {3, 5, 7, 13, 16});
}

// A network whose every search looks at both neighbours: a reading is scored 1 when the next
// token can be a noun, else 0.5 when the previous one can be an article.
std::shared_ptr<tir::afst::AFst> looking_postagger() {
  return network_of(
      {
          {"0", "1", "+p1", "eps"},
          {"1", "5", "N", "eps"},
          {"5", "6", "n", "eps"},
          {"6", "2", "-", "#1"},
          {"0", "3", "-p1", "eps"},
          {"3", "7", "D", "eps"},
          {"7", "8", "e", "eps"},
          {"8", "9", "t", "eps"},
          {"9", "4", "-", "#0.5"},
      },
      10, {2, 4});
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

struct Data {
  tir::core::hmm::Resource resource;
  std::vector<std::string> words;
  std::vector<std::vector<std::string>> word_tags;
};

// The tag classes of the trigram model that the pair rows add.
const std::vector<std::pair<std::string, std::string>>& tag_classes() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"^", "punc"},     {"Nn-Std", "nn"},  {"V-Pres", "vb"},   {"Adj-Std", "jj"},
      {"Det-Def", "dt"}, {"Adv-Std", "rb"}, {"Prep-Std", "in"}, {"Punct-Sent", "punc"}};
  return list;
}

// The generated tables; with `pairs`, a tag trigram model over tag_classes() as well, so that
// windows are decoded over pairs of tags.
Data make_data(bool pairs) {
  Data data;
  std::mt19937 rng(424242);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string start;
  std::string transition;
  std::string emission;
  for (const auto& a : tags()) {
    start += a + "\t" + number(0.05 + unit(rng)) + "\n";
    emission += "dummy^^" + a + "\t" + number(1e-4 * unit(rng)) + "\n";
    for (const auto& b : tags()) transition += a + " " + b + "\t" + number(unit(rng)) + "\n";
  }
  transition += "Nn-Std Punct-Sent\t0.3\nV-Pres Punct-Sent\t0.2\n";
  for (int w = 0; w < 500; ++w) {
    const std::string word = "w" + std::to_string(w);
    std::vector<std::string> chosen;
    const int count = 1 + static_cast<int>(unit(rng) * 3);
    for (int i = 0; i < count; ++i) {
      const auto& tag = tags()[static_cast<std::size_t>(unit(rng) * tags().size())];
      if (std::find(chosen.begin(), chosen.end(), tag) == chosen.end()) chosen.push_back(tag);
    }
    for (const auto& tag : chosen)
      emission += word + "^^" + tag + "\t" + number(unit(rng) * 1e-2) + "\n";
    data.words.push_back(word);
    data.word_tags.push_back(chosen);
  }
  emission += ".^^Punct-Sent\t0.9\n";
  namespace detail = tir::core::hmm::detail;
  detail::load_probalitity_table(data.resource.start, start);
  detail::load_transition_table(data.resource.transition, transition);
  detail::load_emission_table(data.resource.emission, emission);
  if (pairs) {
    std::string classes;
    std::vector<std::string> names;
    for (const auto& [tag, name] : tag_classes()) {
      classes += tag + " " + name + "\t1\n";
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string trigrams;
    for (const auto& b : names) {
      for (const auto& c : names) {
        trigrams += b + " " + c + "\t" + number(0.05 + unit(rng)) + "\n";
        for (const auto& a : names) {
          trigrams += a + " " + b + " " + c + "\t" + number(0.05 + unit(rng)) + "\n";
        }
      }
    }
    detail::load_tag_class_table(data.resource.tag_classes, classes);
    detail::load_trigram_table(data.resource.trigram, trigrams);
  }
  detail::index(data.resource);
  return data;
}

const Data& data(bool pairs = false) {
  static const Data plain = make_data(false);
  static const Data with_pairs = make_data(true);
  return pairs ? with_pairs : plain;
}

// Sentences of tokens whose readings are kept aside, so that each run starts from the same
// readings.
struct KeptDocument {
  void keep(tir::Token* token) {
    tokens.push_back(token);
    originals.push_back(token->readings);
    count += static_cast<long>(token->readings.size());
  }
  void restore() {
    for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i]->readings = originals[i];
  }

  tir::AnnotationCollection collection;
  std::vector<tir::Token*> tokens;
  std::vector<tir::TokenReadings> originals;
  long count = 0;  // readings of the document
};

// A document of `sentences` sentences of `length` tokens.
class Document : public KeptDocument {
 public:
  Document(int sentences, int length, bool full_stop) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, data().words.size() - 1);
    for (int s = 0; s < sentences; ++s) {
      auto* sentence = new tir::Sentence(0, 0);
      collection.push_back(sentence);
      for (int t = 0; t < length; ++t) {
        const bool stop = full_stop && t == length - 1;
        const std::size_t w = pick(rng);
        auto* token = new tir::Token(0, 0, stop ? "." : data().words[w]);
        sentence->annotations.push_back(token);
        if (stop) {
          token->readings.emplace_back("Punct-Sent", ".", 1.0);
        } else {
          const auto& word_tags = data().word_tags[w];
          for (const auto& tag : word_tags) {
            token->readings.emplace_back(tag, token->text(), 1.0 / word_tags.size());
          }
        }
        keep(token);
      }
      sentence->annotations.push_back(new tir::EndOfStream(0, 0));
    }
  }
};

void disambiguate(tir::disambiguation::Engine& engine, KeptDocument& document, bool prune) {
  for (tir::Annotation* a = document.collection.front(); a != nullptr; a = a->next) {
    auto* sentence = static_cast<tir::Sentence*>(a);
    engine.reset(&sentence->annotations);
    for (tir::Annotation* t = sentence->annotations.front(); t != nullptr; t = t->next) {
      if (t->type != tir::Token::type_id) continue;
      if (static_cast<tir::Token*>(t)->readings.size() < 2) continue;
      engine(tir::RawPtrIterator(t));
      if (prune) engine.remove_irrelevant(tir::RawPtrIterator(t));
    }
  }
}

void tag(KeptDocument& document, bool pairs = false) {
  tir::core::hmm::detail::CalculatePermutation decoder(data(pairs).resource);
  for (tir::Annotation* a = document.collection.front(); a != nullptr; a = a->next) {
    tir::core::hmm::detail::build_lattice(static_cast<tir::Sentence*>(a)->annotations.front(),
                                          nullptr, decoder);
    decoder.apply_viterbi_algo();
  }
}

// Arguments: sentence length; 1 when sentences end with a full stop.
void BM_Disambiguation(benchmark::State& state) {
  Document document(400, static_cast<int>(state.range(0)), state.range(1) != 0);
  tir::core::MorphData chain;
  chain.postagger = postagger();
  tir::disambiguation::Engine engine(chain);
  for (auto _ : state) disambiguate(engine, document, false);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(document.tokens.size()));
}
BENCHMARK(BM_Disambiguation)->Args({25, 1})->Args({100, 0});

void BM_HmmTagging(benchmark::State& state) {
  Document document(400, static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    document.restore();
    state.ResumeTiming();
    tag(document, state.range(2) != 0);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(document.tokens.size()));
}
// Arguments: sentence length; 1 when sentences end with a full stop; 1 to decode over pairs of
// tags (a tag trigram model).
BENCHMARK(BM_HmmTagging)->Args({25, 1, 0})->Args({100, 0, 0})->Args({25, 1, 1})->Args({100, 0, 1});

void BM_DisambiguationAndTagging(benchmark::State& state) {
  Document document(400, static_cast<int>(state.range(0)), state.range(1) != 0);
  tir::core::MorphData chain;
  chain.postagger = postagger();
  for (auto _ : state) {
    state.PauseTiming();
    document.restore();
    state.ResumeTiming();
    tir::disambiguation::Engine engine(chain);
    disambiguate(engine, document, true);
    tag(document);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(document.tokens.size()));
}
BENCHMARK(BM_DisambiguationAndTagging)->Args({25, 1})->Args({100, 0});

// Sentences of `length` tokens whose every token has `readings` readings: the tags cycle through
// four of the tags, each reading has its own stem.
class CrowdedDocument : public KeptDocument {
 public:
  CrowdedDocument(int sentences, int length, int readings) {
    for (int s = 0; s < sentences; ++s) {
      auto* sentence = new tir::Sentence(0, 0);
      collection.push_back(sentence);
      for (int t = 0; t < length; ++t) {
        auto* token = new tir::Token(0, 0, data().words[static_cast<std::size_t>(t)]);
        sentence->annotations.push_back(token);
        for (int r = 0; r < readings; ++r) {
          token->readings.emplace_back(tags()[static_cast<std::size_t>(r % 4)],
                                       "s" + std::to_string(r), 1.0 / readings);
        }
        keep(token);
      }
      sentence->annotations.push_back(new tir::EndOfStream(0, 0));
    }
  }
};

// Argument: readings per token. Items are readings.
void BM_DisambiguationManyReadings(benchmark::State& state) {
  CrowdedDocument document(2, 8, static_cast<int>(state.range(0)));
  tir::core::MorphData chain;
  chain.postagger = looking_postagger();
  tir::disambiguation::Engine engine(chain);
  for (auto _ : state) disambiguate(engine, document, false);
  state.SetItemsProcessed(state.iterations() * document.count);
}
BENCHMARK(BM_DisambiguationManyReadings)->Arg(10)->Arg(100)->Arg(1000);

void BM_HmmManyReadings(benchmark::State& state) {
  CrowdedDocument document(2, 8, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    document.restore();
    state.ResumeTiming();
    tag(document);
  }
  state.SetItemsProcessed(state.iterations() * document.count);
}
BENCHMARK(BM_HmmManyReadings)->Arg(10)->Arg(100)->Arg(1000);

// A result text of `sentences` sentences of ten tokens with two readings and a concept each.
std::string result_json(int sentences) {
  std::string text = R"({"language": "en", "sentences": [)";
  int offset = 0;
  for (int s = 0; s < sentences; ++s) {
    const int begin = offset;
    std::string annotations;
    for (int t = 0; t < 10; ++t) {
      const std::string& word = data().words[static_cast<std::size_t>((s * 10 + t) % 500)];
      const int end = offset + static_cast<int>(word.size());
      if (t != 0) annotations += ",";
      annotations += "[3," + std::to_string(offset) + "," + std::to_string(end) + ",\"" + word +
                     "\",[\"lc\"],[[\"" + word + "\",\"Nn-Std\",\"sg\"],[\"" + word +
                     "\",\"V-Pres\"]]]";
      offset = end + 1;
    }
    annotations += ",[2," + std::to_string(begin) + "," + std::to_string(offset - 1) + ",\"X\"]";
    text += (s == 0 ? "[1," : ",[1,") + std::to_string(begin) + "," + std::to_string(offset - 1) +
            ",[" + annotations + "]]";
  }
  return text + "]}";
}

// Argument: size factor (64 sentences each). Items are bytes of JSON.
void BM_JsonInput(benchmark::State& state) {
  const std::string text = result_json(64 * static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tir::AnnotationCollection collection;
    tir::JsonToResult result;
    result.collection = &collection;
    tir::json_to_tir_results_v2(result, text.data(), text.size());
    benchmark::DoNotOptimize(collection.front());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_JsonInput)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
