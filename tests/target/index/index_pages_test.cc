// Index pages: the Jet-made reference index pages reproduced byte for byte, round trips of
// trees of every size through the builder and the reader, checked by the independent checker,
// and the same pages from entries that are streamed rather than held in memory.
#include "target/index/index_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "target/index/index_insert.h"
#include "target/index/index_stream.h"
#include "tests/support/index_checker.h"

namespace rowvane::target::index {
namespace {

// Pages in memory, with an allocator handing out numbers from `next`.
struct MemoryPages {
  // Writing a number that is not yet present creates its page and writing it again overwrites it,
  // so the map holds the last bytes of each page written. Two maps compare equal only if both page
  // numbers and bytes agree, which is how whole trees are compared below.
  std::map<uint32_t, std::array<uint8_t, kIndexPageSize>> pages;
  // Starts well above the fixed numbers the tests use (root 7, reused pages 20 to 32), so an
  // allocated page cannot collide with them. A value still at 100 proves that nothing was
  // allocated.
  uint32_t next = 100;
  int writes_left = -1;  // fail the write after this many (negative: never)

  // The functions returned here and below capture `this`, so the object must outlive them, and a
  // copy of the object needs functions of its own: `broken.Reader()` reads the damaged copy,
  // `memory.Reader()` the original.
  AllocatePageFn Allocator() {
    return [this]() -> Result<uint32_t> { return next++; };
  }
  WritePageFn Writer() {
    return [this](uint32_t n, std::span<const uint8_t> page) -> Status {
      // Zero is tested before the countdown and never counted down itself, so once the limit is
      // reached every later write fails too. With 2, two writes succeed and the third returns
      // kIoError.
      if (writes_left == 0) return Status(StatusCode::kIoError, "disk full");
      if (writes_left > 0) --writes_left;
      EXPECT_EQ(page.size(), kIndexPageSize);
      std::copy(page.begin(), page.end(), pages[n].begin());
      return Status::Ok();
    };
  }
  ReadPageFn Reader() const {
    return [this](uint32_t n, std::span<uint8_t> out) -> Status {
      auto it = pages.find(n);
      // A number that was never written comes back as an error, so a wrong child or sibling
      // pointer shows up as a failed read and not as a page of zeros.
      if (it == pages.end()) return Status(StatusCode::kNotFound, "no such page");
      std::copy(it->second.begin(), it->second.end(), out.begin());
      return Status::Ok();
    };
  }
  std::function<const uint8_t*(uint32_t)> PageAt() const {
    return [this](uint32_t n) -> const uint8_t* {
      auto it = pages.find(n);
      return it == pages.end() ? nullptr : it->second.data();
    };
  }
};

// Gives an empty vector when the file cannot be opened; the caller takes that as a reason to skip,
// not to fail.
std::vector<uint8_t> ReadReference() {
  const std::filesystem::path path = std::filesystem::path(ROWVANE_REFERENCE_DIR) / "adox_jet4.mdb";
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Splits each leaf entry into its key and the four bytes after it: three bytes of data page, high
// byte first, then the row. 00 01 2C 05 is page 300, row 5. Needs a leaf page, since entries of a
// parent page end with a child number instead, and needs entries of at least four bytes, or the
// subtraction wraps round.
std::vector<IndexEntry> LeafEntries(const IndexPage& page) {
  std::vector<IndexEntry> out;
  for (const std::string& e : page.entries) {
    const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4;
    out.push_back(
        {e.substr(0, e.size() - 4), uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], p[3]});
  }
  return out;
}

// Each page is rebuilt in two ways: its entries go through the tree writer, and the decoded page
// goes straight back through the encoder. The first covers the writer's own choices, the second
// shows that decoding loses nothing that encoding needs.
TEST(IndexPagesTest, ReproducesTheJetMadeIndexPages) {
  const std::vector<uint8_t> file = ReadReference();
  if (file.empty()) GTEST_SKIP() << "reference file not found under " << ROWVANE_REFERENCE_DIR;
  // The last page read is 13, which ends at byte 14 * kIndexPageSize; a shorter file would put the
  // spans below past its end.
  ASSERT_GE(file.size(), 14 * kIndexPageSize);
  // Index root pages 7..13 and the TDEF page each belongs to; entry counts from the catalog.
  const struct {
    uint32_t page, tdef, entries;
  } cases[] = {{7, 2, 8}, {8, 2, 8}, {9, 3, 16}, {10, 4, 0}, {11, 5, 0}, {12, 5, 0}, {13, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    const std::span<const uint8_t> original(file.data() + c.page * kIndexPageSize, kIndexPageSize);
    Result<IndexPage> decoded = DecodeIndexPage(original);
    ASSERT_TRUE(decoded.ok()) << decoded.status().ToString();
    EXPECT_TRUE(decoded->leaf);
    EXPECT_EQ(decoded->tdef_page, c.tdef);
    const std::vector<IndexEntry> entries = LeafEntries(*decoded);
    ASSERT_EQ(entries.size(), c.entries);

    MemoryPages memory;
    IndexWriteOptions options;
    options.tdef_page = c.tdef;
    // The entries fit one leaf, and in a tree of one leaf that leaf is the root, so it takes the
    // number given here and no page is allocated.
    options.root_page = c.page;
    Result<IndexWriteResult> written = WriteIndexPages(
        std::span<const IndexEntry>(entries), options, memory.Allocator(), memory.Writer());
    ASSERT_TRUE(written.ok()) << written.status().ToString();
    EXPECT_EQ(written->root_page, c.page);
    EXPECT_EQ(written->pages, std::vector<uint32_t>{c.page});
    ASSERT_EQ(memory.pages.size(), 1u);
    const auto& rebuilt = memory.pages.at(c.page);
    // Compares the whole page, with its header and the bytes after the last entry, not just the
    // entries.
    EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), original.begin()));

