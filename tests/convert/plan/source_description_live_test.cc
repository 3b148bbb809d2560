// Descriptions read from a live MariaDB server: every part of a small fixture table (invisible
// and generated columns, literal and expression defaults, keys of each kind, a composite foreign
// key), names that need escaping, and the errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/schema_mapping.h"
#include "source/table_description.h"
#include "tests/support/live_server.h"

namespace rowvane::convert {
namespace {

using source::ReadSourceDescription;
using source::ReferentialAction;
using source::SourceDefaultKind;
using source::SourceColumn;
using source::SourceDescription;
using source::SourceForeignKey;
using source::SourceKey;
using source::SourceKeyColumn;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Adds to the live server fixture one connection to the scratch database, used both to create
// tables and to read their descriptions.
class SourceDescriptionLiveTest : public rowvane::testing::LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // here before `scratch_` is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(source_.Open(address_, scratch_->name()));
  }

  // A fatal assertion in a helper returns from the helper alone. The failure is recorded with its
  // SQL, but the calling test carries on with its next line.
  void Run(const std::string& sql) { ASSERT_TRUE(source_.Execute(sql)) << sql; }

  rowvane::testing::LiveConnection source_;
};

// Keeps the description's order, so one ElementsAre checks both which columns were read and where
// they stand.
std::vector<std::string> ColumnNames(const SourceDescription& description) {
  std::vector<std::string> names;
  for (const SourceColumn& column : description.columns) names.push_back(column.name);
  return names;
}

