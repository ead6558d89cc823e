// The plug-in hooks around the analysis of one document: the functions named by the document
// options "open_document" and "close_document", called with the document's "id" ("none" when
// it has none). Nothing is called when the analyzer does not allow plug-ins. A plug-in's error
// is raised as the exception its record names. The plug-in's context record holds the document
// and no match.
#pragma once

#include <string>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace tir {

class Blackboard;
class EngineInterface;

namespace plugins {

std::string open_document(const EngineInterface* engine, const std::string& uri,
                          const std::vector<vexlan::plugins::DataObject>& arguments);
std::string close_document(const EngineInterface* engine, const std::string& uri,
                           const std::vector<vexlan::plugins::DataObject>& arguments);

}  // namespace plugins

// False only when the open hook answered exactly "false": the document is then not analysed.
bool open_document(Blackboard& document);
// The answer of the close hook is dropped.
void close_document(Blackboard& document);

}  // namespace tir