    Result<std::vector<uint8_t>> encoded = EncodeIndexPage(*decoded, false);
    ASSERT_TRUE(encoded.ok());
    EXPECT_TRUE(std::equal(encoded->begin(), encoded->end(), original.begin()));
  }
}

// Entries with Long keys 7F + big-endian value with the sign bit set, several rows per key
// when `per_key` > 1.
std::vector<IndexEntry> LongEntries(size_t count, size_t per_key = 1) {
  // Entries come out already in index order, so no sort is needed. Entry 5 has key 7F 80 00 00 05
  // and points to page 1000, row 5; entry 450 points to page 1002, row 50. With `per_key` 7,
  // entries 0 to 6 share one key and differ only in their rows, so each entry is still unique.
  std::vector<IndexEntry> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = static_cast<uint32_t>(i / per_key) ^ 0x80000000u;
    std::string key = "\x7F";
    // High byte first, so that comparing keys byte by byte gives the same order as comparing the
    // numbers.
    for (int b = 3; b >= 0; --b) key.push_back(static_cast<char>(v >> (8 * b)));
    out.push_back(
        {std::move(key), static_cast<uint32_t>(1000 + i / 200), static_cast<uint8_t>(i % 200)});
  }
  return out;
}

// Entries with text-like keys of varied length sharing long prefixes.
std::vector<IndexEntry> VariedEntries(size_t count, size_t max_extra) {
  std::vector<IndexEntry> out;
  for (size_t i = 0; i < count; ++i) {
    std::string key = "\x7F\x60\x6B\x76\x6B";
    key.append(std::to_string(100000 + i));
    key.append(i % (max_extra + 1), '\x51');
    // The length is given because the second byte is zero, and appending a plain C string would
    // stop before it.
    key.append("\x01\x00", 2);
    out.push_back({std::move(key), static_cast<uint32_t>(5 + i), static_cast<uint8_t>(i % 7)});
  }
  std::sort(out.begin(), out.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return CompareIndexEntries({a.key, a.page, a.row}, {b.key, b.page, b.row}) < 0;
  });
  return out;
}

std::vector<testing::CheckerEntry> AsCheckerEntries(const std::vector<IndexEntry>& entries) {
  std::vector<testing::CheckerEntry> out;
  for (const IndexEntry& e : entries) out.push_back({e.key, e.page, e.row});
  return out;
}

// Writes, reads back and checks one tree; returns the write result.
IndexWriteResult RoundTrip(const std::vector<IndexEntry>& entries, IndexWriteOptions options) {
  MemoryPages memory;
  options.tdef_page = 42;
  Result<IndexWriteResult> written = WriteIndexPages(std::span<const IndexEntry>(entries), options,
                                                     memory.Allocator(), memory.Writer());
  EXPECT_TRUE(written.ok()) << written.status().ToString();
  if (!written.ok()) return {};
  // Fails if a page was listed but never written, or written but not listed.
  EXPECT_EQ(written->pages.size(), memory.pages.size());

  Result<IndexTree> tree = ReadIndexTree(written->root_page, memory.Reader());
  EXPECT_TRUE(tree.ok()) << tree.status().ToString();
  if (tree.ok()) {
    EXPECT_TRUE(tree->entries == entries);
    EXPECT_EQ(tree->levels, written->levels);
    // Compared as sets, since the reader need not meet the pages in the order in which the writer
    // numbered them.
    EXPECT_EQ(std::set<uint32_t>(tree->pages.begin(), tree->pages.end()),
              std::set<uint32_t>(written->pages.begin(), written->pages.end()));
  }
  const std::set<uint32_t> map(written->pages.begin(), written->pages.end());
  // The checker goes through the raw page bytes on its own, so a mistake that the builder and the
  // reader share, and that would cancel out in the comparison above, can still be found.
  const std::vector<std::string> problems = testing::CheckIndexTree(
      memory.PageAt(), written->root_page, 42, AsCheckerEntries(entries), &map, "tree");
  for (const std::string& p : problems) ADD_FAILURE() << p;
  return *written;
}

