// Relationships through the SQL session: the catalog rows and paired foreign-key indexes as the
// readers find them, integrity on later inserts (also in a later session), refused definitions,
// ALTER TABLE ... ADD CONSTRAINT over rows already there, and a write that fails part-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "target/encoding.h"
#include "target/engine.h"
#include "target/jet4_format.h"
#include "target/page_file.h"
#include "target/sql/parser.h"
#include "target/table_def.h"
#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

namespace f = format;
using rowvane::testing::CheckIndexes;
using rowvane::testing::CheckWithReaders;
using rowvane::testing::JetCheck;
using rowvane::testing::MdbExport;
using rowvane::testing::RunCommand;
using testing::ReadWholeFile;
using testing::ScratchDir;

// Each test gets a new database in its own scratch directory and drives it by SQL through one
// session. Helpers then look at the result three ways: raw bytes, parsed table definitions, and
// external readers. Tests close db_ before handing the file to Definitions, CheckIndexes or the
// readers, so those see a finished file.
class Relationships : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests may assume an open, empty
  // database.
  void SetUp() override {
    path_ = dir_.File("r.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path_).ok());
    ASSERT_TRUE(db_.Open(path_).ok());
  }
  // ASSERT_TRUE returns from this helper only, not from the calling test. A failed statement is
  // therefore reported with its SQL and status, and the test's later lines still run.
  void Exec(const std::string& sql) {
    Status s = db_.Execute(sql);
    ASSERT_TRUE(s.ok()) << sql << " -> " << s.ToString();
  }
  // Lets a test leave out its external checks where the reader tools are absent; the reason from
  // ReadersAvailable is dropped.
  bool Readers() {
    std::string why;
    return rowvane::testing::ReadersAvailable(&why);
  }
  // Failures are added one by one without stopping, so a single run lists the problems of all the
  // tables.
  void ExpectReadersAgree(const std::vector<std::string>& tables) {
    for (const std::string& problem : CheckWithReaders(path_, tables)) ADD_FAILURE() << problem;
  }
  // The definitions of the file's user tables, by name, read from their TDEF pages.
  std::map<std::string, TableDef> Definitions() {
    // The engine is opened only to learn each table's name and first TDEF page. The definitions
    // themselves are parsed from the bytes read beforehand, so the checks rest on what is in the
    // file and not on the engine's state in memory.
    std::map<std::string, TableDef> out;
    std::vector<uint8_t> bytes = ReadWholeFile(path_);
    auto file = FilePageFile::Open(path_);
    EXPECT_TRUE(file.ok());
    auto engine = Engine::Open(std::move(file).value(), path_);
    EXPECT_TRUE(engine.ok()) << engine.status().ToString();
    for (const TableSummary& t : engine.value()->Tables()) {
      std::string stream;
      // A definition longer than a page continues on a chain of pages, ended by a next-page number
      // of 0. The first page goes in whole, since ParseTableDef wants its header; later pages go
      // in without theirs. A two-page definition thus gives kPageSize + (kPageSize -
      // kTdefPageHeaderSize) bytes.
      for (uint32_t page = t.tdef_page; page != 0;) {
        const uint8_t* p = bytes.data() + size_t{page} * f::kPageSize;
        const uint8_t* from = stream.empty() ? p : p + f::kTdefPageHeaderSize;
        stream.append(reinterpret_cast<const char*>(from), p + f::kPageSize - from);
        page = GetU32(p + f::kTdefNextPage);
      }
      auto def = ParseTableDef(stream);
      EXPECT_TRUE(def.ok()) << t.name << ": " << def.status().ToString();
      // A definition that does not parse is reported above and left out of the map, so the other
      // tables can still be checked.
      if (def.ok()) out[t.name] = std::move(def).value();
    }
    EXPECT_TRUE(engine.value()->Close().ok());
    return out;
  }

  // Members are destroyed in reverse order, so the session in db_ goes before the scratch
  // directory that holds its file. Keep dir_ first.
  ScratchDir dir_;
  std::string path_;
  TargetDatabase db_;
};