// Creates one table that uses each feature once, then checks its description part by part: table,
// columns, result fields, keys and foreign keys.
TEST_F(SourceDescriptionLiveTest, ReadsColumnsDefaultsKeysAndForeignKeys) {
  // Created first because `child` refers to it. Its primary key over (a, b) is the index the
  // composite foreign key needs.
  Run("CREATE TABLE parent (a INT NOT NULL, b VARCHAR(10) NOT NULL, PRIMARY KEY (a, b))");
  // Four backslashes here are two in the SQL and one in the stored default. `pa` and `pb` allow
  // NULL, which ON DELETE SET NULL requires.
  Run("CREATE TABLE child ("
      " id INT UNSIGNED NOT NULL AUTO_INCREMENT COMMENT 'the id',"
      " pa INT, pb VARCHAR(10),"
      " note VARCHAR(20) COLLATE utf8mb4_bin DEFAULT 'O''Brien\\\\x',"
      " created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
      " secret INT INVISIBLE DEFAULT -7,"
      " total DECIMAL(12,3) DEFAULT 1.5,"
      " flag BIT(1) NOT NULL DEFAULT b'1',"
      " doubled INT AS (pa * 2) VIRTUAL,"
      " body TEXT, kind ENUM('s','medium') NOT NULL DEFAULT 'medium', tags SET('a','bb','ccc'),"
      " f FLOAT DEFAULT 16777217,"
      " PRIMARY KEY (id), UNIQUE KEY uq_note (note), KEY k_body (body(10)),"
      " FULLTEXT KEY ft (body),"
      " CONSTRAINT fk_parent FOREIGN KEY (pa, pb) REFERENCES parent (a, b)"
      "  ON UPDATE CASCADE ON DELETE SET NULL"
      ") AUTO_INCREMENT = 1001 COMMENT 'children'");

  Result<SourceDescription> read = ReadSourceDescription(source_.get(), scratch_->name(), "child");
  ASSERT_TRUE(read.ok()) << read.status().ToString();
  const SourceDescription& d = *read;
  EXPECT_EQ(d.comment, "children");
  EXPECT_EQ(d.auto_increment, 1001u);
  // The invisible `secret` is listed in its place, although SELECT * would leave it out, and so is
  // the generated `doubled`.
  EXPECT_THAT(ColumnNames(d), ElementsAre("id", "pa", "pb", "note", "created", "secret", "total",
                                          "flag", "doubled", "body", "kind", "tags", "f"));

  const SourceColumn& id = d.columns[0];
  // Ordinals count from 1, while positions in `columns` count from 0.
  EXPECT_EQ(id.ordinal, 1u);
  EXPECT_EQ(id.data_type, "int");
  EXPECT_TRUE(id.is_unsigned);
  EXPECT_FALSE(id.nullable);
  EXPECT_TRUE(id.auto_increment);
  EXPECT_EQ(id.comment, "the id");
  EXPECT_EQ(id.default_kind, SourceDefaultKind::kNone);

  const SourceColumn& note = d.columns[3];
  EXPECT_EQ(note.default_kind, SourceDefaultKind::kLiteral);
  // The value itself and not its SQL spelling: the outer quotes are gone, and the doubled quote
  // and backslash are single again.
  EXPECT_EQ(note.default_text, "O'Brien\\x");
  EXPECT_EQ(note.collation, "utf8mb4_bin");
  EXPECT_EQ(note.charset, "utf8mb4");
  EXPECT_EQ(note.max_chars, 20u);

  const SourceColumn& created = d.columns[4];
  EXPECT_EQ(created.default_kind, SourceDefaultKind::kExpression);
  // Only the start is compared, since MariaDB writes the function with parentheses after its name.
  EXPECT_THAT(created.default_text, StartsWith("current_timestamp"));
  EXPECT_TRUE(created.on_update_current_timestamp);

  const SourceColumn& secret = d.columns[5];
  EXPECT_TRUE(secret.invisible);
  // The minus sign does not turn the default into an expression.
  EXPECT_EQ(secret.default_kind, SourceDefaultKind::kLiteral);
  EXPECT_EQ(secret.default_text, "-7");

  // The default takes the column's scale: 1.5 in a DECIMAL(12,3) reads as 1.500.
  EXPECT_EQ(d.columns[6].default_text, "1.500");
  EXPECT_EQ(d.columns[6].precision, 12u);
  EXPECT_EQ(d.columns[6].scale, 3u);
  EXPECT_EQ(d.columns[7].default_kind, SourceDefaultKind::kLiteral);
  // The bit literal b'1' arrives as the number it stands for, without its prefix and quotes.
  EXPECT_EQ(d.columns[7].default_text, "1");
  EXPECT_EQ(d.columns[7].precision, 1u);
  EXPECT_TRUE(d.columns[8].generated);
  EXPECT_EQ(d.columns[9].default_kind, SourceDefaultKind::kNone);  // DEFAULT NULL
  EXPECT_TRUE(d.columns[9].nullable);
  EXPECT_EQ(d.columns[10].max_chars, 6u);  // an ENUM's longest member
  EXPECT_EQ(d.columns[10].default_text, "medium");
  EXPECT_EQ(d.columns[11].max_chars, 8u);  // a SET's members joined: "a,bb,ccc"
  // A FLOAT default as the float it is (the server writes 16777200).
  EXPECT_EQ(d.columns[12].default_text, "16777216");
  // How a result describes each column, the invisible one included.
  EXPECT_EQ(d.max_char_bytes, 4u);
  EXPECT_TRUE(d.columns_named);
  // In the client library LONG means the 32-bit INT. A BIGINT would be LONGLONG.
  EXPECT_EQ(id.field.type, MYSQL_TYPE_LONG);
  EXPECT_EQ(secret.field.type, MYSQL_TYPE_LONG);
  // Field lengths are in bytes: 20 characters of at most 4 bytes each make 80, whereas `max_chars`
  // above counts characters.
  EXPECT_EQ(note.field.length, 80u);
  // The protocol reports TEXT columns with the BLOB type, so the type alone does not tell text
  // from bytes.
  EXPECT_EQ(d.columns[9].field.type, MYSQL_TYPE_BLOB);

  // Four keys are declared, and the server adds the fifth. Asserted because the elements are used
  // next.
  ASSERT_EQ(d.keys.size(), 5u);
  EXPECT_EQ(d.keys[0].name, "PRIMARY");
  EXPECT_TRUE(d.keys[0].primary);
  std::vector<std::string> keys;
  for (const SourceKey& key : d.keys) {
    // Flattens each key into one line to compare name, uniqueness, type, columns and prefix
    // lengths together. Each column is followed by a space, so the prefix key reads "k_body BTREE
    // (body/10 )".
    std::string text = key.name + (key.unique ? " unique " : " ") + key.index_type + " (";
    for (const SourceKeyColumn& part : key.columns) {
      text += part.column + (part.sub_part ? "/" + std::to_string(*part.sub_part) : "") + " ";
    }
    keys.push_back(text + ")");
  }
  // In the server's order; the server indexes the foreign key's columns under the foreign key's
  // name.
  EXPECT_THAT(keys, ElementsAre("PRIMARY unique BTREE (id )", "uq_note unique BTREE (note )",
                                "k_body BTREE (body/10 )", "fk_parent BTREE (pa pb )",
                                "ft FULLTEXT (body )"));

  ASSERT_EQ(d.foreign_keys.size(), 1u);
  const SourceForeignKey& fk = d.foreign_keys[0];
  EXPECT_EQ(fk.name, "fk_parent");
  // Columns pair with the referenced ones by position: `pa` with `a` and `pb` with `b`.
  EXPECT_THAT(fk.columns, ElementsAre("pa", "pb"));
  EXPECT_EQ(fk.referenced_schema, scratch_->name());
  EXPECT_EQ(fk.referenced_table, "parent");
  EXPECT_THAT(fk.referenced_columns, ElementsAre("a", "b"));
  EXPECT_EQ(fk.on_update, ReferentialAction::kCascade);
  EXPECT_EQ(fk.on_delete, ReferentialAction::kSetNull);

  // The referenced side: no foreign keys of its own, no AUTO_INCREMENT column.
  Result<SourceDescription> parent =
      ReadSourceDescription(source_.get(), scratch_->name(), "parent");
  ASSERT_TRUE(parent.ok()) << parent.status().ToString();
  EXPECT_THAT(parent->foreign_keys, IsEmpty());
  EXPECT_THAT(parent->keys[0].columns.size(), 2u);
}

