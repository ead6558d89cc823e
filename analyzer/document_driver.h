// The stages that Analyzer::generate drives after splitting: compound pruning and FST
// disambiguation of the readings. Both work on one document, on the caller's thread.
#pragma once

namespace tir {

class Blackboard;

// Of a compound token's readings (token flag 0x1) keeps the first and each later one with
// fewer components than the last kept. Visits the tokens of every sentence and those at the top
// level. Always true.
bool auto_disambiguate(Blackboard& blackboard);
// Scores the tokens with two or more readings, sentence by sentence, with the postagger network
// of the document's lookup chain and removes the readings below the best. Always true.
bool disambiguate(Blackboard& blackboard);

}  // namespace tir
