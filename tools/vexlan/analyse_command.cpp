// analyse: the language's view of a text, sentence by sentence, without a domain.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "library.h"

namespace vexlan::cli {

using nlohmann::json;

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
    "  -h, --help           show this help\n"
    "\n"
    "exit status: 0 analysed, 1 the input could not be read or analysed, 2 misuse\n";

namespace {

const std::vector<OptionSpec> kAnalyseOptions = {
    {"json", 0, false}, {"language", 0, true}, {"data", 0, true}, {"help", 'h', false}};

std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// Line breaks and tabs in a token would break its line.
std::string one_line(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// [stem, pos, extra..., [part...]?] as stem/POS+EXTRA(PART PART).
std::string reading_text(const json& reading) {
  if (!reading.is_array() || reading.size() < 2) return "?";
  std::string out = one_line(text_of(reading[0])) + '/' + text_of(reading[1]);
  for (std::size_t i = 2; i < reading.size(); ++i) {
    if (reading[i].is_string()) {
      out += '+' + reading[i].get<std::string>();
    } else if (reading[i].is_array()) {
      out += '(';
      for (std::size_t p = 0; p < reading[i].size(); ++p) {
        if (p != 0) out += ' ';
        out += reading_text(reading[i][p]);
      }
      out += ')';
    }
  }
  return out;
}

std::string span(const json& item) {
  return std::to_string(item[1].get<std::size_t>()) + '-' +
         std::to_string(item[2].get<std::size_t>());
}

bool is_item(const json& item) {
  return item.is_array() && item.size() >= 4 && item[0].is_number_integer() &&
         item[1].is_number_unsigned() && item[2].is_number_unsigned();
}

void write_analysis(const json& result, std::ostream& out) {
  const auto sentences = result.find("sentences");
  if (sentences == result.end() || !sentences->is_array()) return;
  for (const json& sentence : *sentences) {
    if (!is_item(sentence) || !sentence[3].is_array()) continue;
    out << "sentence " << span(sentence) << '\n';
    for (const json& item : sentence[3]) {
      if (!is_item(item) || item[0] != 3) continue;
      out << "  " << span(item) << '\t' << one_line(text_of(item[3])) << '\t';
      if (item.size() > 5 && item[5].is_array()) {
        for (std::size_t r = 0; r < item[5].size(); ++r) {
          if (r != 0) out << " | ";
          out << reading_text(item[5][r]);
        }
      }
      if (item.size() > 4 && item[4].is_array() && !item[4].empty()) {
        out << '\t';
        for (std::size_t p = 0; p < item[4].size(); ++p) {
          if (p != 0) out << ' ';
          out << text_of(item[4][p]);
        }
      }
      out << '\n';
    }
  }
}

}  // namespace

int analyse_command(int argc, char** argv, int first) {
  const Arguments arguments(kAnalyseOptions, argc, argv, first);
  if (arguments.has("help")) {
    std::cout << kAnalyseHelp;
    return 0;
  }
  if (arguments.operands().size() > 1) throw UsageError("analyse takes one file, or '-'");
  const std::string input = arguments.operands().empty() ? "-" : arguments.operands()[0];
  const std::string data = data_folder(arguments);
  const std::string text = read_input(input);
  const Handle engine = make_engine(data);
  const Handle analyzer = make_analyzer(engine.get(), arguments);
  ErrorRecord error;
  const Handle document = checked(
      tir_api_analyze_document(analyzer.get(), text.data(), text.size(), nullptr, 0, &error), error,
      "cannot analyse " + input);
  std::size_t length = 0;
  const char* buffer = tir_api_get_result_json_buffer(document.get(), &length, &error);
  if (buffer == nullptr) throw Failure("no result for " + input + ": " + error.message());
  if (arguments.has("json")) {
    std::cout.write(buffer, static_cast<std::streamsize>(length)) << '\n';
  } else {
    const json result = json::parse(buffer, buffer + length, nullptr, false);
    if (result.is_discarded()) throw Failure("the result for " + input + " is not JSON");
    write_analysis(result, std::cout);
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace vexlan::cli
