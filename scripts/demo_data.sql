-- The demo database: a few small tables that between them hold every common MySQL column type,
-- keys of each kind, text beyond Latin-1, binary values with zero bytes, NULLs and a zero date,
-- and a pair of related tables whose design (AUTO_INCREMENT, NOT NULL, defaults, comments, a
-- foreign key with cascades) the faithful schema keeps.
SET NAMES utf8mb4;
DROP DATABASE IF EXISTS demo;
CREATE DATABASE demo CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE demo;

CREATE TABLE integers (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  label VARCHAR(20) NOT NULL,
  tiny TINYINT, tiny_u TINYINT UNSIGNED,
  small SMALLINT, small_u SMALLINT UNSIGNED,
  medium MEDIUMINT, medium_u MEDIUMINT UNSIGNED,
  regular INT, regular_u INT UNSIGNED,
  big BIGINT, big_u BIGINT UNSIGNED
) ENGINE=InnoDB;
INSERT INTO integers (label, tiny, tiny_u, small, small_u, medium, medium_u, regular, regular_u, big, big_u) VALUES
  ('minimum', -128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0),
  ('maximum', 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295,
   9223372036854775807, 18446744073709551615),
  ('zero', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ('ordinary', -5, 5, -300, 300, -70000, 70000, -123456, 123456, -1234567890123, 1234567890123),
  ('nulls', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE numbers (
  id INT NOT NULL PRIMARY KEY,
  price DECIMAL(10,2),
  precise DECIMAL(28,10) UNSIGNED,
  ratio FLOAT,
  measure DOUBLE,
  flag BIT(1),
  bits BIT(8)
) ENGINE=InnoDB;
INSERT INTO numbers VALUES
  (1, 19.99, 123456789012345678.0123456789, 0.5, 3.141592653589793, b'1', b'10100101'),
  (2, -0.01, 0, -1.25e-10, -2.2250738585072014e-308, b'0', b'00000000'),
  (3, 99999999.99, 0.0000000001, 3.4e38, 1.7976931348623157e308, b'1', b'11111111'),
  (4, NULL, NULL, NULL, NULL, NULL, NULL);

-- The zero date needs a mode without NO_ZERO_DATE / NO_ZERO_IN_DATE for its insert.
SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION';
CREATE TABLE moments (
  id INT NOT NULL PRIMARY KEY,
  day DATE,
  moment DATETIME,
  stamp TIMESTAMP NULL DEFAULT NULL,
  duration TIME,
  year_of YEAR,
  precise_moment DATETIME(6)
) ENGINE=InnoDB;
INSERT INTO moments VALUES
  (1, '2024-02-29', '2024-02-29 23:59:59', '2024-02-29 12:00:00', '12:34:56', 2024,
   '2024-02-29 23:59:59.123456'),
  (2, '1000-01-01', '1000-01-01 00:00:00', '1970-01-02 00:00:01', '-838:59:59', 1901,
   '1000-01-01 00:00:00.000001'),
  (3, '9999-12-31', '9999-12-31 23:59:59', '2038-01-18 03:14:07', '838:59:59', 2155,
   '9999-12-31 23:59:59.999999'),
  (4, '0000-00-00', '0000-00-00 00:00:00', NULL, '00:00:00', 0000, NULL),
  (5, NULL, NULL, NULL, NULL, NULL, NULL);
SET SESSION sql_mode = DEFAULT;

CREATE TABLE texts (
  id INT NOT NULL PRIMARY KEY,
  code CHAR(3),
  name VARCHAR(100),
  note TINYTEXT,
  body TEXT,
  chapter MEDIUMTEXT,
  book LONGTEXT,
  size ENUM('small', 'medium', 'large'),
  colours SET('red', 'green', 'blue')
) ENGINE=InnoDB;
INSERT INTO texts VALUES
  (1, 'ENG', 'Plain ASCII, with ''quotes'' and "double quotes"', 'short', 'A body of text.',
   'Chapter one.', 'Once upon a time.', 'small', 'red'),
  (2, 'RUS', 'Привет, мир', 'Ёжик', 'Съешь же ещё этих мягких французских булок.',
   'Глава первая', 'Жили-были', 'medium', 'red,blue'),
  (3, 'CJK', '你好，世界', '日本語のテキスト', '한국어 텍스트', '中文章节', '長い本', 'large',
   'green'),
  (4, 'EMO', 'Emoji 😀🎉 outside the basic plane', '🙂', 'Mixed: Ä ö ß € 😀 Ω',
   REPEAT('long text 📚 ', 500), REPEAT('x', 70000), 'small', ''),
  (5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (6, '', '', '', '', '', '', 'medium', 'red,green,blue');

CREATE TABLE binaries (
  id INT NOT NULL PRIMARY KEY,
  fixed BINARY(4),
  var_bytes VARBINARY(16),
  tiny TINYBLOB,
  regular BLOB,
  medium MEDIUMBLOB,
  big LONGBLOB
) ENGINE=InnoDB;
INSERT INTO binaries VALUES
  (1, x'DEADBEEF', x'00010203', x'FF', x'00000000', x'0001000200', x'89504E470D0A1A0A0000'),
  (2, x'00000000', x'', x'00', x'41004200430044', REPEAT(x'00FF', 5000), REPEAT(x'0123456789', 30000)),
  (3, NULL, NULL, NULL, NULL, NULL, NULL);

-- Keys: a composite primary key, a unique key over two columns and one over a single column.
CREATE TABLE order_lines (
  order_id INT NOT NULL,
  line_no SMALLINT NOT NULL,
  sku VARCHAR(20) NOT NULL,
  line_code CHAR(8) NOT NULL,
  quantity INT UNSIGNED NOT NULL DEFAULT 1,
  unit_price DECIMAL(9,2) NOT NULL,
  PRIMARY KEY (order_id, line_no),
  UNIQUE KEY order_sku (order_id, sku),
  UNIQUE KEY line_code (line_code),
  KEY by_sku (sku)
) ENGINE=InnoDB;
INSERT INTO order_lines VALUES
  (1001, 1, 'APPLE', 'L1001-01', 3, 0.50),
  (1001, 2, 'PEAR', 'L1001-02', 1, 0.75),
  (1002, 1, 'APPLE', 'L1002-01', 12, 0.45),
  (1002, 2, 'ЯБЛОКО', 'L1002-02', 2, 1.10),
  (1003, 1, '苹果', 'L1003-01', 5, 2.00);

CREATE TABLE customers (
  id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  email VARCHAR(120) NOT NULL,
  name VARCHAR(80) NOT NULL,
  city VARCHAR(60),
  joined DATE,
  UNIQUE KEY email (email)
) ENGINE=InnoDB;
INSERT INTO customers (email, name, city, joined) VALUES
  ('ann@example.org', 'Ann Smith', 'London', '2019-05-01'),
  ('boris@example.org', 'Борис Иванов', 'Москва', '2020-11-15'),
  ('mei@example.org', '王美', '北京', '2021-01-31'),
  ('zoe@example.org', 'Zoë 🦊 Müller', NULL, NULL);

-- Related tables: a list of authors and their books. The foreign key deletes and renumbers a
-- book with its author; the column comments and defaults belong to the design, not the rows.
CREATE TABLE authors (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(80) NOT NULL COMMENT 'Name as printed on the cover',
  country CHAR(2) NOT NULL DEFAULT 'GB' COMMENT 'ISO 3166 country code',
  born YEAR
) ENGINE=InnoDB COMMENT='People who wrote at least one book';
INSERT INTO authors (name, country, born) VALUES
  ('Jane Austen', 'GB', NULL),
  ('Лев Толстой', 'RU', NULL),
  ('Zoë Ward', 'NZ', 1984);

CREATE TABLE books (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  author_id INT NOT NULL COMMENT 'The author who wrote it',
  title VARCHAR(200) NOT NULL,
  pages SMALLINT UNSIGNED,
  price DECIMAL(7,2) NOT NULL DEFAULT 9.99,
  in_print BIT(1) NOT NULL DEFAULT b'1',
  added DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  KEY by_author (author_id),
  CONSTRAINT fk_books_author FOREIGN KEY (author_id) REFERENCES authors (id)
    ON DELETE CASCADE ON UPDATE CASCADE
) ENGINE=InnoDB AUTO_INCREMENT=100;
INSERT INTO books (author_id, title, pages, price, in_print, added) VALUES
  (1, 'Pride and Prejudice', 432, 7.50, b'1', '2024-03-01 09:30:00'),
  (1, 'Emma', 474, 8.25, b'1', '2024-03-01 09:31:00'),
  (2, 'Война и мир', 1225, 19.90, b'1', '2024-03-02 14:00:00'),
  (3, 'Quiet Harbours', NULL, 12.00, b'0', '2024-03-05 18:45:00');
