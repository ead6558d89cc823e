// The per-document lookup chain: proxies over one shared word cache (suffixes, what is stored and
// what is not), the chain queries and free chain functions, the cache itself, and the rebuilding
// of a document's chains when it receives a language module.
#include "language/lookup_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core-afst/afst.h"
#include "document/blackboard.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_cache.h"
#include "lookup/word_lookup.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/lookup_networks.h"

namespace {

using tir::core::ILookup;
using tir::core::LookupProxy;
using tir::core::MorphData;
using tir::core::MorphDataDescriptor;
using Texts = std::vector<std::string>;

// Answers from a table and counts how often it is walked; "bad" raises the error a lookup
// raises for invalid UTF-8.
class CountingLookup : public tir::afst::LookupInterface {
 public:
  explicit CountingLookup(std::map<std::string, Texts> table) : answers(std::move(table)) {}

  int type() const override { return tir::afst::kind_word; }
  std::vector<std::string> up(const std::string& word) override {
    // Counted before the error below is raised, so a word that fails still counts as a walk.
    ++calls;
    if (word == "bad") throw std::runtime_error("invalid utf-8");
    const auto found = answers.find(word);
    // An unknown word gives an empty list and no error, and that is what lets a chain go on to its
    // next lookup.
    return found == answers.end() ? Texts{} : found->second;
  }

  // Public so that a test can change an answer after the old one was cached and so tell a cached
  // result from a fresh walk.
  std::map<std::string, Texts> answers;
  int calls = 0;
};

// A document with its cache, and proxies over counting lookups bound to it.
class Proxies : public ::testing::Test {
 protected:
  // Binds the lookup to the fixture's document, so the proxies made here read and fill one word
  // cache. The proxy is handed a raw pointer to the document, which has to outlive it.
  std::shared_ptr<ILookup> proxy(std::shared_ptr<CountingLookup> lookup,
                                 const std::string& suffix = "") {
    auto result = std::make_shared<LookupProxy>(std::move(lookup), document.get());
    result->suffix = suffix;
    return result;
  }

  static std::shared_ptr<CountingLookup> counting(std::map<std::string, Texts> table) {
    return std::make_shared<CountingLookup>(std::move(table));
  }

  // Looks into the document's cache without walking a network. Null means that the word has no
  // entry, which is different from a pointer to a stored empty list.
  const Texts* cached(const std::string& word) const {
    return language_state(*document).lookup_cache->lookup(word);
  }

  // Has to stay above the document: members are initialised in the order of their declaration, and
  // the document is made by this factory.
  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> document = factory.make();
};

// The suffix is added before the result is stored, so the entry for walk already reads walk+V+nf.
// If a hit added it again, the second lookup would return walk+V+nf+nf.
TEST_F(Proxies, SuffixIsAppendedOnceAndTheResultCached) {
  const auto network = counting({{"walk", {"walk+V", "walk+Nn-Std"}}});
  const auto lookup = proxy(network, "+nf");
  const Texts expected{"walk+V+nf", "walk+Nn-Std+nf"};
  EXPECT_EQ(lookup->lookup("walk"), expected);
  // Ends the test when there is no entry, since the next check dereferences the pointer.
  ASSERT_NE(cached("walk"), nullptr);
  EXPECT_EQ(*cached("walk"), expected);
  // A hit returns the stored list as it is: no second suffix, no second walk.
  EXPECT_EQ(lookup->lookup("walk"), expected);
  EXPECT_EQ(network->calls, 1);
}

// An empty result leaves no entry, so three lookups make three walks. A stored empty list could
// hide the word from the later proxies of a chain, which read the same cache.
TEST_F(Proxies, WordsThatNothingFindsAreWalkedEveryTime) {
  const auto network = counting({});
  const auto lookup = proxy(network, "+nf");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup->lookup("xyz"), Texts{});
  EXPECT_EQ(network->calls, 3);
  EXPECT_EQ(cached("xyz"), nullptr);
}

