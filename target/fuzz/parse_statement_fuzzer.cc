// Fuzz target: any bytes as a statement. Parsing must never crash, and whatever parses must keep
// its invariants (literal positions inside the statement, one direction per index column).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "target/sql/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rowvane::target::sql;
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const rowvane::Result<Statement> result = ParseStatement(sql);
  if (!result.ok()) {
    if (result.status().message().empty()) std::abort();
    return 0;
  }
  if (const auto* insert = std::get_if<Insert>(&*result)) {
    if (insert->values.empty()) std::abort();
    for (const Literal& literal : insert->values) {
      if (literal.position >= size) std::abort();
    }
  } else if (const auto* index = std::get_if<CreateIndex>(&*result)) {
    if (index->columns.empty() || index->columns.size() != index->descending.size()) std::abort();
  } else if (const auto* table = std::get_if<CreateTable>(&*result)) {
    if (table->columns.empty()) std::abort();
  }
  return 0;
}