TEST(IndexPagesTest, TreesOfEverySizeRoundTrip) {
  // A Long entry takes 9 bytes in a leaf, 5 of key and 4 of row pointer. 401 of them are 3609
  // bytes and still fit one page; one more makes 3618 and needs a second leaf, which also needs a
  // parent.
  const struct {
    const char* name;
    std::vector<IndexEntry> entries;
    bool compress;
    // Upper limit for the entry bytes put on a page. A small value gives deep trees from few
    // entries: at 40 bytes a leaf takes only about four Long entries.
    size_t fill;
    // A lower bound, not the exact depth. 120000 Long entries need at least 300 leaves, and a
    // parent entry takes 13 bytes (key, row pointer, child), so 299 of them, 3887 bytes, overflow
    // one page and force a third level. With prefix compression more fit, so only two levels are
    // asked for.
    uint32_t min_levels;
  } cases[] = {
      {"empty", {}, false, kIndexMaxEntryBytes, 1},
      {"one entry", LongEntries(1), false, kIndexMaxEntryBytes, 1},
      {"one full leaf", LongEntries(401), false, kIndexMaxEntryBytes, 1},
      {"two leaves", LongEntries(402), false, kIndexMaxEntryBytes, 2},
      {"three levels", LongEntries(120000), false, kIndexMaxEntryBytes, 3},
      {"duplicate keys", LongEntries(5000, 7), false, kIndexMaxEntryBytes, 2},
      {"compressed", LongEntries(120000), true, kIndexMaxEntryBytes, 2},
      {"varied keys", VariedEntries(3000, 40), false, kIndexMaxEntryBytes, 2},
      {"varied keys compressed", VariedEntries(3000, 40), true, kIndexMaxEntryBytes, 2},
      {"small pages, deep tree", LongEntries(3000), false, 40, 4},
      {"small pages compressed", VariedEntries(500, 5), true, 120, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexWriteOptions options;
    options.prefix_compression = c.compress;
    options.fill_bytes = c.fill;
    const IndexWriteResult result = RoundTrip(c.entries, options);
    EXPECT_GE(result.levels, c.min_levels);
  }
}

// The pages of a tree level by level from the leaves up, each level left to right.
std::vector<std::vector<uint32_t>> LevelsFromLeaves(const MemoryPages& memory, uint32_t root) {
  std::vector<std::vector<uint32_t>> levels{{root}};
  while (true) {
    std::vector<uint32_t> below;
    for (uint32_t n : levels.back()) {
      Result<IndexPage> page = DecodeIndexPage(memory.pages.at(n));
      // All leaves lie at the same depth, so the first leaf met means that this level has no
      // children; `below` stays empty and ends the outer loop.
      if (!page.ok() || page->leaf) break;
      for (const std::string& e : page->entries) {
        const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4;
        // A parent entry ends with its child's page number in four bytes, high byte first: 00 00
        // 00 65 is page 101.
        below.push_back(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
      }
      // The rightmost child has no entry of its own and is named only by the tail field, so it has
      // to be added after the others to keep the level in order. Zero means that there is none.
      if (page->tail_page != 0) below.push_back(page->tail_page);
    }
    if (below.empty()) break;
    levels.push_back(std::move(below));
  }
  std::reverse(levels.begin(), levels.end());
  return levels;
}

// A tree written while its entries arrive is the bulk writer's tree: given the stream's page
// numbers (level by level, as the bulk writer numbers them), the bulk writer writes the same
// bytes to every page. Counts run through every way a level's last pages can end.
TEST(IndexStreamTest, WritesTheSamePagesAsTheBulkWriter) {
  struct Case {
    std::string name;
    std::vector<IndexEntry> entries;
    bool compress;
    size_t fill;
  };
  std::vector<Case> cases = {
      {"three levels", LongEntries(120000), false, kIndexMaxEntryBytes},
      {"duplicate keys", LongEntries(5000, 7), false, kIndexMaxEntryBytes},
      {"varied keys compressed", VariedEntries(3000, 40), true, kIndexMaxEntryBytes},
      {"one full leaf", LongEntries(401), false, kIndexMaxEntryBytes},
      {"two leaves", LongEntries(402), false, kIndexMaxEntryBytes},
  };
  // With pages this small, each added entry changes how the last leaf, and often the last parent,
  // is filled, so running through every count reaches the endings that large trees meet only by
  // chance.
  for (size_t n = 0; n <= 160; ++n) {
    cases.push_back({"small pages, " + std::to_string(n), LongEntries(n), false, 40});
  }
  for (size_t n = 0; n <= 120; n += 7) {
    cases.push_back({"small pages compressed, " + std::to_string(n), VariedEntries(n, 5), true, 120});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexWriteOptions options;
    options.tdef_page = 42;
    options.root_page = 7;
    options.prefix_compression = c.compress;
    options.fill_bytes = c.fill;
    MemoryPages streamed;
    IndexTreeStream stream(options, streamed.Allocator(), streamed.Writer());
    // Each entry is passed as a view on a key owned by `c.entries`, which outlives the stream.
    for (const IndexEntry& e : c.entries) ASSERT_TRUE(stream.Add({e.key, e.page, e.row}).ok());
    Result<IndexWriteResult> finished = stream.Finish();
    ASSERT_TRUE(finished.ok()) << finished.status().ToString();
    EXPECT_EQ(finished->root_page, 7u);
    // The numbers reported must be exactly the pages written, so no page is numbered and then left
    // without content.
    EXPECT_EQ(std::set<uint32_t>(finished->pages.begin(), finished->pages.end()),
              [&] {
                std::set<uint32_t> written;
                for (const auto& [n, bytes] : streamed.pages) written.insert(n);
                return written;
              }());

    // Pages hold the numbers of their siblings and children, so the bytes can agree only if both
    // trees use the same numbers. The bulk writer takes `reuse_pages` in order, leaves first and
    // parents after them; the root is left out because it is already fixed by `root_page`.
    IndexWriteOptions bulk_options = options;
    for (const std::vector<uint32_t>& level : LevelsFromLeaves(streamed, 7)) {
      for (uint32_t n : level) {
        if (n != 7) bulk_options.reuse_pages.push_back(n);
      }
    }
    MemoryPages bulk;
    // With an allocator that always fails, the bulk writer can succeed only if the streamed tree's
    // pages are enough for it. The check on `unused_pages` below covers the other direction.
    auto no_more = []() -> Result<uint32_t> {
      return Status(StatusCode::kInternal, "the bulk tree has more pages than the streamed one");
    };
    Result<IndexWriteResult> written = WriteIndexPages(std::span<const IndexEntry>(c.entries),
                                                       bulk_options, no_more, bulk.Writer());
    ASSERT_TRUE(written.ok()) << written.status().ToString();
    EXPECT_EQ(written->levels, finished->levels);
    EXPECT_EQ(written->leaf_pages, finished->leaf_pages);
    EXPECT_TRUE(written->unused_pages.empty());
    EXPECT_TRUE(bulk.pages == streamed.pages);

    // Equal bytes would not reveal a fault that both writers have, so the streamed tree is also
    // checked for itself.
    const std::set<uint32_t> map(finished->pages.begin(), finished->pages.end());
    for (const std::string& p : testing::CheckIndexTree(streamed.PageAt(), 7, 42,
                                                        AsCheckerEntries(c.entries), &map, "stream")) {
      ADD_FAILURE() << p;
    }
  }
}

// An entry out of order (or too long a key) spends the stream; every page it wrote or numbered
// is in pages(), for the bulk writer to take over.
TEST(IndexStreamTest, RefusesEntriesOutOfOrderAndKeepsItsPages) {
  const std::vector<IndexEntry> entries = LongEntries(3000);
  IndexWriteOptions options;
  options.tdef_page = 42;
  options.root_page = 7;
  MemoryPages memory;
  IndexTreeStream stream(options, memory.Allocator(), memory.Writer());
  // 2000 entries need several leaves, so some pages are already written when the refusal comes.
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_TRUE(stream.Add({entries[i].key, entries[i].page, entries[i].row}).ok());
  }
  // Repeating the last entry exactly is enough to be refused: entries must strictly increase, not
  // merely stay in order.
  const IndexEntry& again = entries[1999];
  EXPECT_EQ(stream.Add({again.key, again.page, again.row}).code(), StatusCode::kInvalidArgument);
  // The refusal is final; the stream cannot be finished with the entries it took before.
  EXPECT_FALSE(stream.Finish().ok());
  EXPECT_FALSE(memory.pages.empty());
  EXPECT_GT(stream.written_entry_bytes(), 0u);
  for (const auto& [n, bytes] : memory.pages) {
    EXPECT_NE(std::find(stream.pages().begin(), stream.pages().end(), n), stream.pages().end());
  }
  // The root number given by the caller is not among the stream's pages, so taking them over does
  // not touch the root.
  EXPECT_EQ(std::find(stream.pages().begin(), stream.pages().end(), 7u), stream.pages().end());

  // A new stream is needed because the first is spent. One byte over the limit is refused at the
  // very first entry, with a code of its own that tells it from a wrong order.
  IndexTreeStream long_key(options, memory.Allocator(), memory.Writer());
  EXPECT_EQ(long_key.Add({std::string(kMaxIndexKeyBytes + 1, 'a'), 1, 0}).code(),
            StatusCode::kLimitExceeded);
}

// Hands out `entries` through one buffer that every read overwrites, as a source reading a
// file does, so a writer that kept a key past the next read would see other bytes. Can fail
// at a given read, or give a different number of entries the second time through.
class OverwritingSource final : public IndexEntrySource {
 public:
  // Keeps only a reference, so the vector must outlive the source.
  explicit OverwritingSource(const std::vector<IndexEntry>& entries) : entries_(entries) {}
  Status Rewind() override {
    at_ = 0;
    // `Next` counts a reading as the second once there have been two rewinds, which relies on the
    // writer rewinding before its first reading as well.
    ++passes_;
    return Status::Ok();
  }
  Result<bool> Next(IndexEntryView* entry) override {
    // The count runs on across both readings and includes the call that reports the end. With 2000
    // entries the first reading makes calls 0 to 2000, so 1500 fails in the first and 2500 in the
    // second. -1 never matches, as the count starts at 0.
    if (reads_++ == fail_at_read) return Status(StatusCode::kIoError, "read failed");
    size_t end = entries_.size();
    // Computed with signed numbers so that a change of -1 works: 2000 entries become 1999 or 2001
    // on the second reading.
    if (passes_ > 1) end = static_cast<size_t>(static_cast<int64_t>(end) + second_pass_change);
    if (at_ >= end) return false;
    // An extra entry on the second reading lies past the end of the vector, so the last one is
    // given again. This needs at least one entry, since the size minus one would wrap for an empty
    // vector.
    const IndexEntry& e = entries_[std::min(at_++, entries_.size() - 1)];
    // Spoils the old bytes before the new key goes in, so that a view kept from the last call
    // cannot happen to look right when the next key shares its prefix. The view handed out is good
    // only until the next call.
    std::fill(buffer_.begin(), buffer_.end(), '\xEE');
    buffer_.assign(e.key);
    *entry = {buffer_, e.page, e.row};
    return true;
  }
  int64_t fail_at_read = -1;
  int64_t second_pass_change = 0;

 private:
  const std::vector<IndexEntry>& entries_;
  std::string buffer_;
  size_t at_ = 0;
  int passes_ = 0;
  int64_t reads_ = 0;
};

TEST(IndexPagesTest, StreamedEntriesGiveTheSamePages) {
  const struct {
    const char* name;
    // In the last case a fill of 1 is less than the 9 bytes of any entry; a page still takes one
    // entry, or the writer could never get on.
    std::vector<IndexEntry> entries;
    bool compress;
    size_t fill;
  } cases[] = {
      {"three levels of repeated keys", LongEntries(4000, 3), false, 200},
      {"varied keys compressed", VariedEntries(3000, 40), true, 600},
      {"one entry per page", LongEntries(300), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexWriteOptions options;
    options.tdef_page = 42;
    options.prefix_compression = c.compress;
    options.fill_bytes = c.fill;
    // Both runs number their pages from 100, so equal page lists also mean that pages were
    // allocated in the same order.
    MemoryPages from_span;
    Result<IndexWriteResult> span_written = WriteIndexPages(
        std::span<const IndexEntry>(c.entries), options, from_span.Allocator(), from_span.Writer());
    ASSERT_TRUE(span_written.ok()) << span_written.status().ToString();
    // Makes sure that the cases reach parents above parents, where separator keys have to be kept
    // over many reads of the source.
    EXPECT_GE(span_written->levels, 3u);
    MemoryPages streamed;
    OverwritingSource source(c.entries);
    Result<IndexWriteResult> stream_written =
        WriteIndexPages(source, options, streamed.Allocator(), streamed.Writer());
    ASSERT_TRUE(stream_written.ok()) << stream_written.status().ToString();
    EXPECT_EQ(stream_written->pages, span_written->pages);
    EXPECT_EQ(stream_written->root_page, span_written->root_page);
    EXPECT_TRUE(streamed.pages == from_span.pages);
  }

  // A source that fails while being checked leaves nothing allocated or written; one whose
  // second reading differs from the first is refused.
  const std::vector<IndexEntry> entries = LongEntries(2000);
  const struct {
    const char* name;
    int64_t fail_at_read;
    int64_t second_pass_change;
    StatusCode code;
  } faults[] = {
      {"read fails while checking", 1500, 0, StatusCode::kIoError},
      {"read fails while writing", 2500, 0, StatusCode::kIoError},
      {"an entry fewer the second time", -1, -1, StatusCode::kInternal},
      {"an entry more the second time", -1, 1, StatusCode::kInternal},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    MemoryPages memory;
    OverwritingSource source(entries);
    source.fail_at_read = f.fail_at_read;
    source.second_pass_change = f.second_pass_change;
    EXPECT_EQ(WriteIndexPages(source, {}, memory.Allocator(), memory.Writer()).status().code(),
              f.code);
    // Only a fault during the first reading must leave no trace. Later ones come while the tree is
    // being written, when pages may already be allocated, so nothing is asked about them.
    if (f.fail_at_read >= 0 && f.fail_at_read < 2000) {
      EXPECT_TRUE(memory.pages.empty());
      EXPECT_EQ(memory.next, 100u);
    }
  }
}

TEST(IndexPagesTest, KeysAtTheSizeLimitGiveOneEntryPerPage) {
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 9; ++i) {
    // The keys are exactly at the limit and differ only in their last byte, 0 to 8, so the whole
    // key has to be stored and compared to keep them apart.
    entries.push_back({std::string(kMaxIndexKeyBytes - 1, '\x7F') + static_cast<char>(i), 7,
                       static_cast<uint8_t>(i)});
  }
  const IndexWriteResult result = RoundTrip(entries, {});
  EXPECT_EQ(result.leaf_pages, 9u);

  MemoryPages memory;
  // This key sorts after the nine others, having 7F where they have 0 to 8, so its length is the
  // only thing wrong. It also comes last, which shows that all entries are checked before the
  // first page is written.
  entries.push_back({std::string(kMaxIndexKeyBytes + 1, '\x7F'), 7, 200});
  Result<IndexWriteResult> too_long = WriteIndexPages(std::span<const IndexEntry>(entries), {},
                                                      memory.Allocator(), memory.Writer());
  EXPECT_EQ(too_long.status().code(), StatusCode::kLimitExceeded);
  EXPECT_TRUE(memory.pages.empty());
}

TEST(IndexPagesTest, RejectsBadInputBeforeWritingAnything) {
  MemoryPages memory;
  std::vector<IndexEntry> out_of_order = LongEntries(10);
  // Only two neighbours change places, so the fault is a single step down between entries that are
  // otherwise sorted.
  std::swap(out_of_order[3], out_of_order[4]);
  EXPECT_EQ(WriteIndexPages(std::span<const IndexEntry>(out_of_order), {}, memory.Allocator(),
                            memory.Writer())
                .status()
                .code(),
            StatusCode::kInvalidArgument);
  std::vector<IndexEntry> twice = LongEntries(3);
  // The same key, page and row twice. Equal keys with different rows are allowed; it is the whole
  // entry that must be unique.
  twice.push_back(twice.back());
  EXPECT_FALSE(
      WriteIndexPages(std::span<const IndexEntry>(twice), {}, memory.Allocator(), memory.Writer())
          .ok());
  // A row pointer has three bytes for the page number, so a data page beyond the limit cannot be
  // stored.
  std::vector<IndexEntry> far_page = {{"\x7F", kMaxIndexedDataPage + 1, 0}};
  EXPECT_FALSE(WriteIndexPages(std::span<const IndexEntry>(far_page), {}, memory.Allocator(),
                               memory.Writer())
                   .ok());
  // All three attempts share `memory`, so this one check covers each of them.
  EXPECT_TRUE(memory.pages.empty());
}

TEST(IndexPagesTest, KeepsTheRootAndReusesOldPages) {
  MemoryPages memory;
  IndexWriteOptions options;
  options.root_page = 7;
  // The list contains the root's own number, which must be passed over: a leaf written to page 7
  // would be overwritten by the root.
  options.reuse_pages = {20, 7, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  // At 9 bytes each a leaf holds no more than 401 entries, so four leaves, 1604 entries at most,
  // are not enough.
  const std::vector<IndexEntry> entries = LongEntries(2000);  // 5 leaves + root
  Result<IndexWriteResult> written = WriteIndexPages(std::span<const IndexEntry>(entries), options,
                                                     memory.Allocator(), memory.Writer());
  ASSERT_TRUE(written.ok()) << written.status().ToString();
  EXPECT_EQ(written->root_page, 7u);
  // Leaves take the old pages in list order and the root comes last. Five of the 13 usable numbers
  // are taken and the other eight handed back for the caller to free or keep.
  EXPECT_EQ(written->pages, (std::vector<uint32_t>{20, 21, 22, 23, 24, 7}));
  EXPECT_EQ(written->unused_pages, (std::vector<uint32_t>{25, 26, 27, 28, 29, 30, 31, 32}));
  EXPECT_EQ(memory.next, 100u);  // nothing allocated
  Result<IndexTree> tree = ReadIndexTree(7, memory.Reader());
  ASSERT_TRUE(tree.ok());
  EXPECT_TRUE(tree->entries == entries);
}

TEST(IndexPagesTest, PassesWriteAndAllocationFailuresBack) {
  const std::vector<IndexEntry> entries = LongEntries(2000);
  MemoryPages memory;
  memory.writes_left = 2;
  EXPECT_EQ(
      WriteIndexPages(std::span<const IndexEntry>(entries), {}, memory.Allocator(), memory.Writer())
          .status()
          .code(),
      StatusCode::kIoError);
  // `memory` has no writes left after the first attempt, so any write would give kIoError. Getting
  // the allocator's code instead shows that its failure came before any write.
  auto no_space = []() -> Result<uint32_t> { return Status(StatusCode::kLimitExceeded, "full"); };
  EXPECT_EQ(WriteIndexPages(std::span<const IndexEntry>(entries), {}, no_space, memory.Writer())
                .status()
                .code(),
            StatusCode::kLimitExceeded);
}

// Entries added one at a time to a tree on pages (what the catalog's indexes take per new
// table) split full leaves and parents and, at the top, the root, which keeps its page number:
// the tree stays exact at every step, three levels deep in the end, and the cost of one entry is
// a few pages, never the whole tree. A tree that starts as one empty leaf and one built whole
// at the catalog's fill both grow this way.
TEST(IndexPagesTest, EntriesAddedOneByOneSplitPagesAndKeepTheTreeExact) {
  for (const bool from_empty : {true, false}) {
    SCOPED_TRACE(from_empty ? "from an empty leaf" : "from a tree built whole");
    MemoryPages memory;
    // A fixed seed, so that a failing order of insertions comes back on the next run.
    std::mt19937 random(7);
    std::vector<rowvane::testing::CheckerEntry> expected;
    auto make = [&](int n) {
      // Keys of 10 to 60 bytes, like names in the catalog, in no particular order.
      std::string key = std::to_string((n * 7919) % 100003);
      // The number has at most six digits, so the padding count stays positive; the `min` keeps
      // the unsigned subtraction from wrapping.
      key.append(10 + n % 51 - std::min<size_t>(key.size(), 10), static_cast<char>('a' + n % 26));
      return IndexEntry{key, static_cast<uint32_t>(300 + n / 100), static_cast<uint8_t>(n % 100)};
    };
    std::vector<IndexEntry> initial;
    if (!from_empty) {
      for (int n = 0; n < 400; ++n) initial.push_back(make(n));
      std::sort(initial.begin(), initial.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return CompareIndexEntries({a.key, a.page, a.row}, {b.key, b.page, b.row}) < 0;
      });
      for (const IndexEntry& e : initial) expected.push_back({e.key, e.page, e.row});
    }
    IndexWriteOptions options;
    options.tdef_page = 2;
    options.root_page = 7;
    // Less than a page can hold, so the leaves of the tree built whole have room for some entries
    // before they split.
    options.fill_bytes = 2800;
    ASSERT_TRUE(WriteIndexPages(std::span<const IndexEntry>(initial), options, memory.Allocator(),
                                memory.Writer())
                    .ok());
    std::vector<int> order(9000);
    // Numbers 400 to 9399: the first 400 belong to the tree built whole, so no entry is ever added
    // twice.
    std::iota(order.begin(), order.end(), 400);
    std::shuffle(order.begin(), order.end(), random);
    size_t most_writes = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const IndexEntry e = make(order[i]);
      size_t writes = 0;
      WritePageFn counting = [&](uint32_t n, std::span<const uint8_t> page) {
        ++writes;
        return memory.Writer()(n, page);
      };
      Result<bool> added = InsertIntoIndexTree(7, {e.key, e.page, e.row}, memory.Reader(), counting,
                                               memory.Allocator());
      // Two results have to be told apart: an error, and a false value, which means that the entry
      // was not added.
      ASSERT_TRUE(added.ok() && *added) << i << ": " << added.status().ToString();
      most_writes = std::max(most_writes, writes);
      expected.push_back({e.key, e.page, e.row});
      // Checking the whole tree after each of 9000 entries would be slow, so it is done after
      // 3000, 6000 and 9000.
      if (i % 3000 == 2999 || i + 1 == order.size()) {
        std::set<uint32_t> pages;
        for (const auto& [number, bytes] : memory.pages) pages.insert(number);
        const std::vector<std::string> problems =
            rowvane::testing::CheckIndexTree(memory.PageAt(), 7, 2, expected, &pages, "tree");
        ASSERT_TRUE(problems.empty()) << problems.front();
      }
    }
    Result<IndexTree> tree = ReadIndexTree(7, memory.Reader());
    ASSERT_TRUE(tree.ok()) << tree.status().ToString();
    EXPECT_EQ(tree->levels, 3u);
    EXPECT_EQ(tree->entries.size(), expected.size());
    EXPECT_LE(most_writes, 6u);  // leaf, its neighbour, its new half, a parent split and the root
  }
  // An entry that cannot be stored leaves the tree to be written whole, with nothing changed.
  MemoryPages memory;
  IndexWriteOptions options;
  options.root_page = 7;
  ASSERT_TRUE(WriteIndexPages(std::span<const IndexEntry>(), options, memory.Allocator(), memory.Writer()).ok());
  // A copy of every page, so that even a single changed byte or a new page would show.
  const auto before = memory.pages;
  const std::string huge(kMaxIndexKeyBytes + 1, 'k');
  Result<bool> refused = InsertIntoIndexTree(7, {huge, 1, 0}, memory.Reader(), memory.Writer(), memory.Allocator());
  // A key too long for the tree is not an error here: the call succeeds and gives false, and the
  // caller has to choose another way.
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(*refused);
  EXPECT_TRUE(memory.pages == before);
}