// The odd name has to survive twice, as the table asked for and as the table its own foreign key
// refers to, with a quote in the referenced column as well.
TEST_F(SourceDescriptionLiveTest, NamesWithQuotesAndBackslashesAreReadAsThemselves) {
  const std::string table = "it's \\ \"odd\"";
  Run("CREATE TABLE " + rowvane::testing::QuoteIdentifier(table) +
      " (`a'b` INT NOT NULL PRIMARY KEY, self INT,"
      " FOREIGN KEY (self) REFERENCES " +
      rowvane::testing::QuoteIdentifier(table) + " (`a'b`))");
  Result<SourceDescription> read = ReadSourceDescription(source_.get(), scratch_->name(), table);
  ASSERT_TRUE(read.ok()) << read.status().ToString();
  // Compared with the unescaped name: escaping belongs to the SQL text and must not leak into the
  // description.
  EXPECT_EQ(read->table, table);
  EXPECT_THAT(ColumnNames(*read), ElementsAre("a'b", "self"));
  ASSERT_EQ(read->foreign_keys.size(), 1u);
  EXPECT_EQ(read->foreign_keys[0].referenced_table, table);
  EXPECT_THAT(read->foreign_keys[0].referenced_columns, ElementsAre("a'b"));
  // A name that only matches with the quote unescaped finds nothing, rather than injecting.
  EXPECT_EQ(ReadSourceDescription(source_.get(), scratch_->name(), "x' OR '1'='1").status().code(),
            StatusCode::kNotFound);
}