TEST_F(Proxies, NoCacheNeitherReadsNorFillsTheCache) {
  const auto network = counting({{"walk", {"walk+V"}}, {"run", {"run+V"}}});
  const auto lookup = proxy(network, "+nf");
  EXPECT_EQ(lookup->lookup("walk"), Texts{"walk+V+nf"});
  // Changes the answer behind the cache, so that the stored walk+V+nf and a fresh walk+Nn-Std+nf
  // can be told apart.
  network->answers["walk"] = {"walk+Nn-Std"};

  // The suffix is still added on this road. Only the cache is bypassed, both for reading and for
  // storing, as the unchanged entry below shows.
  EXPECT_EQ(lookup->lookup_no_cache("walk"), Texts{"walk+Nn-Std+nf"});
  EXPECT_EQ(network->calls, 2);
  EXPECT_EQ(*cached("walk"), Texts{"walk+V+nf"});
  // A hit again: it gives the old answer and adds no walk.
  EXPECT_EQ(lookup->lookup("walk"), Texts{"walk+V+nf"});

  EXPECT_EQ(lookup->lookup_no_cache("run"), Texts{"run+V+nf"});
  EXPECT_EQ(cached("run"), nullptr);
  // The three walks are walk through the cache, walk without it, and run. The second cached lookup
  // of walk made none.
  EXPECT_EQ(network->calls, 3);
}

// The cache is keyed by the word alone, not by the proxy or its suffix. The named proxy asks first
// and stores Xyz+Prop+abbrev, and the main proxy then returns exactly that, foreign suffix
// included. The order in which proxies are asked therefore changes the results of a document.
TEST_F(Proxies, TheFirstProxyToFindAWordDecidesForTheDocument) {
  const auto main = counting({{"Xyz", {"xyz+Nn-Std"}}});
  const auto named = counting({{"Xyz", {"Xyz+Prop"}}});
  const auto main_proxy = proxy(main);
  const auto named_proxy = proxy(named, "+abbrev");
  EXPECT_EQ(named_proxy->lookup("Xyz"), Texts{"Xyz+Prop+abbrev"});
  EXPECT_EQ(main_proxy->lookup("Xyz"), Texts{"Xyz+Prop+abbrev"});
  // The main network was not asked at all, so the answer above can only have come from the cache.
  EXPECT_EQ(main->calls, 0);
  // Without the cache each proxy still gives its own answer.
  EXPECT_EQ(main_proxy->lookup_no_cache("Xyz"), Texts{"xyz+Nn-Std"});

  // Another document has its own cache.
  const auto other = factory.make();
  // Uses the same network as the main proxy, so the different answer comes from the empty cache of
  // the other document.
  LookupProxy other_proxy(main, other.get());
  EXPECT_EQ(other_proxy.lookup("Xyz"), Texts{"xyz+Nn-Std"});
}

// The exception leaves the proxy before anything is stored, so a failed word has no entry and the
// next lookup of it walks the network again.
TEST_F(Proxies, ErrorsPassThroughAndStoreNothing) {
  const auto lookup = proxy(counting({}));
  EXPECT_THROW(lookup->lookup("bad"), std::runtime_error);
  EXPECT_THROW(lookup->lookup_no_cache("bad"), std::runtime_error);
  EXPECT_EQ(cached("bad"), nullptr);
}