// The name must match exactly, including case. The pointer leads into def, so def must outlive it;
// nullptr means that no logical index has the name.
const LogicalIndexInfo* IndexNamed(const TableDef& def, std::u16string_view name) {
  for (const auto& li : def.logical_indexes) {
    if (li.name == name) return &li;
  }
  return nullptr;
}

// Layout of the relation bytes as these tests read them: byte 0 is the side, bytes 1 to 4 the
// partner index's number, bytes 5 to 8 the partner table's TDEF page, byte 9 the update rule and
// byte 10 the delete rule.
uint32_t Partner(const LogicalIndexInfo& li) { return GetU32(li.relation.data() + 1); }
uint32_t PartnerPage(const LogicalIndexInfo& li) { return GetU32(li.relation.data() + 5); }

// Four relationships cover the variants: mixed rules, a composite key, a table referencing itself,
// and one added to a filled table. The file is then checked from the inside out: index pairs in
// the table definitions first, which needs no outside tool, then catalog rows, then what mdbtools
// and Jackcess make of them.
TEST_F(Relationships, EachKindIsWrittenAsTheReadersExpect) {
  Exec("CREATE TABLE cust (id LONG, region TEXT(4), code LONG, name TEXT(20), "
       "CONSTRAINT pk PRIMARY KEY (id), CONSTRAINT rc UNIQUE (region, code))");
  // Cascade updates; set NULL on delete; a composite key named in another order than the
  // referenced unique index; the primary key implied.
  Exec("CREATE TABLE orders (id LONG PRIMARY KEY, cust LONG, r TEXT(4), c LONG, "
       "CONSTRAINT byCust FOREIGN KEY (cust) REFERENCES cust (id) ON UPDATE CASCADE ON DELETE SET NULL, "
       "CONSTRAINT byRegion FOREIGN KEY (c, r) REFERENCES cust (code, region) ON DELETE CASCADE)");
  // Self-referencing, through a column-level reference.
  Exec("CREATE TABLE tree (id LONG PRIMARY KEY, up LONG CONSTRAINT parent REFERENCES tree)");
  Exec("INSERT INTO cust VALUES (1, 'EU', 7, 'Ann')");
  Exec("INSERT INTO cust VALUES (2, 'US', 7, 'Bob')");
  Exec("INSERT INTO orders VALUES (10, 1, 'US', 7)");
  Exec("INSERT INTO orders VALUES (11, NULL, NULL, NULL)");
  Exec("INSERT INTO tree VALUES (1, NULL)");
  Exec("INSERT INTO tree VALUES (2, 1)");
  Exec("INSERT INTO tree VALUES (3, 3)");  // a row may reference itself
  // Added later over a filled table: the referencing side shares the index already there.
  Exec("CREATE TABLE extra (id LONG PRIMARY KEY, owner LONG)");
  // This index exists before the constraint does, so the relationship can share it; the real index
  // count of "extra" is checked for that further down.
  Exec("CREATE INDEX byOwner ON extra (owner)");
  Exec("INSERT INTO extra VALUES (1, 2)");
  Exec("ALTER TABLE extra ADD CONSTRAINT ownedBy FOREIGN KEY (owner) REFERENCES cust ON UPDATE CASCADE");
  ASSERT_TRUE(db_.Close().ok());

  auto defs = Definitions();
  // One relationship as both tables should record it. The rule bytes read 0 for no action, 1 for
  // cascade and 2 for set NULL: byCust, with ON UPDATE CASCADE and ON DELETE SET NULL, is 1 and 2.
  struct Pair {
    std::string child;
    std::u16string relationship;
    std::string parent;
    std::u16string parent_index;
    uint8_t update_rule;
    uint8_t delete_rule;
    std::vector<std::u16string> child_columns;  // of the child's real index, in key order
  };
  // On the parent side the index names are generated, counting up per table in the order the
  // relationships were made: cust gets .rB, .rC and .rD, while tree starts again at .rB. For
  // byRegion the child columns are r, c although the statement says (c, r), because the child's
  // index follows the parent's unique key (region, code).
  const Pair pairs[] = {
      {"orders", u"byCust", "cust", u".rB", 1, 2, {u"cust"}},
      {"orders", u"byRegion", "cust", u".rC", 0, 1, {u"r", u"c"}},
      {"tree", u"parent", "tree", u".rB", 0, 0, {u"up"}},
      {"extra", u"ownedBy", "cust", u".rD", 1, 0, {u"owner"}},
  };
  // TDEF page numbers are not part of what Definitions returns, so a second, short-lived engine
  // collects them for the partner page checks.
  std::map<std::string, uint32_t> pages;
  {
    auto file = FilePageFile::Open(path_);
    auto engine = Engine::Open(std::move(file).value(), path_);
    for (const auto& t : engine.value()->Tables()) pages[t.name] = t.tdef_page;
    ASSERT_TRUE(engine.value()->Close().ok());
  }
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.child + " -> " + p.parent);
    const TableDef& child = defs[p.child];
    const TableDef& parent = defs[p.parent];
    const LogicalIndexInfo* ci = IndexNamed(child, p.relationship);
    const LogicalIndexInfo* pi = IndexNamed(parent, p.parent_index);
    // Stop here if either side is missing, since the lines below dereference both. A table absent
    // from defs ends up here too: operator[] yields an empty definition, in which no index is
    // found.
    ASSERT_NE(ci, nullptr);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(ci->type, f::kLogicalIndexForeignKey);
    EXPECT_EQ(pi->type, f::kLogicalIndexForeignKey);
    EXPECT_EQ(ci->relation[0], f::kForeignKeySideReferencing);
    EXPECT_EQ(pi->relation[0], f::kForeignKeySideReferenced);
    // The two name each other by number and TDEF page, with the same rule bytes.
    EXPECT_EQ(Partner(*ci), pi->number);
    EXPECT_EQ(PartnerPage(*ci), pages[p.parent]);
    EXPECT_EQ(Partner(*pi), ci->number);
    EXPECT_EQ(PartnerPage(*pi), pages[p.child]);
    EXPECT_EQ(ci->relation[9], p.update_rule);
    EXPECT_EQ(ci->relation[10], p.delete_rule);
    EXPECT_EQ(pi->relation[9], p.update_rule);
    EXPECT_EQ(pi->relation[10], p.delete_rule);
    // The parent side shares the unique key's real index; the child's index lines up with it.
    const RealIndexInfo& preal = parent.real_indexes[pi->real_index];
    const RealIndexInfo& creal = child.real_indexes[ci->real_index];
    EXPECT_TRUE(preal.unique());
    // The sizes must agree before the loop, which indexes p.child_columns by the position in the
    // child's key.
    ASSERT_EQ(creal.columns.size(), p.child_columns.size());
    for (size_t i = 0; i < creal.columns.size(); ++i) {
      // Key columns are stored as column numbers, so names and types are looked up in each side's
      // own table. Position i of the child must have the type of position i of the parent: for
      // byRegion r pairs with region, then c with code.
      EXPECT_EQ(child.ColumnByNumber(creal.columns[i].number)->name, p.child_columns[i]);
      EXPECT_EQ(child.ColumnByNumber(creal.columns[i].number)->type,
                parent.ColumnByNumber(preal.columns[i].number)->type);
    }
  }
  // "extra" needed no new real index: its relationship shares byOwner's.
  EXPECT_EQ(defs["extra"].real_indexes.size(), 2u);
  EXPECT_EQ(IndexNamed(defs["extra"], u"ownedBy")->real_index, IndexNamed(defs["extra"], u"byOwner")->real_index);

  // Skipping ends the test here, yet the checks above have already run and still count.
  if (!Readers()) GTEST_SKIP() << "readers not installed";
  ExpectReadersAgree({"cust", "orders", "tree", "extra"});

  // The catalog rows, one per column pair, in the statement's order.
  auto rels = MdbExport(path_, "MSysRelationships");
  ASSERT_EQ(rels.command.exit_code, 0) << rels.command.err;
  // Columns are found by the names in the header row, so their order in the export does not
  // matter.
  std::map<std::string, size_t> col;
  for (size_t i = 0; i < rels.rows[0].size(); ++i) col[rels.rows[0][i]] = i;
  std::vector<std::string> got;
  for (size_t r = 1; r < rels.rows.size(); ++r) {
    const auto& row = rels.rows[r];
    got.push_back(row[col["szRelationship"]] + " " + row[col["grbit"]] + " " + row[col["ccolumn"]] + " " +
                  row[col["icolumn"]] + " " + row[col["szObject"]] + "." + row[col["szColumn"]] + " -> " +
                  row[col["szReferencedObject"]] + "." + row[col["szReferencedColumn"]]);
  }
  // Sorted because the export's row order is not part of the check; the expected list is written
  // in the same sorted order.
  std::sort(got.begin(), got.end());
  const std::vector<std::string> expected = {
      "byCust 8448 1 0 orders.cust -> cust.id",        // 0x100 | 0x2000
      "byRegion 4096 2 0 orders.c -> cust.code",       // 0x1000
      "byRegion 4096 2 1 orders.r -> cust.region",
      "ownedBy 256 1 0 extra.owner -> cust.id",        // 0x100
      "parent 0 1 0 tree.up -> tree.id",
  };
  // Unlike the child's index, the catalog keeps the statement's order: byRegion has icolumn 0 for
  // c and 1 for r, with ccolumn 2 on both rows.
  EXPECT_EQ(got, expected);

  // Each relationship has a catalog row in the Relationships container with a synthetic id.
  auto objects = MdbExport(path_, "MSysObjects");
  ASSERT_EQ(objects.command.exit_code, 0) << objects.command.err;
  std::map<std::string, size_t> ocol;
  for (size_t i = 0; i < objects.rows[0].size(); ++i) ocol[objects.rows[0][i]] = i;
  std::vector<std::string> rel_rows;
  for (size_t r = 1; r < objects.rows.size(); ++r) {
    const auto& row = objects.rows[r];
    if (row[ocol["Type"]] != "8") continue;
    rel_rows.push_back(row[ocol["Name"]] + " " + row[ocol["Id"]] + " " + row[ocol["ParentId"]] + " " +
                       row[ocol["Flags"]]);
  }
  std::sort(rel_rows.begin(), rel_rows.end());
  // Ids are 32-bit values with the top bit set, printed as signed: byCust's -2147483647 is
  // 0x80000001. They count up by creation, so parent (0x80000003) comes before ownedBy
  // (0x80000004) although sorting by name puts ownedBy first. All four share one ParentId, the
  // container's.
  EXPECT_EQ(rel_rows, (std::vector<std::string>{"byCust -2147483647 251658243 0",
                                                "byRegion -2147483646 251658243 0",
                                                "ownedBy -2147483644 251658243 0",
                                                "parent -2147483645 251658243 0"}));

  // mdbtools prints the relationships as DDL from those rows.
  auto schema = RunCommand({"mdb-schema", path_, "mysql"});
  ASSERT_EQ(schema.exit_code, 0) << schema.err;
  // mdb-schema's text carries less than the file: byRegion is matched by its first column pair
  // alone, and byCust without its SET NULL rule. The full pairs and rules are checked through
  // Jackcess below.
  for (const char* line : {"FOREIGN KEY (`cust`) REFERENCES `cust`(`id`) ON UPDATE CASCADE;",
                           "FOREIGN KEY (`c`) REFERENCES `cust`(`code`) ON DELETE CASCADE;",
                           "FOREIGN KEY (`up`) REFERENCES `tree`(`id`);",
                           "FOREIGN KEY (`owner`) REFERENCES `cust`(`id`) ON UPDATE CASCADE;"}) {
    EXPECT_NE(schema.out.find(line), std::string::npos) << line << "\n" << schema.out;
  }
  // Jackcess reads every relationship with its rules and integrity.
  auto check = JetCheck(path_, false);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // The newline closing the last two lines makes sure that no further rule follows, which a plain
  // substring search would let through.
  for (const char* line : {"byCust: cust[id] -> orders[cust] (enforced) cascade-updates null-on-delete",
                           "byRegion: cust[code, region] -> orders[c, r] (enforced) cascade-deletes",
                           "parent: tree[id] -> tree[up] (enforced)\n",
                           "ownedBy: cust[id] -> extra[owner] (enforced) cascade-updates\n"}) {
    EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
  }
}

