// The services a document of this runtime gets from the libraries above the document model; the
// analyzer hands them to every document it makes.
#pragma once

#include "document/document_services.h"

namespace tir {

// A constant that lives as long as the process.
const DocumentServices& runtime_document_services();

}  // namespace tir