// Two caches are at work here. The word cache belongs to the network's lookup and serves many
// documents, while each document has a lookup cache of its own that can point to a list of the
// word cache.
TEST_F(Proxies, DocumentsKeepTheWordCachesListsAndNeverChangeThem) {
  const auto words = std::make_shared<tir::afst::WordCache>();
  const auto network = std::make_shared<tir::afst::WordLookup>(
      tir::testing::lexicon_afst({"walk:walk[+V]", "walk:walk[+Nn-Std]"}), nullptr, words);
  // The proxy is a temporary, but the entry it makes stays with the document. The noun comes first
  // although the lexicon names the verb first, so results do not follow the order of the lexicon's
  // entries.
  EXPECT_EQ(LookupProxy(network, document.get()).lookup("walk"), (Texts{"walk+Nn-Std", "walk+V"}));
  // The document's entry is the word cache's own list.
  EXPECT_EQ(cached("walk"), words->find("walk").get());

  // A suffix makes a list of the document's own and leaves the shared one as it was, in this
  // document and the next.
  for (int i = 0; i < 2; ++i) {
    // A new document starts with an empty cache, so the suffixed proxy has to fetch the shared
    // list again in each round. Had the first round written into that list, the second would
    // return walk+V+nf+nf.
    const auto other = factory.make();
    LookupProxy suffixed(network, other.get());
    suffixed.suffix = "+nf";
    EXPECT_EQ(suffixed.lookup("walk"), (Texts{"walk+Nn-Std+nf", "walk+V+nf"})) << i;
    EXPECT_EQ(*language_state(*other).lookup_cache->lookup("walk"),
              (Texts{"walk+Nn-Std+nf", "walk+V+nf"}));
    EXPECT_EQ(*words->find("walk"), (Texts{"walk+Nn-Std", "walk+V"})) << i;
  }
  // This entry is the shared list itself, so a suffix written into it for another document would
  // show up here too.
  EXPECT_EQ(*cached("walk"), (Texts{"walk+Nn-Std", "walk+V"}));
}

// With a null document there is no cache to read or fill: both lookups walk the network, and each
// result gets the suffix once.
TEST(Proxy, WithoutADocumentNothingIsCached) {
  const auto network =
      std::make_shared<CountingLookup>(std::map<std::string, Texts>{{"walk", {"walk+V"}}});
  LookupProxy lookup(network, nullptr);
  lookup.suffix = "+nf";
  EXPECT_EQ(lookup.lookup("walk"), Texts{"walk+V+nf"});
  EXPECT_EQ(lookup.lookup("walk"), Texts{"walk+V+nf"});
  EXPECT_EQ(network->calls, 2);
}

// A second add() for a word is ignored and does not replace the list. Only clear() makes room for
// a new entry, as the last two lines show.
TEST(LookupCache, KeepsTheFirstEntryOfAWord) {
  tir::LookupCache cache;
  EXPECT_EQ(cache.lookup("walk"), nullptr);
  cache.add("walk", {"walk+V"});
  cache.add("walk", {"walk+Nn-Std"});
  // The cache itself accepts an empty list and returns it as a non-null pointer. That unfound
  // words have no entry is the doing of the proxies, not of this class.
  cache.add("run", {});
  ASSERT_NE(cache.lookup("walk"), nullptr);
  EXPECT_EQ(*cache.lookup("walk"), Texts{"walk+V"});
  ASSERT_NE(cache.lookup("run"), nullptr);
  EXPECT_TRUE(cache.lookup("run")->empty());
  // Words are compared with their case, so Walk does not find the entry of walk.
  EXPECT_EQ(cache.lookup("Walk"), nullptr);
  cache.clear();
  EXPECT_EQ(cache.lookup("walk"), nullptr);
  EXPECT_EQ(cache.lookup("run"), nullptr);
  cache.add("walk", {"walk+Nn-Std"});
  EXPECT_EQ(*cache.lookup("walk"), Texts{"walk+Nn-Std"});
}

