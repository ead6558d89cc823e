// analyse: the language's view of a text, sentence by sentence, without a domain.
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "heap_room.h"
#include "library.h"

namespace vexlan::cli {

const char* const kAnalyseHelp =
    "usage: vexlan analyse [OPTIONS] [FILE|-]\n"
    "\n"
    "Analyses the file (standard input for '-' or nothing) and prints each sentence as\n"
    "  sentence START-END\n"
    "followed by one line per token:\n"
    "  START-END <tab> TEXT <tab> READING | READING... [<tab> PROPERTIES]\n"
    "where a reading is stem/POS, +EXTRA for each further tag and (PART PART...) for the parts\n"
    "of a compound. Offsets are byte offsets, END exclusive.\n"
    "\n"
    "options:\n"
    "      --json           print the result document instead\n"
    "      --language NAME  the language of the text (default: english)\n"
    "      --data DIR       the language data folder (else VEXLAN_DATA, else the installed one)\n"
    "      --sentences MODE how sentences are split: layout (a line break ends one where the\n"
    "                       writer ended the line), lines (every line break ends one), paragraphs\n"
    "                       (only an empty line does) or icu (ICU's rules); default: the\n"
    "                       language package's setting\n"
    "  -h, --help           show this help\n"
    "\n"
    "exit status: 0 analysed, 1 the input could not be read or analysed, 2 misuse\n";

namespace {

// A little more than the analysis of one byte of English text holds at its peak (tokens,
// readings, sentences); room never touched costs address space only. The result JSON of --json
// is never kept whole.
constexpr std::size_t kHeapBytesPerTextByte = 64;

bool write_to_stream(const char* data, std::size_t size, void* context) {
  auto& out = *static_cast<std::ostream*>(context);
  return static_cast<bool>(out.write(data, static_cast<std::streamsize>(size)));
}

const std::vector<OptionSpec> kAnalyseOptions = {{"json", 0, false},
                                                 {"language", 0, true},
                                                 {"data", 0, true},
                                                 {"sentences", 0, true},
                                                 {"help", 'h', false}};

}  // namespace

int analyse_command(int argc, char** argv, int first) {
  const Arguments arguments(kAnalyseOptions, argc, argv, first);
  if (arguments.has("help")) {
    std::cout << kAnalyseHelp;
    return 0;
  }
  if (arguments.operands().size() > 1) throw UsageError("analyse takes one file, or '-'");
  check_sentence_mode(arguments);
  const std::string input = arguments.operands().empty() ? "-" : arguments.operands()[0];
  const std::string data = data_folder(arguments);
  const std::string text = read_input(input);
  make_heap_room(text.size() * kHeapBytesPerTextByte);
  const Handle engine = make_engine(data);
  const Handle analyzer = make_analyzer(engine.get(), arguments);
  ErrorRecord error;
  const Handle document = checked(
      tir_api_analyze_document(analyzer.get(), text.data(), text.size(), nullptr, 0, &error), error,
      "cannot analyse " + input);
  if (arguments.has("json")) {
    // Straight to the output as it is written: the whole text would take about 11 bytes per
    // byte of input.
    if (!tir_api_write_result_json(document.get(), write_to_stream, &std::cout, &error)) {
      throw Failure("no result for " + input + ": " + error.message());
    }
    std::cout << '\n';
  } else if (!tir_api_write_result_lines(document.get(), write_to_stream, &std::cout, &error)) {
    throw Failure("no result for " + input + ": " + error.message());
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace vexlan::cli
