// Loading of a compiled domain's lexicons into its facade: one lexicon per text stream from the
// rows "entities_<stream name>", and the build's lexicon statistics from the row "lexicon_info".
// Called by the domain loader, on its thread, before documents see the facade.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace tir {

class DomainFacade;

// Walks the stream names in byte order and files a lexicon under each name's stream type when
// the database has its row and the type has no lexicon yet: "lemma" hides "stem" and
// "normalized_lemma" hides "normalized_stem"; lexicons already present stay. An unreadable row
// or a bad "input" attribute throws tir::Exception naming the row; lexicons filed before stay.
void load_lexicons(DomainFacade& facade, std::shared_ptr<sqlite3> database);

// Stores the JSON document of the row "lexicon_info" as info["dom"]["lexicons"] (creating the
// information document when the facade has none); without the row nothing changes. DATA that is
// not one JSON value, or nests deeper than tir::json::max_depth, throws tir::Exception naming
// the row and changes nothing.
void load_lexicon_info(DomainFacade& facade, std::shared_ptr<sqlite3> database);

}  // namespace tir
