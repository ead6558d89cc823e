// Compile-on-load for the life of a scope: the compiler is installed as the domain loader's
// builder, as the C interface installs it in a host, and whatever was installed before comes back.
#pragma once

#include "compiler/builder/build_driver.h"
#include "domain/compile_check.h"

namespace tir::testing {

class CompilerAsDomainBuilder {
 public:
  CompilerAsDomainBuilder() : before_(domain_builder()) {
    install_domain_builder(&compiler::build_domain);
  }
  ~CompilerAsDomainBuilder() { install_domain_builder(before_); }
  CompilerAsDomainBuilder(const CompilerAsDomainBuilder&) = delete;
  CompilerAsDomainBuilder& operator=(const CompilerAsDomainBuilder&) = delete;

 private:
  DomainBuilder before_;
};

}  // namespace tir::testing
