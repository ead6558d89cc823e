// The object layer over the engine's C interface, for C++ hosts: engines, analyzers, domains and
// analysed documents as value objects that own references on their handles, failed calls as
// exceptions, and results read back into sentences, tokens and concepts. Header only; link the
// engine's shared library.
#pragma once

#include "api/domain_collection.h"
#include "api/vexlan_analyzer.h"
#include "api/vexlan_common.h"
#include "api/vexlan_domain.h"
#include "api/vexlan_engine.h"
#include "api/vexlan_results.h"
