// Imports the result texts of the morphological lookups into token readings. A text is either
// "stem+POS+extra..." (a leading '\' is dropped, so a stem may begin with '#' or '\') or a
// compound "#[+prop...#][$stem[+POS]#]comp1#comp2..." whose components are stem+POS+extra....
// Malformed texts never throw: they are reported on standard error and skipped or repaired.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "document/result_list.h"

namespace tir {

// Appends the reading of one result text; `weight` is used by the simple form only (compound
// readings weigh 1.0). A compound text also sets token flag 0x1.
void import_result_in_token_obj(Token* token, const std::string& text, double weight);

// Replaces the token's readings by those of `results`, each simple one weighing 1/n; an empty
// list keeps the readings. Sets token flag 0x10 when the token ends up with the property "tag".
void assign_afst_results_token_obj(Token* token, const std::vector<std::string>& results);
// The same for a lookup's shared list (null: none). A list is never changed once shared, so the
// readings made of it the first time are kept with the list, and every token that meets the list
// again (a word's next occurrence, here or in the next document, on any thread) shares them
// instead of parsing its texts once more. Lists with compound or malformed texts, whose import
// also changes the token or reports, are imported every time.
void assign_shared_results_token_obj(Token* token, const afst::ResultList* results);
inline void assign_shared_results_token_obj(Token* token,
                                            const std::shared_ptr<const afst::ResultList>& results) {
  assign_shared_results_token_obj(token, results.get());
}
// As assign_afst_results_token_obj, keeping the existing readings.
void append_afst_results_token_obj(Token* token, const std::vector<std::string>& results);

// Removes every reading that has `extra` among its extra properties.
void remove_pos_with_morpho_syntax(Token* token, const std::string& extra);

}  // namespace tir