TEST(IndexPagesTest, ReaderRejectsBrokenTrees) {
  MemoryPages memory;
  const std::vector<IndexEntry> entries = LongEntries(2000);
  Result<IndexWriteResult> written = WriteIndexPages(std::span<const IndexEntry>(entries), {},
                                                     memory.Allocator(), memory.Writer());
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(written->levels, 2u);
  // The writer lists leaves from left to right and the root last, so these are the two leftmost
  // leaves.
  const uint32_t first_leaf = written->pages[0];
  const uint32_t second_leaf = written->pages[1];

  // A leaf chain that skips a page.
  MemoryPages broken = memory;
  // Changing one byte is enough because the low byte of the field comes first and all page numbers
  // here, from 100 up, are below 256. The first leaf now points to the third while the root still
  // names the second.
  broken.pages[first_leaf][kIndexNextPageOffset] = static_cast<uint8_t>(written->pages[2]);
  EXPECT_EQ(ReadIndexTree(written->root_page, broken.Reader()).status().code(),
            StatusCode::kCorruption);
  // A parent naming the same child twice.
  broken = memory;
  // The tail field names the rightmost child, so this gives the second leaf two places in the root
  // and leaves the last leaf with none.
  broken.pages[written->root_page][kIndexTailPageOffset] = static_cast<uint8_t>(second_leaf);
  EXPECT_EQ(ReadIndexTree(written->root_page, broken.Reader()).status().code(),
            StatusCode::kCorruption);
  // Not an index page.
  broken = memory;
  // The first byte tells what kind of page this is, so the reader has to refuse the page before
  // looking at its entries.
  broken.pages[second_leaf][0] = 0x01;
  EXPECT_EQ(ReadIndexTree(written->root_page, broken.Reader()).status().code(),
            StatusCode::kCorruption);
}

