-- Tables that exercise every rule of the classic schema: types of every family, keys of every
-- kind, names Access cannot hold as they are, and the value rules. Loaded into a scratch database
-- by classic_golden_live_test; a brace-enclosed ESC stands for the escape character (0x1B).
SET SESSION sql_mode = 'ALLOW_INVALID_DATES';

CREATE TABLE numbers (id INT NOT NULL PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED,
  si SMALLINT UNSIGNED, mi MEDIUMINT, i INT, iu INT UNSIGNED, bi BIGINT, bu BIGINT UNSIGNED,
  fl FLOAT, db DOUBLE, dc DECIMAL(20,5), ds DECIMAL(10,2), dw DECIMAL(65,30), yr YEAR);
INSERT INTO numbers VALUES
  (1, -128, 255, 65535, -8388608, -2147483648, 4294967295, 9007199254740993,
   18446744073709551615, 1.5, 0.1, 123456789012345.12345, -12345678.90,
   12345678901234567890.123456789012345678901234567890, 2024),
  (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (3, 0, 0, 0, 0, 0, 0, -9007199254740992, 0, 0.1, 1e308, 0, 0, 0, 1901),
  (4, 127, 1, 1, 8388607, 2147483647, 1, 9223372036854775807, 4096, -3.4e38, -2.5e-300,
   -99999999999999.99999, 99999999.99, 0.000000000000000000000000000001, 2155);

CREATE TABLE dates (id INT PRIMARY KEY, d DATE, dt DATETIME, dt6 DATETIME(6),
  ts TIMESTAMP NULL DEFAULT NULL, tm TIME, tm3 TIME(3));
INSERT INTO dates VALUES
  (1, '2024-02-29', '2024-01-02 03:04:05', '2024-01-02 03:04:05.123456', '2024-01-02 03:04:05',
   '23:59:59', '12:00:00.250'),
  (2, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00',
   '24:00:00', '-01:00:00'),
  (3, '2020-00-00', '2021-02-30 10:00:00', '0099-12-31 00:00:00', NULL, '100:00:00', '00:00:00'),
  (4, '9999-12-31', '9999-12-31 23:59:59', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07',
   '-838:59:59', '838:59:59.999'),
  (5, '0100-01-01', '1899-12-30 00:00:00', '1970-01-01 00:00:00.000100', '1970-01-01 00:00:01',
   '00:00:00', '00:00:00.001');

CREATE TABLE strings (id INT PRIMARY KEY, vc VARCHAR(63), v254 VARCHAR(254), v255 VARCHAR(255),
  ch CHAR(5), l1 VARCHAR(10) CHARACTER SET latin1, tx TEXT, lt LONGTEXT, en ENUM('x','yy'),
  st SET('p','q'), js JSON);
INSERT INTO strings VALUES
  (1, 'O''Brien \\ x', 'Привет, мир', '日本語のテキスト', 'ab', 'àé', 'line\nbreak\ttab',
   'long', 'yy', 'p,q', '{"a": 1}'),
  (2, '', NULL, '', '', NULL, '', '', NULL, '', NULL),
  (3, 'emoji 😀 and 𝄞', 'nul\0inside', 'quote '' and "double"', '  pad', 'x', 'a\\b\\c',
   NULL, 'x', '', '[]'),
  (4, '0000-00-00', '0000-00-00 00:00:00', 'semi;colon', 'ÿ', 'ÿ', 'Ελληνικά', 'ü', 'x', 'q',
   'null');

CREATE TABLE bin (id INT PRIMARY KEY, bl BLOB, vb VARBINARY(16), bn BINARY(4),
  vbl VARBINARY(300), b1 BIT(1), b8 BIT(8), b64 BIT(64), g GEOMETRY, lb LONGBLOB);
INSERT INTO bin VALUES
  (1, 0x610062, 0x00FF, 0x41, 0x0102, b'1', b'10100101', b'1111111111111111111111111111111111111111111111111111111111111111',
   ST_GeomFromText('POINT(1 2)'), 0xDEADBEEF),
  (2, NULL, '', NULL, NULL, b'0', NULL, NULL, NULL, ''),
  (3, '', NULL, NULL, NULL, NULL, b'0', b'0', NULL, NULL);

CREATE TABLE keyed (a INT NOT NULL, b INT NOT NULL, c VARCHAR(10), d VARCHAR(10),
  e VARCHAR(10) COLLATE utf8mb4_bin, big BIGINT, body TEXT, n INT, dec20 DECIMAL(20,0),
  code VARCHAR(5) NOT NULL, bk VARBINARY(8) NOT NULL, tm TIME,
  PRIMARY KEY (b, a), UNIQUE KEY cd (d, c), UNIQUE KEY ue (e), UNIQUE KEY ubig (big),
  KEY kbody (body(10)), UNIQUE KEY ubody (body(20)), KEY plain_n (n, a), UNIQUE KEY udec (dec20),
  UNIQUE KEY `U.dotted name` (code), UNIQUE KEY ubk (bk), KEY `ind!ex[1]` (tm), KEY `PrimaryKey` (n));
INSERT INTO keyed VALUES
  (1, 1, 'c', 'd', 'e', 1, 'body', 1, 1, 'one', 0x01, '10:00:00'),
  (2, 1, '', '', 'E', 2, '', 2, 2, '', '', '25:00:00'),
  (3, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'three', 0x0300, NULL);

CREATE TABLE two_unique (x INT UNIQUE, y INT UNIQUE);
INSERT INTO two_unique VALUES (1, 2), (NULL, NULL);
CREATE TABLE big_pk (id BIGINT PRIMARY KEY, v INT);
INSERT INTO big_pk VALUES (-5000000000, 1), (9007199254740993, 2);
CREATE TABLE int_then_big (i INT NOT NULL, b BIGINT NOT NULL, PRIMARY KEY (i, b));
INSERT INTO int_then_big VALUES (1, 2);

CREATE TABLE many_keys (id INT PRIMARY KEY,
  u1 INT UNIQUE, u2 INT UNIQUE, u3 INT UNIQUE, u4 INT UNIQUE, u5 INT UNIQUE, u6 INT UNIQUE,
  u7 INT UNIQUE, u8 INT UNIQUE, u9 INT UNIQUE, u10 INT UNIQUE, u11 INT UNIQUE, u12 INT UNIQUE,
  u13 INT UNIQUE, u14 INT UNIQUE, u15 INT UNIQUE, u16 INT UNIQUE, u17 INT UNIQUE, u18 INT UNIQUE,
  u19 INT UNIQUE, u20 INT UNIQUE, u21 INT UNIQUE, u22 INT UNIQUE, u23 INT UNIQUE, u24 INT UNIQUE,
  u25 INT UNIQUE, u26 INT UNIQUE, u27 INT UNIQUE, u28 INT UNIQUE, u29 INT UNIQUE, u30 INT UNIQUE,
  u31 INT UNIQUE, u32 INT UNIQUE, u33 INT UNIQUE, u34 INT UNIQUE, u35 INT UNIQUE, u36 INT UNIQUE,
  u37 INT UNIQUE, u38 INT UNIQUE, u39 INT UNIQUE, u40 INT UNIQUE, p1 INT, KEY kp1 (p1));
INSERT INTO many_keys (id, u1, u40, p1) VALUES (1, 1, 40, 7);

CREATE TABLE wide (id INT PRIMARY KEY,
  c1 VARCHAR(250), c2 VARCHAR(250), c3 VARCHAR(250), c4 VARCHAR(250), c5 VARCHAR(250),
  c6 VARCHAR(250), c7 VARCHAR(250), c8 VARCHAR(250), c9 VARCHAR(250), c10 VARCHAR(250),
  c11 VARCHAR(250), c12 VARCHAR(250), c13 VARCHAR(250), c14 VARCHAR(250), c15 VARCHAR(250),
  c16 VARCHAR(250), c17 VARCHAR(250), c18 VARCHAR(250), c19 VARCHAR(250), c20 VARCHAR(250),
  c21 VARCHAR(250), c22 VARCHAR(250), c23 VARCHAR(250), c24 VARCHAR(250), c25 VARCHAR(250),
  c26 VARCHAR(250), c27 VARCHAR(250), c28 VARCHAR(250), c29 VARCHAR(250), c30 VARCHAR(120),
  UNIQUE KEY u30 (c30));
INSERT INTO wide (id, c1, c15, c30) VALUES (1, 'Съешь же ещё этих мягких французских булок',
  'да выпей чаю', 'ключ');

CREATE TABLE `odd!na"me[1].x` (`sp ace` INT, `x!y` INT NOT NULL, `[br]` INT, `do.t` INT,
  `tick``` INT, `q"uote` INT, `a_really_long_column_name_that_goes_past_thirty_1` INT,
  `a_really_long_column_name_that_goes_past_thirty_2` INT, `prénom` VARCHAR(10), `日本` INT,
  `x_y` INT, `""` INT, `.` INT, `   padded long name of twenty-one` INT,
  PRIMARY KEY (`x!y`), KEY `k.1` (`do.t`, `prénom`));
INSERT INTO `odd!na"me[1].x` VALUES (1, 2, 3, 4, 5, 6, 7, 8, 'x', 9, 10, 11, 12, 13);

CREATE TABLE `a.b` (v INT);
INSERT INTO `a.b` VALUES (1);
CREATE TABLE `a!b` (v INT);
INSERT INTO `a!b` VALUES (2);
CREATE TABLE `ΣΊΣΥΦΟΣ` (`ΌΝΟΜΑ` VARCHAR(10), `όνομα_2` INT);
INSERT INTO `ΣΊΣΥΦΟΣ` VALUES ('Α', 1);
CREATE TABLE `σίσυφος` (v INT);
INSERT INTO `σίσυφος` VALUES (1);
CREATE TABLE `Я.б` (v INT);
INSERT INTO `Я.б` VALUES (1);
CREATE TABLE `я_б` (v INT);
INSERT INTO `я_б` VALUES (2);
CREATE TABLE ` lead` (` blank` INT, `ctl{ESC}x` INT, v INT);
INSERT INTO ` lead` VALUES (1, 2, 3);
CREATE TABLE `esc{ESC}name` (v INT);
INSERT INTO `esc{ESC}name` VALUES (1);
CREATE TABLE msysobjects (v INT);
INSERT INTO msysobjects VALUES (1);

CREATE TABLE empty_t (id INT);
CREATE TABLE inv (id INT PRIMARY KEY, hidden INT INVISIBLE, v VARCHAR(5));
INSERT INTO inv (id, hidden, v) VALUES (1, 42, 'seen');
CREATE VIEW v_numbers AS SELECT id, bi, fl FROM numbers WHERE id < 3;