// A composite key is used so that a partial match and a partial NULL can both be tried. The same
// cases run twice, with the session closed and reopened in between, to show that enforcement does
// not depend on having run the CREATE TABLE in the same session.
TEST_F(Relationships, InsertsNeedTheirParentRowInThisAndLaterSessions) {
  Exec("CREATE TABLE p (a TEXT(10), b LONG, CONSTRAINT pk PRIMARY KEY (a, b))");
  Exec("CREATE TABLE c (id LONG PRIMARY KEY, x TEXT(10), y LONG, "
       "CONSTRAINT link FOREIGN KEY (x, y) REFERENCES p (a, b))");
  Exec("INSERT INTO p VALUES ('Oslo', 1)");
  std::vector<uint8_t> before = ReadWholeFile(path_);
  struct Case {
    std::string sql;
    bool accepted;
  };
  // The refused rows come first on purpose: while they run nothing has been accepted yet, so the
  // file must still equal the snapshot. An accepted row placed before them would break that
  // comparison.
  const Case cases[] = {
      {"INSERT INTO c VALUES (1, 'Bergen', 1)", false},  // no such parent
      {"INSERT INTO c VALUES (2, 'Oslo', 2)", false},    // half the key matches
      {"INSERT INTO c VALUES (3, 'Oslo', 1)", true},
      {"INSERT INTO c VALUES (4, NULL, 1)", true},       // a NULL in the key references nothing
      {"INSERT INTO c VALUES (5, 'Bergen', NULL)", true},
      {"INSERT INTO c (id) VALUES (6)", true},
  };
  for (int session = 0; session < 2; ++session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(session) + ": " + c.sql);
      std::string sql = c.sql;
      // Puts "10" in front of the id, so (3, 'Oslo', 1) becomes (103, 'Oslo', 1) and does not
      // clash with the first round's primary keys. The search starts from VALUES because the last
      // case has an earlier parenthesis, around its column list.
      if (session == 1) sql.replace(sql.find('(', sql.find("VALUES")) + 1, 0, "10");  // fresh ids
      Status s = db_.Execute(sql);
      if (c.accepted) {
        EXPECT_TRUE(s.ok()) << s.ToString();
        continue;
      }
      ASSERT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
      // The message has to name both the parent table and the relationship.
      EXPECT_NE(s.message().find("'p'"), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("'link'"), std::string::npos) << s.message();
      if (session == 0) {
        EXPECT_EQ(ReadWholeFile(path_), before) << "a refused row changed the file";
      }
    }
    if (session == 0) {
      ASSERT_TRUE(db_.Close().ok());
      ASSERT_TRUE(db_.Open(path_).ok());  // the rule comes back from the table definitions
    }
  }
  // The key refused in both rounds is accepted once its parent row exists, so the refusals came
  // from the missing parent and nothing else.
  Exec("INSERT INTO p VALUES ('Bergen', 1)");
  Exec("INSERT INTO c VALUES (20, 'Bergen', 1)");
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    ExpectReadersAgree({"p", "c"});
  }
}

