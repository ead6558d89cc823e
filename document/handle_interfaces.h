// The empty interfaces through which the C interface's handles name the analyzer, the document
// and the domain (api/object.h): the objects derive from them here, below the interface, so that
// no layer under it includes the interface's headers. Header-only.
#pragma once

namespace tir::api {

class AnalyzerInterface {
 public:
  virtual ~AnalyzerInterface() = default;
};

class BlackboardInterface {
 public:
  virtual ~BlackboardInterface() = default;
};

class DomainInterface {
 public:
  virtual ~DomainInterface() = default;
};

}  // namespace tir::api
