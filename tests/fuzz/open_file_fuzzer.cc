// Fuzz target: any bytes as a database file. Opening must refuse what it cannot trust with an
// error and never read or write outside a page; what opens must take a new table, a row in it,
// a row in a table it already had, and a close, without crashing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "target/engine.h"
#include "target/page_file.h"
#include "target/sql/parser.h"

namespace {

using namespace rowvane::target;

void Run(Engine& engine, const char* sql) {
  auto parsed = sql::ParseStatement(sql);
  if (!parsed.ok()) return;
  if (const auto* create = std::get_if<sql::CreateTable>(&*parsed)) {
    (void)engine.CreateTable(*create);
  } else if (const auto* insert = std::get_if<sql::Insert>(&*parsed)) {
    (void)engine.Insert(*insert);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kPage = 4096;
  // Whole pages only, and at most 64 of them: more pages add time, not new structures.
  const size_t pages = std::min<size_t>(size / kPage, 64);
  if (pages == 0) return 0;
  auto file = std::make_unique<MemoryPageFile>();
  file->mutable_bytes().assign(data, data + pages * kPage);
  EngineOptions options;
  options.max_pages = 256;  // keeps a damaged size field from growing the file for long
  auto opened = Engine::Open(std::move(file), "fuzz.mdb", options);
  if (!opened.ok()) return 0;
  Engine& engine = **opened;
  // A row of NULLs in the first table the file already had: the row is placed on its pages
  // and its indexes are read or rebuilt from its rows.
  std::vector<TableSummary> tables = engine.Tables();
  if (!tables.empty()) {
    auto columns = engine.ColumnNames(tables.front().name);
    if (columns.ok()) {
      std::vector<Value> nulls(columns->size(), NullValue{});
      (void)engine.InsertValues(tables.front().name, nullptr, std::move(nulls));
      (void)engine.ReadRows(tables.front().name);
    }
  }
  Run(engine, "CREATE TABLE `fuzz new` (id LONG, word TEXT(20), note MEMO, PRIMARY KEY (id))");
  Run(engine, "INSERT INTO `fuzz new` VALUES (7, 'seven', 'a note')");
  (void)engine.Close();
  return 0;
}
