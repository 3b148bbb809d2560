// The pages of a new, empty database: the header and the four system tables with the catalog
// rows, access entries, usage maps and index pages the Jet engine itself writes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/index/index_format.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace f = format;

namespace {

// Security identifiers of a Jet-made file: A owns the containers and system tables, B owns the
// database object; S2 and S3 hold further rights. Jet derives them from a per-file value; any
// consistent set works, this one keeps the relation every Jet file shows (B = A ^ 0102,
// S2 = A ^ 0007, S3 = A ^ 0002).
const std::string kSidA("\x65\x89", 2);
// The relation is taken byte by byte in stored order: 65 89 ^ 01 02 gives 64 8B for B, 65 89 ^ 00
// 07 gives 65 8E for S2.
const std::string kSidB("\x64\x8B", 2);
const std::string kSidS2("\x65\x8E", 2);
const std::string kSidS3("\x65\x8B", 2);

constexpr uint8_t kFixedSystem = f::kColumnFlagSystem | f::kColumnFlagUpdatable;  // + fixed bit
constexpr uint8_t kSidColumn = f::kColumnFlagSystemSid | kFixedSystem;

// The place of an entry in its list becomes the column number, so reordering a list renumbers the
// table's columns and changes what the index definitions refer to.
struct SystemColumn {
  const char16_t* name;
  ColumnType type;
  uint16_t length;  // variable columns; fixed ones take their type's width
  uint8_t flags = kFixedSystem;
};

// `columns` holds column numbers, not positions in the sorted definition. The place of an entry in
// the list becomes the number of both its real and its logical index, and so decides which root
// page it gets.
struct SystemIndex {
  std::vector<uint16_t> columns;
  uint8_t flags;
  const char16_t* logical_name;
  uint8_t logical_type;
};

// A system table: columns in column-number order; Jet stores them sorted by name.
TableDef SystemTableDef(const std::vector<SystemColumn>& columns, const std::vector<SystemIndex>& indexes) {
  TableDef def;
  def.table_type = f::kTableTypeSystem;
  for (size_t i = 0; i < columns.size(); ++i) {
    ColumnInfo c;
    c.name = columns[i].name;
    c.type = columns[i].type;
    c.number = static_cast<uint16_t>(i);
    c.misc = 0;
    c.flags = columns[i].flags;
    c.length = columns[i].length;
    def.columns.push_back(c);
  }
  // Runs while the columns still stand in number order. The sort below moves whole ColumnInfo
  // entries, so each keeps its number.
  AssignColumnLayout(&def);
  auto by_name = [](const auto& a, const auto& b) { return FoldName(a.name) < FoldName(b.name); };
  // From here on position and number differ: in MSysACEs the order becomes ACM, FInheritable,
  // ObjectId, SID, so ObjectId has number 0 but position 2. Code that fills rows must look
  // positions up.
  std::stable_sort(def.columns.begin(), def.columns.end(), by_name);
  for (size_t k = 0; k < indexes.size(); ++k) {
    RealIndexInfo ri;
    // Keys refer to columns by number, which the sort above left unchanged.
    for (uint16_t number : indexes[k].columns) ri.columns.push_back({number, true});
    ri.flags = indexes[k].flags;
    def.real_indexes.push_back(ri);
    LogicalIndexInfo li;
    li.name = indexes[k].logical_name;
    li.number = static_cast<uint32_t>(k);
    li.real_index = static_cast<uint32_t>(k);
    li.type = indexes[k].logical_type;
    def.logical_indexes.push_back(li);
  }
  // Only the logical indexes are sorted; real_index keeps each tied to its definition. For
  // MSysObjects, Id comes first here although its number and its real index are both 1.
  std::stable_sort(def.logical_indexes.begin(), def.logical_indexes.end(), by_name);
  return def;
}

// Gives the specs in the order of def.columns, by which Table::specs is indexed; call it after the
// columns are sorted.
std::vector<sql::TypeSpec> SpecsOf(const TableDef& def) {
  std::vector<sql::TypeSpec> specs;
  for (const auto& c : def.columns) specs.push_back(SpecOf(c));
  return specs;
}

void BuildHeaderPage(uint8_t* page, double creation_date) {
  std::memset(page, 0, f::kPageSize);
  page[0] = f::kPageHeader;
  page[1] = 0x01;
  std::memcpy(page + f::kHeaderEngineName, f::kEngineName, sizeof f::kEngineName);
  PutU32(page + f::kHeaderVersion, f::kVersionJet4);
  std::memcpy(page + f::kHeaderMaskedStart, f::kHeaderMaskedClearPrefix, sizeof f::kHeaderMaskedClearPrefix);
  PutU16(page + f::kHeaderCodePage, f::kCodePage1252);
  // An empty password, masked with the creation day.
  uint32_t day_mask = static_cast<uint32_t>(static_cast<int32_t>(std::floor(creation_date)));
  // Masking is an XOR, so an all-zero password leaves the mask itself: day 45000.75 gives 45000,
  // repeated every four bytes. The creation date stored below must be the same one, since a reader
  // takes the mask from it. The cast by way of int32_t keeps a date before day 0 well defined.
  for (size_t i = 0; i < f::kHeaderPasswordSize; i += 4) PutU32(page + f::kHeaderPassword + i, day_mask);
  PutU16(page + f::kHeaderUnknownWord, f::kHeaderUnknownWordValue);
  PutU16(page + f::kHeaderSortOrder, f::kSortOrderGeneral);
  page[f::kHeaderSortVersion] = 0;
  PutDouble(page + f::kHeaderCreationDate, creation_date);
  // Must follow the writes to the fields it covers, because a later write there would stay
  // unmasked. RC4 only XORs a key stream, so the same call would also undo it. The fields set
  // after this point stay as written.
  Rc4Xor(f::kHeaderRc4Key, sizeof f::kHeaderRc4Key, page + f::kHeaderMaskedStart, f::kHeaderMaskedSize);
  PutU32(page + f::kHeaderConstant1620, f::kHeaderConstant1620Value);
  // Four bytes: the three characters and their terminating zero.
  std::memcpy(page + f::kHeaderVersionText, "4.0", 4);
  PutU16(page + f::kHeaderWordTable, 0x0101);
  // Fills the other 255 words of the 512-byte table, from offset 2 to 510; only the first word
  // differs.
  for (size_t i = 2; i < 512; i += 2) PutU16(page + f::kHeaderWordTable + i, 0x0100);
}

}  // namespace