// Every case is compared with one snapshot, so a refused statement must leave not a single byte
// changed. The setup gives each refusal something to trip over: r1 is a name already taken, nokey
// has no key at all, and p.free has no unique index.
TEST_F(Relationships, DefinitionsThatCannotHoldAreRefusedAndChangeNothing) {
  Exec("CREATE TABLE p (id LONG PRIMARY KEY, code TEXT(5), n SHORT, free LONG, CONSTRAINT u UNIQUE (code))");
  Exec("CREATE TABLE nokey (id LONG)");
  Exec("CREATE TABLE c (id LONG, pid LONG, code TEXT(5), n SHORT, CONSTRAINT r1 FOREIGN KEY (pid) REFERENCES p)");
  Exec("INSERT INTO p VALUES (1, 'k1', 1, 0)");
  Exec("INSERT INTO c VALUES (1, 1, 'k1', 1)");
  std::vector<uint8_t> before = ReadWholeFile(path_);
  struct Case {
    std::string sql;
    StatusCode code;
    std::string words;
  };
  // Each statement is meant to have a single thing wrong. The second r1 case, for example, pairs
  // two TEXT(5) columns over a row whose parent 'k1' exists, so the taken name is all that is left
  // to refuse.
  const Case cases[] = {
      {"CREATE TABLE x (a LONG, FOREIGN KEY (a) REFERENCES missing (id))", StatusCode::kNotFound, "missing"},
      {"CREATE TABLE x (a LONG, FOREIGN KEY (b) REFERENCES p (id))", StatusCode::kNotFound, "'b'"},
      {"CREATE TABLE x (a LONG, FOREIGN KEY (a) REFERENCES p (nope))", StatusCode::kNotFound, "nope"},
      {"CREATE TABLE x (a TEXT(5), FOREIGN KEY (a) REFERENCES p (id))", StatusCode::kTypeMismatch, "types"},
      {"CREATE TABLE x (a LONG, FOREIGN KEY (a) REFERENCES p (free))", StatusCode::kInvalidArgument,
       "no primary key or unique index"},
      {"CREATE TABLE x (a LONG, FOREIGN KEY (a) REFERENCES nokey)", StatusCode::kInvalidArgument, "no primary key"},
      {"CREATE TABLE x (a LONG, b LONG, FOREIGN KEY (a, b) REFERENCES p (id))", StatusCode::kInvalidArgument,
       "pairs 2 columns with 1"},
      {"CREATE TABLE x (a LONG, CONSTRAINT r1 FOREIGN KEY (a) REFERENCES p)", StatusCode::kAlreadyExists, "r1"},
      {"CREATE TABLE x (a LONG, CONSTRAINT r2 FOREIGN KEY (a) REFERENCES p, "
       "CONSTRAINT r2 FOREIGN KEY (a) REFERENCES p)",
       StatusCode::kAlreadyExists, "r2"},
      {"CREATE TABLE x (a LONG, CONSTRAINT [r.x] FOREIGN KEY (a) REFERENCES p)", StatusCode::kInvalidArgument,
       "r.x"},
      {"ALTER TABLE c ADD CONSTRAINT r3 FOREIGN KEY (n) REFERENCES p (code)", StatusCode::kTypeMismatch, "types"},
      {"ALTER TABLE c ADD CONSTRAINT r1 FOREIGN KEY (code) REFERENCES p (code)", StatusCode::kAlreadyExists, "r1"},
      {"ALTER TABLE missing ADD CONSTRAINT r4 FOREIGN KEY (a) REFERENCES p", StatusCode::kNotFound, "missing"},
      // No reader knows a rule that sets the key to NULL on update: refused, not written as a guess.
      {"ALTER TABLE c ADD CONSTRAINT r5 FOREIGN KEY (code) REFERENCES p (code) ON UPDATE SET NULL",
       StatusCode::kUnsupported, "ON UPDATE SET NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Status s = db_.Execute(c.sql);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_NE(s.ToString().find(c.words), std::string::npos) << s.ToString();
    EXPECT_EQ(ReadWholeFile(path_), before) << "a refused statement changed the file";
  }
  // The name r3 was used by a refused statement above, so this also shows that a refusal does not
  // reserve the name.
  Exec("ALTER TABLE c ADD CONSTRAINT r3 FOREIGN KEY (code) REFERENCES p (code) ON UPDATE CASCADE ON DELETE SET NULL");
  ASSERT_TRUE(db_.Close().ok());
  if (Readers()) {
    ExpectReadersAgree({"p", "nokey", "c"});
  }
}

// Constraints added late must hold for the rows already stored. In p the id 2 and the tag 'a' each
// occur twice, so neither column can become a key, and c cannot reference p.id without a unique
// index on it.
TEST_F(Relationships, AddConstraintChecksTheRowsAlreadyThere) {
  Exec("CREATE TABLE p (id LONG, tag TEXT(5))");
  Exec("CREATE TABLE c (id LONG, pid LONG)");
  for (const char* row : {"(1, 'a')", "(2, 'b')", "(2, 'c')", "(NULL, 'a')"}) Exec(std::string("INSERT INTO p VALUES ") + row);
  for (const char* row : {"(1, 1)", "(2, NULL)", "(3, 9)", "(4, 8)"}) Exec(std::string("INSERT INTO c VALUES ") + row);
  std::vector<uint8_t> before = ReadWholeFile(path_);
  struct Case {
    std::string sql;
    StatusCode code;
    std::string words;  // the first offending row is named
  };
  const Case cases[] = {
      {"ALTER TABLE p ADD CONSTRAINT pk PRIMARY KEY (id)", StatusCode::kConstraint, "already exists"},
      {"ALTER TABLE p ADD CONSTRAINT u UNIQUE (tag)", StatusCode::kConstraint, "already exists"},
      {"ALTER TABLE p ADD CONSTRAINT pk PRIMARY KEY (tag)", StatusCode::kConstraint, ""},
      {"ALTER TABLE c ADD CONSTRAINT r FOREIGN KEY (pid) REFERENCES p (id)", StatusCode::kInvalidArgument,
       "no primary key or unique index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Status s = db_.Execute(c.sql);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_NE(s.ToString().find(c.words), std::string::npos) << s.ToString();
    EXPECT_EQ(ReadWholeFile(path_), before) << "a refused statement changed the file";
  }
  // A primary key over unique, non-NULL values; a relationship whose rows all have parents
  // but one: refused, naming the first orphan; accepted once its parent exists.
  Exec("CREATE TABLE q (id LONG, label TEXT(5))");
  Exec("INSERT INTO q VALUES (1, 'x')");
  Exec("INSERT INTO q VALUES (9, 'y')");
  Exec("ALTER TABLE q ADD CONSTRAINT qpk PRIMARY KEY (id)");
  Exec("ALTER TABLE q ADD CONSTRAINT qu UNIQUE (label)");
  // The label 'z' is new and only the id repeats, so the refusal shows that the key just added
  // also guards later inserts.
  EXPECT_EQ(db_.Execute("INSERT INTO q VALUES (1, 'z')").code(), StatusCode::kConstraint);
  // The snapshot is taken again, since q and its constraints have changed the file since the last
  // one.
  before = ReadWholeFile(path_);
  Status s = db_.Execute("ALTER TABLE c ADD CONSTRAINT r FOREIGN KEY (pid) REFERENCES q");
  ASSERT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
  // Of the child values 1, NULL, 9 and 8, the parents 1 and 9 exist and NULL references nothing,
  // which leaves 8 as the only orphan.
  EXPECT_NE(s.message().find("pid = 8"), std::string::npos) << s.message();
  EXPECT_EQ(ReadWholeFile(path_), before);
  Exec("INSERT INTO q VALUES (8, 'w')");
  Exec("ALTER TABLE c ADD CONSTRAINT r FOREIGN KEY (pid) REFERENCES q ON UPDATE CASCADE");
  EXPECT_EQ(db_.Execute("INSERT INTO c VALUES (5, 7)").code(), StatusCode::kConstraint);
  Exec("INSERT INTO c VALUES (5, 9)");
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    ExpectReadersAgree({"p", "c", "q"});
  }
}

// Of several orphans the one named is the first in row order, not in key order, whether the
// child's keys come from an index it has or from the one the relationship adds.
TEST_F(Relationships, TheFirstOrphanInRowOrderIsNamedWithOrWithoutAChildIndex) {
  for (const bool child_index : {false, true}) {
    SCOPED_TRACE(child_index ? "with a child index" : "without one");
    // The suffix gives each pass its own tables and relationship, so both can live in one file; c1
    // below is the table of the indexed pass.
    const std::string n = child_index ? "1" : "0";
    Exec("CREATE TABLE p" + n + " (id LONG PRIMARY KEY)");
    Exec("CREATE TABLE c" + n + " (id LONG, pid LONG)");
    for (const char* id : {"3", "1", "2"}) Exec("INSERT INTO p" + n + " VALUES (" + id + ")");
    // Row order and key order disagree here: the orphans are 7 in row 2 and 5 in row 3. A check
    // that walked the keys in order would name 5 first, while the expected answer is 7.
    for (const char* row : {"(1, 3)", "(2, 7)", "(3, 5)", "(4, NULL)", "(5, 1)"}) {
      Exec("INSERT INTO c" + n + " VALUES " + row);
    }
    if (child_index) Exec("CREATE INDEX by_pid ON c1 (pid)");
    const std::string add = "ALTER TABLE c" + n + " ADD CONSTRAINT r" + n + " FOREIGN KEY (pid) REFERENCES p" + n;
    std::vector<uint8_t> before = ReadWholeFile(path_);
    Status s = db_.Execute(add);
    ASSERT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
    EXPECT_NE(s.message().find("pid = 7"), std::string::npos) << s.message();
    EXPECT_EQ(ReadWholeFile(path_), before) << "a refused relationship changed the file";
    Exec("INSERT INTO p" + n + " VALUES (7)");
    // With parent 7 in place the same statement gets past row 2 and must now name 5; once 5 exists
    // too, it succeeds.
    s = db_.Execute(add);
    ASSERT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
    EXPECT_NE(s.message().find("pid = 5"), std::string::npos) << s.message();
    Exec("INSERT INTO p" + n + " VALUES (5)");
    Exec(add);
    EXPECT_EQ(db_.Execute("INSERT INTO c" + n + " VALUES (6, 4)").code(), StatusCode::kConstraint);
  }
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    ExpectReadersAgree({"p0", "c0", "p1", "c1"});
  }
}