TEST(IndexPagesTest, CheckerSeesBrokenParentsAndMaps) {
  MemoryPages memory;
  const std::vector<IndexEntry> entries = LongEntries(2000);
  Result<IndexWriteResult> written = WriteIndexPages(std::span<const IndexEntry>(entries), {},
                                                     memory.Allocator(), memory.Writer());
  ASSERT_TRUE(written.ok());
  const std::set<uint32_t> map(written->pages.begin(), written->pages.end());
  auto problems_with = [&](const MemoryPages& pages, const std::set<uint32_t>& usage) {
    std::string all;
    for (const std::string& p : testing::CheckIndexTree(pages.PageAt(), written->root_page, 0,
                                                        AsCheckerEntries(entries), &usage, "t")) {
      all += p + "\n";
    }
    return all;
  };
  // The undamaged tree must give no problems at all, or the messages looked for below could come
  // from something other than the damage.
  EXPECT_EQ(problems_with(memory, map), "");

  MemoryPages broken = memory;
  // The root's first entry ends with the row number of the greatest entry of its child.
  auto& root = broken.pages[written->root_page];
  // One past the end of the first entry. The last four bytes before it are the child and the four
  // before those the row pointer, so `first_end - 5` is the row number. Flipping its lowest bit
  // makes the entry differ from the one in the leaf while the child stays right.
  const size_t first_end = kIndexEntriesOffset + 5 + 4 + 4;  // key, row pointer, child
  root[first_end - 5] ^= 1;
  EXPECT_NE(problems_with(broken, map).find("is not the greatest entry"), std::string::npos);

  std::set<uint32_t> short_map = map;
  // The second leaf is still part of the tree but no longer in the map, so only the comparison
  // with the map can notice it.
  short_map.erase(written->pages[1]);
  EXPECT_NE(problems_with(memory, short_map).find("usage map"), std::string::npos);
}

}  // namespace
}  // namespace rowvane::target::index