// Builds the file through the engine's own page, table and row routines. The order of the NewPage
// calls settles the page numbers, and Jet expects the header on page 0, the global map on page 1
// and the MSysObjects definition on page 2, so nothing may be allocated in between.
Status WriteEmptyDatabase(PageFile* file, double creation_date) {
  if (file->PageCount() != 0) return Status(StatusCode::kInvalidArgument, "The page file is not empty.");
  // A page file the engine writes into but never closes: the caller owns `file`.
  struct Borrowed : PageFile {
    // Impl takes ownership of the PageFile it is given; with this wrapper its destructor deletes
    // only the wrapper. `inner` must outlive it.
    explicit Borrowed(PageFile* inner) : inner_(inner) {}
    Status Read(uint32_t page, uint8_t* out) override { return inner_->Read(page, out); }
    Status Write(uint32_t page, const uint8_t* data) override { return inner_->Write(page, data); }
    uint32_t PageCount() const override { return inner_->PageCount(); }
    Status Sync() override { return inner_->Sync(); }
    PageFile* inner_;
  };
  Engine::Impl impl(std::make_unique<Borrowed>(file), "", EngineOptions{});

  // Page plan of a Jet-made file: header, global map, four TDEFs, the usage-map page, seven
  // index roots; the catalog data pages follow when the first rows arrive.
  ASSIGN_OR_RETURN(uint32_t header, impl.NewPage(PageRole::kTableDef));
  ASSIGN_OR_RETURN(CachedPage * header_page, impl.GetPage(header, PageRole::kTableDef));
  BuildHeaderPage(header_page->bytes.data(), creation_date);
  // The number is not used, but taking the page here keeps the definitions behind it.
  ASSIGN_OR_RETURN(uint32_t global, impl.NewPage(PageRole::kGlobalMap));
  (void)global;
  // In the order MSysObjects, MSysACEs, MSysQueries, MSysRelationships. These page numbers also
  // serve as the tables' catalog ids below.
  uint32_t tdefs[4];
  for (uint32_t& p : tdefs) {
    ASSIGN_OR_RETURN(p, impl.NewPage(PageRole::kTableDef));
  }
  // Set before the first SetUpTable, so that a page taking usage-map rows is already there when
  // the tables need their maps.
  ASSIGN_OR_RETURN(impl.map_page_, impl.NewPage(PageRole::kMapRows));
  ASSIGN_OR_RETURN(CachedPage * map_page, impl.GetPage(impl.map_page_, PageRole::kMapRows));
  InitDataPage(map_page->bytes.data(), f::kOwnerUsageMaps);
  // One root per real index: two for MSysObjects, one each for MSysACEs and MSysQueries, three for
  // MSysRelationships.
  uint32_t roots[7];
  for (uint32_t& p : roots) {
    ASSIGN_OR_RETURN(p, impl.NewPage(PageRole::kIndex));
  }

  using CT = ColumnType;
  const uint8_t var = kFixedSystem;
  // The first index covers columns 1 and 2, ParentId and Name, so a name may occur again under
  // another parent but not twice under the same one.
  TableDef objects = SystemTableDef(
      {{u"Id", CT::kLong, 0},           {u"ParentId", CT::kLong, 0},      {u"Name", CT::kText, 510, var},
       {u"Type", CT::kInteger, 0},      {u"DateCreate", CT::kDateTime, 0}, {u"DateUpdate", CT::kDateTime, 0},
       {u"Owner", CT::kBinary, 510, kSidColumn}, {u"Flags", CT::kLong, 0}, {u"Database", CT::kMemo, 0},
       {u"Connect", CT::kMemo, 0},      {u"ForeignName", CT::kText, 510}, {u"RmtInfoShort", CT::kBinary, 510},
       {u"RmtInfoLong", CT::kOle, 0},   {u"Lv", CT::kOle, 0},             {u"LvProp", CT::kOle, 0},
       {u"LvModule", CT::kOle, 0},      {u"LvExtra", CT::kOle, 0}},
      {{{1, 2}, index::kUniqueIndexFlags, u"ParentIdName", f::kLogicalIndexOrdinary},
       {{0}, index::kUniqueIndexFlags, u"Id", f::kLogicalIndexPrimary}});
  // The index is not unique, because an object has one row per SID: MSysObjects itself gets two
  // below.
  TableDef aces = SystemTableDef(
      {{u"ObjectId", CT::kLong, 0}, {u"SID", CT::kBinary, 510, kSidColumn}, {u"ACM", CT::kLong, 0},
       {u"FInheritable", CT::kBoolean, 0}},
      {{{0}, index::kIndexFlagAlwaysSet | index::kIndexFlagRequired, u"ObjectId", f::kLogicalIndexOrdinary}});
  // One query takes several rows, so ObjectId alone is no key; Attribute and Order complete it.
  // The table starts without rows.
  TableDef queries = SystemTableDef(
      {{u"ObjectId", CT::kLong, 0}, {u"Attribute", CT::kByte, 0}, {u"Order", CT::kBinary, 510},
       {u"Name1", CT::kText, 510}, {u"Name2", CT::kText, 510}, {u"Expression", CT::kMemo, 0},
       {u"Flag", CT::kInteger, 0}, {u"LvExtra", CT::kLong, 0}},
      {{{0, 1, 2}, index::kUniqueIndexFlags, u"ObjectIdAttribute", f::kLogicalIndexPrimary}});
  // Not unique either: a relationship over several columns has one row per column, all with the
  // same szRelationship.
  const uint8_t ignore_nulls = index::kIndexFlagAlwaysSet | index::kIndexFlagIgnoreNulls;
  TableDef relationships = SystemTableDef(
      {{u"szRelationship", CT::kText, 510}, {u"grbit", CT::kLong, 0}, {u"ccolumn", CT::kLong, 0},
       {u"icolumn", CT::kLong, 0}, {u"szObject", CT::kText, 510}, {u"szColumn", CT::kText, 510},
       {u"szReferencedObject", CT::kText, 510}, {u"szReferencedColumn", CT::kText, 510}},
      {{{0}, ignore_nulls, u"szRelationship", f::kLogicalIndexOrdinary},
       {{4}, ignore_nulls, u"szObject", f::kLogicalIndexOrdinary},
       {{6}, ignore_nulls, u"szReferencedObject", f::kLogicalIndexOrdinary}});

  // The specs and the size of not_null are taken from `def` before it is moved away. No column is
  // marked required, so the rows below may leave columns NULL.
  auto set_up = [&](TableDef def, const char16_t* name, uint32_t tdef, std::vector<uint32_t> root_pages) {
    auto specs = SpecsOf(def);
    std::vector<bool> not_null(def.columns.size(), false);
    return impl.SetUpTable(std::move(def), name, Engine::Impl::TablePlan{tdef, std::move(root_pages)},
                           std::move(specs), std::move(not_null));
  };
  // Root pages are matched to real indexes by position: roots[0] goes to ParentIdName and roots[1]
  // to Id. The returned pointer stays good while further tables are set up, since Impl holds each
  // Table in its own unique_ptr.
  ASSIGN_OR_RETURN(Table * t_objects, set_up(objects, u"MSysObjects", tdefs[0], {roots[0], roots[1]}));
  ASSIGN_OR_RETURN(Table * t_aces, set_up(aces, u"MSysACEs", tdefs[1], {roots[2]}));
  ASSIGN_OR_RETURN(Table * t_queries, set_up(queries, u"MSysQueries", tdefs[2], {roots[3]}));
  ASSIGN_OR_RETURN(Table * t_relationships,
                   set_up(relationships, u"MSysRelationships", tdefs[3], {roots[4], roots[5], roots[6]}));
  (void)t_queries;
  (void)t_relationships;

  struct ObjectRow {
    int32_t id;
    int32_t parent;
    const char16_t* name;
    int16_t type;
    const std::string* owner;
  };
  // A table's id is the page number of its definition, while containers and the database object
  // have fixed ids. The root object appears only as a parent and gets no row.
  const ObjectRow object_rows[] = {
      {f::kTablesContainerId, f::kRootObjectId, u"Tables", f::kObjectTypeContainer, &kSidA},
      {f::kDatabasesContainerId, f::kRootObjectId, u"Databases", f::kObjectTypeContainer, &kSidA},
      {f::kRelationshipsContainerId, f::kRootObjectId, u"Relationships", f::kObjectTypeContainer, &kSidA},
      {f::kDatabaseObjectId, f::kDatabasesContainerId, u"MSysDb", f::kObjectTypeDatabase, &kSidB},
      {static_cast<int32_t>(tdefs[0]), f::kTablesContainerId, u"MSysObjects", f::kObjectTypeTable, &kSidA},
      {static_cast<int32_t>(tdefs[1]), f::kTablesContainerId, u"MSysACEs", f::kObjectTypeTable, &kSidA},
      {static_cast<int32_t>(tdefs[2]), f::kTablesContainerId, u"MSysQueries", f::kObjectTypeTable, &kSidA},
      {static_cast<int32_t>(tdefs[3]), f::kTablesContainerId, u"MSysRelationships", f::kObjectTypeTable, &kSidA},
  };
  // Finds the position by name because def.columns is sorted by name. `column` must name a column
  // of `t`, as the result of ColumnIndex is used directly as an index.
  auto set = [](const Table& t, std::vector<Value>& values, std::u16string_view column, Value v) {
    values[ColumnIndex(t, column)] = std::move(v);
  };
  for (const ObjectRow& r : object_rows) {
    // Columns not set below, such as Connect and LvProp, stay NULL. Flags passes through int32_t
    // so that a set top bit becomes a negative number, which fits a signed Long.
    std::vector<Value> row(t_objects->def.columns.size(), NullValue{});
    set(*t_objects, row, u"Id", static_cast<int64_t>(r.id));
    set(*t_objects, row, u"ParentId", static_cast<int64_t>(r.parent));
    set(*t_objects, row, u"Name", std::u16string(r.name));
    set(*t_objects, row, u"Type", static_cast<int64_t>(r.type));
    set(*t_objects, row, u"DateCreate", DateTimeValue{creation_date});
    set(*t_objects, row, u"DateUpdate", DateTimeValue{creation_date});
    set(*t_objects, row, u"Owner", *r.owner);
    set(*t_objects, row, u"Flags", static_cast<int64_t>(static_cast<int32_t>(f::kObjectFlagSystem)));
    // Rows are stored only after all 1 + 1 + 4 + 1 + 7 = 14 planned pages are taken, so the data
    // pages come after them.
    RETURN_IF_ERROR(impl.InsertRow(*t_objects, row));
  }

  struct AceRow {
    int32_t object;
    const std::string* sid;
    int32_t acm;
    bool inheritable;
  };
  // ObjectId here must equal the Id stored in MSysObjects, hence the same conversion of the same
  // page numbers.
  const int32_t o = static_cast<int32_t>(tdefs[0]);
  const int32_t a = static_cast<int32_t>(tdefs[1]);
  const int32_t q = static_cast<int32_t>(tdefs[2]);
  const int32_t r = static_cast<int32_t>(tdefs[3]);
  // Each object listed above has at least one entry. The inheritable ones are those of S2 and S3
  // on the Tables and Relationships containers. ContainerSids reads a container's SIDs to give new
  // objects in it their entries, so changing these rows also affects tables created later.
  const AceRow ace_rows[] = {
      {o, &kSidB, 0x60000, false},
      {a, &kSidB, 0x60000, false},
      {q, &kSidB, 0x60000, false},
      {r, &kSidB, 0xE0000, false},
      {f::kTablesContainerId, &kSidS2, 0xF00FE, true},
      {f::kTablesContainerId, &kSidB, 0x60001, false},
      {f::kRelationshipsContainerId, &kSidS2, 0xF00FE, true},
      {f::kRelationshipsContainerId, &kSidB, 0x60001, false},
      {f::kDatabasesContainerId, &kSidB, 0x60000, false},
      {f::kDatabaseObjectId, &kSidB, 0x6000E, false},
      {f::kDatabaseObjectId, &kSidS3, 0xE, false},
      {q, &kSidS3, 0x14, false},
      {r, &kSidS3, 0x14, false},
      {o, &kSidS3, 0x14, false},
      {f::kTablesContainerId, &kSidS3, 0xFFEFF, true},
      {f::kRelationshipsContainerId, &kSidS3, 0xFFFFF, true},
  };
  for (const AceRow& ace : ace_rows) {
    std::vector<Value> row(t_aces->def.columns.size(), NullValue{});
    set(*t_aces, row, u"ObjectId", static_cast<int64_t>(ace.object));
    set(*t_aces, row, u"SID", *ace.sid);
    set(*t_aces, row, u"ACM", static_cast<int64_t>(ace.acm));
    set(*t_aces, row, u"FInheritable", ace.inheritable);
    RETURN_IF_ERROR(impl.InsertRow(*t_aces, row));
  }
  // The inserts only collected index entries; this writes them into the index pages, which Flush
  // then sends to the file, so it has to come first. An earlier error returns before both, and the
  // file holds a complete database only when the result is OK.
  RETURN_IF_ERROR(impl.FinishIndexes());
  return impl.Flush();
}

}  // namespace rowvane::target