// Cuts the writing off at different points and checks that what is left can still be opened and
// read. It works on the engine directly, because the page file has to be wrapped to make writes
// fail.
TEST_F(Relationships, AFailedWriteLeavesAFileThatOpens) {
  Exec("CREATE TABLE p (id LONG PRIMARY KEY)");
  Exec("INSERT INTO p VALUES (1)");
  Exec("CREATE TABLE c (id LONG, pid LONG)");
  Exec("INSERT INTO c VALUES (1, 1)");
  ASSERT_TRUE(db_.Close().ok());
  auto alter = sql::ParseStatement("ALTER TABLE c ADD CONSTRAINT r FOREIGN KEY (pid) REFERENCES p");
  // Table d references both itself and p, so creating it involves another table's definition as
  // well as its own.
  auto create = sql::ParseStatement("CREATE TABLE d (id LONG PRIMARY KEY, up LONG REFERENCES d, pid LONG REFERENCES p)");
  ASSERT_TRUE(alter.ok() && create.ok());
  // Each limit starts from a new copy of the same closed file, so the runs do not affect one
  // another. The limit of 0 also requires that opening the engine succeeds without a write.
  for (int64_t allowed : {0, 1, 2, 3, 5, 8, 13, 21, 40}) {
    SCOPED_TRACE("writes allowed: " + std::to_string(allowed));
    std::string copy = dir_.File("f" + std::to_string(allowed) + ".mdb");
    std::filesystem::copy_file(path_, copy);
    {
      auto file = FilePageFile::Open(copy);
      ASSERT_TRUE(file.ok());
      auto engine = Engine::Open(std::make_unique<FailingPageFile>(std::move(file).value(), allowed), copy);
      ASSERT_TRUE(engine.ok());
      Status s = (*engine)->AlterTable(std::get<sql::AlterTable>(*alter));
      // Each step runs only if the one before succeeded. Wherever the failure lands, it must
      // surface as kIoError; a limit high enough for all three steps passes as well.
      if (s.ok()) s = (*engine)->CreateTable(std::get<sql::CreateTable>(*create));
      if (s.ok()) s = (*engine)->Close();
      if (!s.ok()) {
        EXPECT_EQ(s.code(), StatusCode::kIoError) << s.ToString();
      }
    }
    // The scope above has ended, so the failing engine and its page file are gone before the copy
    // is opened again, this time without a write limit.
    auto file = FilePageFile::Open(copy);
    ASSERT_TRUE(file.ok());
    auto engine = Engine::Open(std::move(file).value(), copy);
    ASSERT_TRUE(engine.ok()) << "the engine cannot open the file left behind: " << engine.status().ToString();
    // The row stored before the failure must still be there. Whether the constraint or table d
    // made it into the file is left open.
    auto rows = (*engine)->ReadRows("c");
    EXPECT_TRUE(rows.ok() && rows->size() == 1u);
    EXPECT_TRUE((*engine)->Close().ok());
    if (Readers()) {
      auto dump = rowvane::testing::MdbReaderDump(copy);
      EXPECT_FALSE(dump.contains("error")) << dump.dump().substr(0, 500);
    }
  }
}

}  // namespace
}  // namespace rowvane::target