TEST(LookupCache, TellsManyWordsApartAndStartsEmptyInTheNextDocument) {
  // These words are easy to mix up: the empty word, the same letters in another order (ab and ba,
  // post and stop), and words where one is the beginning of the other. The 2000 numbered words add
  // bulk.
  std::vector<std::string> words = {"", "a", "ab", "ba", "abcdefgh", "abcdefghi", "post", "stop"};
  for (int i = 0; i < 2000; ++i) words.push_back("word" + std::to_string(i));
  for (int document = 0; document < 3; ++document) {
    tir::LookupCache cache;
    // A cache made after another one ended on this thread holds none of its words.
    for (const std::string& word : words) ASSERT_EQ(cache.lookup(word), nullptr) << document;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The value ends in the number of the round, so an entry left over from round 0 would show
      // in round 1 as ab0 where ab1 is expected.
      cache.add(words[i], {words[i] + std::to_string(document)});
    }
    for (const std::string& word : words) {
      ASSERT_NE(cache.lookup(word), nullptr) << word;
      EXPECT_EQ(*cache.lookup(word), Texts{word + std::to_string(document)});
    }
    // The stored numbers run from 0 to 1999, so this is the first one that was not added.
    EXPECT_EQ(cache.lookup("word2000"), nullptr);
    // A cleared cache has to stay usable: ab is gone, and adding it again takes the new list where
    // an entry still present would have kept the old one.
    cache.clear();
    EXPECT_EQ(cache.lookup("ab"), nullptr);
    cache.add("ab", {"again"});
    EXPECT_EQ(*cache.lookup("ab"), Texts{"again"});
  }
  // Two documents alive at once keep their own entries.
  tir::LookupCache one;
  tir::LookupCache two;
  one.add("walk", {"walk+V"});
  EXPECT_EQ(two.lookup("walk"), nullptr);
  two.add("walk", {"walk+Nn-Std"});
  EXPECT_EQ(*one.lookup("walk"), Texts{"walk+V"});
}

// A table kept from one document serves the next, of whatever size, and is emptied of the
// words it held, also those it held before it grew.
TEST(LookupCache, ATableKeptBetweenDocumentsOfAnySizeStartsEmpty) {
  // The sizes jump up and down, so that small documents follow large ones and the reverse. The
  // zero covers a document that adds no word at all.
  const std::vector<std::size_t> sizes = {1500, 3, 0, 40, 1900, 1, 700, 2};
  std::vector<std::string> words;
  for (std::size_t i = 0; i < 2000; ++i) words.push_back("w" + std::to_string(i));
  // Holds the table an earlier cache of the thread left, so that the first document below grows
  // its own from the smallest.
  const tir::LookupCache holder;
  // The number of words in the previous document, which is zero for the first.
  std::size_t before = 0;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    SCOPED_TRACE("document " + std::to_string(d));
    tir::LookupCache cache;
    // Checks up to the larger of the two sizes. Document 1 has 3 words but follows one of 1500, so
    // 1500 words are looked up; stopping at 3 would miss leftovers further on.
    for (std::size_t i = 0; i < std::max(before, sizes[d]); ++i) {
      ASSERT_EQ(cache.lookup(words[i]), nullptr) << words[i];
    }
    // The number of the document is part of the value: w0 holds w0+0 in document 0 and w0+1 in
    // document 1.
    for (std::size_t i = 0; i < sizes[d]; ++i) cache.add(words[i], {words[i] + "+" + std::to_string(d)});
    for (std::size_t i = 0; i < sizes[d]; ++i) {
      ASSERT_NE(cache.lookup(words[i]), nullptr) << words[i];
      EXPECT_EQ(*cache.lookup(words[i]), Texts{words[i] + "+" + std::to_string(d)});
    }
    before = sizes[d];
  }
}

// A chain of two lookups and one guesser over counting networks.
class Chain : public Proxies {
 protected:
  // The base fixture and the networks below are initialised before this body runs, so the proxies
  // can take them here. They are all bound to the same document and share its cache.
  Chain() {
    // Only the second lookup has a suffix, so a result ending in +second names the proxy that
    // found it, even when it is read from the cache later.
    chain.lookups = {proxy(first_network), proxy(second_network, "+second")};
    chain.guessers = {proxy(guesser_network, "+guess")};
  }