// Covers three different failures, each with its own code: a table that does not exist, no
// connection at all, and a connection that has died.
TEST_F(SourceDescriptionLiveTest, FailuresAreStatusesNotEmptyDescriptions) {
  const Status missing =
      ReadSourceDescription(source_.get(), scratch_->name(), "no_such_table").status();
  EXPECT_EQ(missing.code(), StatusCode::kNotFound);
  // The status names the table, so a caller reading many tables can tell which one failed.
  EXPECT_EQ(missing.context().table, "no_such_table");
  EXPECT_EQ(ReadSourceDescription(nullptr, scratch_->name(), "t").status().code(),
            StatusCode::kInvalidArgument);
  // A connection the server has closed: the query fails and says so.
  rowvane::testing::LiveConnection doomed;
  // A second connection is the one to be killed, since `source_` has to stay alive to send the
  // KILL.
  ASSERT_TRUE(doomed.Open(address_, scratch_->name()));
  // The table exists, so the failure below can come only from the lost connection and not from a
  // missing table.
  Run("CREATE TABLE t (a INT)");
  ASSERT_TRUE(source_.Execute("KILL " + std::to_string(mysql_thread_id(doomed.get()))));
  const Status gone = ReadSourceDescription(doomed.get(), scratch_->name(), "t").status();
  // A dead connection must not pass for a missing table, which would be kNotFound.
  EXPECT_EQ(gone.code(), StatusCode::kIoError);
  EXPECT_FALSE(gone.message().empty());
}

