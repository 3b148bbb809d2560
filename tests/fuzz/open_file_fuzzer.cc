// Fuzz target: any bytes as a database file. Opening must refuse what it cannot trust with an
// error and never read or write outside a page; what opens must take, on a table it already had,
// a row of that table's own values, an index and a description, then a new table with a row,
// and a close, without crashing.
#include <algorithm>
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
  // The first table the file already had takes a row of NULLs and a copy of its first row
  // (values of its own column types, long values included; a key refuses it as a duplicate),
  // an index over its first column and a description, so its rows, pages, indexes and catalog
  // row are read, extended and rewritten.
  std::vector<TableSummary> tables = engine.Tables();
  if (!tables.empty()) {
    const std::string& table = tables.front().name;
    auto columns = engine.ColumnNames(table);
    if (columns.ok() && !columns->empty()) {
      auto rows = engine.ReadRows(table);
      (void)engine.InsertValues(table, nullptr, std::vector<Value>(columns->size(), NullValue{}));
      if (rows.ok() && !rows->empty()) (void)engine.InsertValues(table, nullptr, rows->front());
      sql::CreateIndex index;
      index.index = "fuzz index";
      index.table = table;
      index.columns = {columns->front()};
      index.descending = {false};
      (void)engine.CreateIndex(index);
      (void)engine.SetDescription(table, columns->front(), "fuzz");
      (void)engine.FinishTable(table);
    }
  }
  Run(engine, "CREATE TABLE `fuzz new` (id LONG, word TEXT(20), note MEMO, PRIMARY KEY (id))");
  Run(engine, "INSERT INTO `fuzz new` VALUES (7, 'seven', 'a note')");
  (void)engine.Close();
  return 0;
}