  // The word both is in two networks, to show that the order of the chain decides. Xyz is known
  // only to the second network and blorp only to the guesser.
  std::shared_ptr<CountingLookup> first_network =
      counting({{"house", {"house+Nn-Std"}}, {"both", {"both+First"}}});
  std::shared_ptr<CountingLookup> second_network =
      counting({{"Xyz", {"xyz+Nn-Std"}}, {"both", {"both+Second"}}});
  std::shared_ptr<CountingLookup> guesser_network = counting({{"blorp", {"blorp+Nn-Std"}}});
  MorphData chain;
};

// The queries run in a fixed order on one document, so earlier ones fill the cache that later ones
// read. The expected values hold for this order only.
TEST_F(Chain, Queries) {
  struct Case {
    std::string word;
    Texts first, others, lookup, guess;
  };
  const std::vector<Case> cases{
      // Once the first lookup found a word, every lookup of the document returns its result.
      {"house", {"house+Nn-Std"}, {"house+Nn-Std"}, {"house+Nn-Std"}, {"house+Nn-Std"}},
      {"both", {"both+First"}, {"both+First"}, {"both+First"}, {"both+First"}},
      {"nothing", {}, {}, {}, {}},
      {"blorp", {}, {}, {}, {"blorp+Nn-Std+guess"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(*chain.first_shared(c.word), c.first);
    EXPECT_EQ(chain.first(c.word), c.first);
    // others() starts after the first lookup. With an empty cache it would give both+Second+second
    // for both, but the first lookup has already stored both+First, and the second proxy returns
    // that.
    EXPECT_EQ(chain.others(c.word), c.others);
    EXPECT_EQ(chain.lookup(c.word), c.lookup);
    EXPECT_EQ(chain.guess(c.word), c.guess);
  }
  // The second network is walked only for the words nothing has found yet: "nothing" and
  // "blorp", once by others() and once by lookup().
  EXPECT_EQ(second_network->calls, 4);
  // The guesser is walked for nothing and for blorp, once each. For house and both its proxy finds
  // the cached list first.
  EXPECT_EQ(guesser_network->calls, 2);
}

TEST_F(Chain, AWordFoundLaterInTheChainIsCachedForTheFirstLookup) {
  // The empty answer is not stored, which leaves the second lookup free to walk its own network
  // for the word.
  EXPECT_EQ(chain.first("Xyz"), Texts{});
  // The second proxy stores its result under the plain word Xyz, suffix included, and there the
  // first lookup will find it.
  EXPECT_EQ(chain.others("Xyz"), Texts{"xyz+Nn-Std+second"});
  // The next token Xyz of the same document.
  EXPECT_EQ(chain.first("Xyz"), Texts{"xyz+Nn-Std+second"});
  // Read in place: the document's own list, the same every time.
  EXPECT_EQ(chain.first_shared("Xyz").get(), chain.first_shared("Xyz").get());
  EXPECT_EQ(*chain.first_shared("Xyz"), Texts{"xyz+Nn-Std+second"});
  // The first network was walked by the opening first() and the second by others(). The queries
  // after that were hits.
  EXPECT_EQ(first_network->calls, 1);
  EXPECT_EQ(second_network->calls, 1);
  // The guessers read the same cache; the shared road hands out the document's list itself.
  EXPECT_EQ(chain.guess("Xyz"), Texts{"xyz+Nn-Std+second"});
  // Equal addresses show that neither query copied the list.
  EXPECT_EQ(chain.guess_shared("Xyz").get(), chain.first_shared("Xyz").get());
  // The guesser's proxy reads the cache before it walks, which is also why the guess above ends in
  // +second and not in +guess.
  EXPECT_EQ(guesser_network->calls, 0);
}

// The proxies of a document share one cache, so a stored guess would make blorp a known word for
// the main chain. Each guess therefore walks the guesser's network again.
TEST_F(Chain, GuessesAreNotCachedSoTheWordStaysUnknown) {
  EXPECT_EQ(chain.guess("blorp"), Texts{"blorp+Nn-Std+guess"});
  EXPECT_EQ(cached("blorp"), nullptr);
  // The next token blorp of the same document: the main chain still finds nothing.
  EXPECT_EQ(chain.first("blorp"), Texts{});
  EXPECT_EQ(chain.guess("blorp"), Texts{"blorp+Nn-Std+guess"});
  EXPECT_EQ(guesser_network->calls, 2);
  // Nor through the shared road.
  EXPECT_EQ(*chain.guess_shared("blorp"), Texts{"blorp+Nn-Std+guess"});
  EXPECT_EQ(cached("blorp"), nullptr);
  EXPECT_EQ(chain.first("blorp"), Texts{});
  // When nothing is found the pointer still leads to an empty list and is not null, so the result
  // can be dereferenced without a check.
  EXPECT_EQ(*chain.guess_shared("nothing"), Texts{});
}

TEST_F(Chain, QueriesStopAtTheFirstResult) {
  EXPECT_EQ(chain.lookup("house"), Texts{"house+Nn-Std"});
  EXPECT_EQ(second_network->calls, 0);
  EXPECT_EQ(tir::core::lookup_chain_no_cache(chain.lookups, "both"), Texts{"both+First"});
  EXPECT_EQ(second_network->calls, 0);
  EXPECT_EQ(tir::core::lookup_chain(chain.lookups, "Xyz"), Texts{"xyz+Nn-Std+second"});
  // The words house, both and Xyz each walked the first network once, and only Xyz went on to the
  // second.
  EXPECT_EQ(first_network->calls, 3);
  EXPECT_EQ(second_network->calls, 1);
}

// A chain without lookups or guessers answers each query with an empty list and no error.
TEST_F(Chain, ShortAndEmptyChains) {
  MorphData empty;
  EXPECT_EQ(empty.first("house"), Texts{});
  EXPECT_EQ(empty.others("house"), Texts{});
  EXPECT_EQ(empty.lookup("house"), Texts{});
  EXPECT_EQ(empty.guess("house"), Texts{});
  EXPECT_EQ(*empty.guess_shared("house"), Texts{});
  EXPECT_EQ(tir::core::lookup_chain({}, "house"), Texts{});
  EXPECT_EQ(tir::core::lookup_chain_no_cache({}, "house"), Texts{});

  MorphData one;
  one.add(chain.lookups[1]);
  EXPECT_EQ(one.first("Xyz"), Texts{"xyz+Nn-Std+second"});
  // The word is in the document's cache by now, yet the result is empty: the cache is read by the
  // proxies, and a chain of one has none left after the first.
  EXPECT_EQ(one.others("Xyz"), Texts{});
  EXPECT_EQ(one.lookup("Xyz"), Texts{"xyz+Nn-Std+second"});
  // add() appends at the end, and iteration follows that order, so the proxy added first stays the
  // one that first() asks.
  one.add(chain.lookups[0]);
  EXPECT_EQ(std::vector<std::shared_ptr<ILookup>>(one.begin(), one.end()),
            (std::vector<std::shared_ptr<ILookup>>{chain.lookups[1], chain.lookups[0]}));
}

// Both chain functions return the same list, suffix included. The difference is that only the
// second call leaves an entry in the document.
TEST_F(Chain, NoCacheChainsLeaveTheCacheAlone) {
  EXPECT_EQ(tir::core::lookup_chain_no_cache(chain.lookups, "Xyz"), Texts{"xyz+Nn-Std+second"});
  EXPECT_EQ(cached("Xyz"), nullptr);
  EXPECT_EQ(tir::core::lookup_chain(chain.lookups, "Xyz"), Texts{"xyz+Nn-Std+second"});
  ASSERT_NE(cached("Xyz"), nullptr);
}

// Documents receiving a language module whose descriptors name small in-memory networks.
class DocumentSetUp : public ::testing::Test {
 protected:
  DocumentSetUp() : module(tir::testing::make_language_module("xx")) {
    const auto lexicon = tir::testing::lexicon_afst({"walk:walk[+V]", "house:house[+Nn-Std]"});
    const auto names = tir::testing::lexicon_afst({"Anna:Anna[+Prop]"});
    // The network of names is used twice, here with the suffix +name and in the chain abbrev
    // without one. The ending of a result thus tells a cached answer of the main chain from a walk
    // by the named chain.
    module->data->morph_chain = {word(lexicon), word(names, "+name")};
    module->data->not_found = {icu()};
    // The second chain has a name but no lookups, to check that its name is kept.
    module->data->property_chain = {{"abbrev", {word(names)}}, {"empty", {}}};
    module->data->postagger = tir::testing::lexicon_afst({"N:N"});
  }

  // Describes a lookup over a network in memory. The properties become the suffix of the proxy:
  // with +name, Anna+Prop comes out as Anna+Prop+name.
  static MorphDataDescriptor word(std::shared_ptr<tir::afst::AFst> network,
                                  const std::string& properties = "") {
    MorphDataDescriptor descriptor;
    descriptor.type = 1;
    descriptor.fst = std::move(network);
    descriptor.properties = properties;
    return descriptor;
  }

  // Sets no network, unlike word(). It serves as the guesser here and has an answer even for a
  // comma.
  static MorphDataDescriptor icu() {
    MorphDataDescriptor descriptor;
    descriptor.type = 10;
    descriptor.properties = "+guess";
    return descriptor;
  }

  std::shared_ptr<tir::LanguageModule> module;
};

TEST_F(DocumentSetUp, ChainsAreBuiltFromTheModule) {
  tir::testing::BlackboardFactory factory("{}", module);
  const auto document = factory.make_bound();
  ASSERT_NE(language_state(*document).morph_data, nullptr);
  const MorphData& chain = *language_state(*document).morph_data;
  EXPECT_EQ(chain.lookups.size(), 2u);
  EXPECT_EQ(chain.guessers.size(), 1u);
  EXPECT_EQ(chain.postagger, module->data->postagger);
  EXPECT_EQ(chain.first("walk"), Texts{"walk+V"});
  // Besides checking the chain this stores Anna+Prop+name in the document, and the named chain
  // below depends on that entry.
  EXPECT_EQ(chain.others("Anna"), Texts{"Anna+Prop+name"});
  // Neither lexicon holds a comma, so the answer has to come from the guesser.
  EXPECT_FALSE(chain.guess(",").empty());
  ASSERT_EQ(language_state(*document).named_lookups.size(), 2u);
  // A chain without lookups still gets its entry, otherwise at() would throw.
  EXPECT_TRUE(language_state(*document).named_lookups.at("empty").empty());
  // The named chain reads what the main chain stored for the word.
  EXPECT_EQ(tir::core::lookup_chain(language_state(*document).named_lookups.at("abbrev"), "Anna"),
            Texts{"Anna+Prop+name"});
  // Without the cache the named chain walks the network itself and adds no suffix, because its
  // descriptor has none.
  EXPECT_EQ(tir::core::lookup_chain_no_cache(language_state(*document).named_lookups.at("abbrev"),
                                             "Anna"),
            Texts{"Anna+Prop"});
}

// Only the analyzer's option counts. The last two cases set the document's option to the opposite,
// and it changes nothing. Without the option the guessers are on, and both false and no turn them
// off.
TEST_F(DocumentSetUp, TheAnalyzersGuesserOptionDecides) {
  struct Case {
    const char* analyzer_options;
    const char* document_options;
    bool guessers;
  };
  const std::vector<Case> cases{
      {"{}", "{}", true},
      {R"({"guesser": "false"})", "{}", false},
      {R"({"guesser": "no"})", R"({"guesser": "true"})", false},
      {R"({"guesser": "true"})", R"({"guesser": "false"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.analyzer_options) + " " + c.document_options);
    // Each case has its own factory and document, since the chains are built from the options in
    // force when the document is bound.
    tir::testing::BlackboardFactory factory(c.analyzer_options, module);
    const auto document = factory.make_bound(c.document_options);
    EXPECT_EQ(language_state(*document).morph_data->guessers.size(), c.guessers ? 1u : 0u);
    EXPECT_EQ(language_state(*document).morph_data->guess(",").empty(), !c.guessers);
  }
}

TEST_F(DocumentSetUp, ANewModuleRebuildsTheChainsButKeepsTheCache) {
  tir::testing::BlackboardFactory factory("{}", module);
  const auto document = factory.make_bound();
  const auto cache = language_state(*document).lookup_cache;
  const auto old_chain = language_state(*document).morph_data;
  // Stores walk+V in the cache before the module changes; the checks after the change rely on this
  // entry.
  EXPECT_EQ(old_chain->first("walk"), Texts{"walk+V"});

  const auto other = tir::testing::make_language_module("yy");
  // Sets the morph chain only, so guessers, named chains and postagger must be gone after the
  // change and not carried over from the old module.
  other->data->morph_chain = {word(tir::testing::lexicon_afst({"walk:walk[+Nn-Std]"}))};
  document->set_languge_module(other);
  EXPECT_NE(language_state(*document).morph_data, old_chain);
  EXPECT_EQ(language_state(*document).morph_data->lookups.size(), 1u);
  EXPECT_TRUE(language_state(*document).morph_data->guessers.empty());
  EXPECT_TRUE(language_state(*document).named_lookups.empty());
  EXPECT_EQ(language_state(*document).morph_data->postagger, nullptr);
  EXPECT_EQ(language_state(*document).lookup_cache, cache);
  EXPECT_EQ(language_state(*document).morph_data->first("walk"), Texts{"walk+V"})
      << "cached with the old module";
  // One result and not two: the cached analysis is not combined with the one the new network would
  // give.
  EXPECT_EQ(language_state(*document).morph_data->lookup("walk").size(), 1u);
  // Only an emptied cache lets the new network answer. Until then a document goes on returning
  // what the old module found for words it has already seen.
  cache->clear();
  EXPECT_EQ(language_state(*document).morph_data->first("walk"), Texts{"walk+Nn-Std"});
}

TEST_F(DocumentSetUp, DocumentsShareNetworksOnly) {
  tir::testing::BlackboardFactory factory("{}", module);
  const auto first = factory.make_bound();
  const auto second = factory.make_bound();
  ASSERT_NE(language_state(*first).morph_data, language_state(*second).morph_data);
  ASSERT_NE(language_state(*first).lookup_cache, language_state(*second).lookup_cache);
  for (std::size_t i = 0; i < 2; ++i) {
    // The cast to a reference throws if a chain holds something other than a proxy, and that fails
    // the test.
    const auto& a =
        dynamic_cast<const LookupProxy&>(*language_state(*first).morph_data->lookups[i]);
    const auto& b =
        dynamic_cast<const LookupProxy&>(*language_state(*second).morph_data->lookups[i]);
    // The lookup objects differ as well: each document has its own, although both are made from
    // the descriptors of one module.
    EXPECT_NE(a.lookup_interface, b.lookup_interface);
    EXPECT_EQ(a.blackboard, first.get());
    EXPECT_EQ(b.blackboard, second.get());
  }
  EXPECT_EQ(language_state(*first).morph_data->first("walk"), Texts{"walk+V"});
  // The lookup in the first document left no entry in the second.
  EXPECT_EQ(language_state(*second).lookup_cache->lookup("walk"), nullptr);
}

}  // namespace