// Descriptions read from the server feed the plan as hand-made ones do: a small shop with
// customers, products, orders, order lines and employees who report to employees.
TEST_F(SourceDescriptionLiveTest, AShopReadFromTheServerPlansItsTypesKeysAndRelationships) {
  // Tables are created before those that refer to them. The AUTO_INCREMENT of 31 becomes the
  // counter's start, COUNTER(31, 1).
  Run("CREATE TABLE customers (id INT AUTO_INCREMENT PRIMARY KEY,"
      " name VARCHAR(60) NOT NULL DEFAULT '' COMMENT 'as printed on invoices')"
      " AUTO_INCREMENT = 31 COMMENT 'who buys'");
  // The longest member of `size` is 'XL', so its planned type is TEXT(2).
  Run("CREATE TABLE products (code VARCHAR(12) NOT NULL PRIMARY KEY,"
      " price DECIMAL(10,2) NOT NULL DEFAULT 0.00, size ENUM('S','M','XL'))");
  // This BIGINT UNSIGNED key is planned as a counter starting at 500, and `order_id` in the order
  // lines is planned as LONG to go with it.
  Run("CREATE TABLE orders (id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY,"
      " customer_id INT NOT NULL, placed DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
      " CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)"
      "  ON DELETE CASCADE) AUTO_INCREMENT = 500");
  Run("CREATE TABLE order_lines (order_id BIGINT UNSIGNED NOT NULL, line_no SMALLINT NOT NULL,"
      " product_code VARCHAR(12), quantity INT UNSIGNED NOT NULL DEFAULT 1,"
      " PRIMARY KEY (order_id, line_no),"
      " CONSTRAINT fk_lines_order FOREIGN KEY (order_id) REFERENCES orders (id)"
      "  ON UPDATE CASCADE ON DELETE CASCADE,"
      " CONSTRAINT fk_lines_product FOREIGN KEY (product_code) REFERENCES products (code)"
      "  ON DELETE SET NULL)");
  // SMALLINT UNSIGNED reaches 65535, past the 32767 of a SHORT, so `manager_id` is planned as
  // LONG.
  Run("CREATE TABLE employees (id SMALLINT UNSIGNED AUTO_INCREMENT PRIMARY KEY,"
      " manager_id SMALLINT UNSIGNED, CONSTRAINT fk_manager FOREIGN KEY (manager_id)"
      " REFERENCES employees (id) ON DELETE SET NULL)");

  std::vector<SourceDescription> descriptions;
  // Deliberately not in creation order: `order_lines` comes before both tables it refers to. The
  // plans and the expected statements follow this order.
  for (const char* table : {"order_lines", "orders", "customers", "products", "employees"}) {
    Result<SourceDescription> read = ReadSourceDescription(source_.get(), scratch_->name(), table);
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    descriptions.push_back(std::move(read).value());
  }
  // What the plans need to know of the stored values, asked as a conversion asks.
  const SchemaMapping& mapping = MappingFor(SchemaMode::kFaithful);
  // Gives one list of questions for each description, matched by position.
  const auto questions = PlanningQuestions(mapping, descriptions);
  for (size_t i = 0; i < descriptions.size(); ++i) {
    // The answers are written into the description itself, so this has to come before PlanTables,
    // which reads them.
    ASSERT_TRUE(source::AskAboutValues(source_.get(), questions[i], &descriptions[i]).ok());
  }
  const std::vector<TablePlan> plans = PlanTables(mapping, descriptions);
  std::vector<std::string> statements;
  for (const TablePlan& plan : plans) {
    statements.push_back(plan.create_statement);
    // None is expected for this shop: the indexes the server made for the foreign keys lead to no
    // CREATE INDEX.
    for (const std::string& statement : plan.after_rows_statements) statements.push_back(statement);
  }
  // A second pass, so that every table exists before a relationship names it: five CREATE TABLE
  // texts come first, then four ALTER TABLE texts.
  for (const TablePlan& plan : plans) {
    for (const RelationshipPlan& relation : plan.relationships) {
      statements.push_back(relation.statement);
    }
  }
  // The whole texts are compared, so types, defaults, keys and order are all fixed here. For
  // example, CURRENT_TIMESTAMP becomes Now(), and INT UNSIGNED becomes DECIMAL(10,0).
  EXPECT_THAT(
      statements,
      ElementsAre(
          "CREATE TABLE `order_lines` (`order_id` LONG NOT NULL, `line_no` SHORT NOT NULL, "
          "`product_code` TEXT(12), `quantity` DECIMAL(10,0) NOT NULL DEFAULT 1, "
          "CONSTRAINT `PrimaryKey` PRIMARY KEY (`order_id`, `line_no`));",
          "CREATE TABLE `orders` (`id` COUNTER(500, 1), `customer_id` LONG NOT NULL, "
          "`placed` DATETIME NOT NULL DEFAULT Now(), CONSTRAINT `PrimaryKey` PRIMARY KEY "
          "(`id`));",
          "CREATE TABLE `customers` (`id` COUNTER(31, 1), `name` TEXT(60) NOT NULL DEFAULT '', "
          "CONSTRAINT `PrimaryKey` PRIMARY KEY (`id`));",
          "CREATE TABLE `products` (`code` TEXT(12) NOT NULL, `price` DECIMAL(10,2) NOT NULL "
          "DEFAULT 0.00, `size` TEXT(2), CONSTRAINT `PrimaryKey` PRIMARY KEY (`code`));",
          "CREATE TABLE `employees` (`id` COUNTER(1, 1), `manager_id` LONG, "
          "CONSTRAINT `PrimaryKey` PRIMARY KEY (`id`));",
          "ALTER TABLE `order_lines` ADD CONSTRAINT `fk_lines_order` FOREIGN KEY (`order_id`) "
          "REFERENCES `orders` (`id`) ON UPDATE CASCADE ON DELETE CASCADE;",
          "ALTER TABLE `order_lines` ADD CONSTRAINT `fk_lines_product` FOREIGN KEY "
          "(`product_code`) REFERENCES `products` (`code`) ON DELETE SET NULL;",
          "ALTER TABLE `orders` ADD CONSTRAINT `fk_orders_customer` FOREIGN KEY (`customer_id`) "
          "REFERENCES `customers` (`id`) ON DELETE CASCADE;",
          "ALTER TABLE `employees` ADD CONSTRAINT `fk_manager` FOREIGN KEY (`manager_id`) "
          "REFERENCES `employees` (`id`) ON DELETE SET NULL;"));
  // Position 2 is `customers` in the reading order above. Descriptions are not part of the CREATE
  // TABLE text, so they are checked on the plan.
  EXPECT_EQ(plans[2].description, "who buys");
  EXPECT_EQ(plans[2].columns[1].description, "as printed on invoices");
  for (const TablePlan& plan : plans) EXPECT_THAT(plan.notes, IsEmpty()) << plan.source_name;
}

}  // namespace
}  // namespace rowvane::convert
