// Page I/O: the engine reads and writes whole 4096-byte pages through this interface. A file
// implementation, an in-memory one for tests and one that fails on demand.
#ifndef ROWVANE_TARGET_PAGE_FILE_H_
#define ROWVANE_TARGET_PAGE_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

namespace rowvane::target {

// A file of pages. Page numbers start at 0. Writing page N where N >= PageCount() grows the
// file to N + 1 pages. Not thread-safe; one owner at a time.
class PageFile {
 public:
  virtual ~PageFile() = default;
  // Reads page `page` (< PageCount()) into `out` (4096 bytes).
  virtual Status Read(uint32_t page, uint8_t* out) = 0;
  // Writes 4096 bytes from `data` as page `page`.
  virtual Status Write(uint32_t page, const uint8_t* data) = 0;
  virtual uint32_t PageCount() const = 0;
  // Makes everything written so far durable (fsync for files).
  virtual Status Sync() = 0;
  // Makes sure the disk holds room for the file to grow to `pages` pages, so that writes up to
  // there cannot fail for want of space; the file's size does not change. Fails (kIoError)
  // when the room is not there. Files that cannot reserve (memory, file systems without the
  // call) accept every request.
  virtual Status Reserve(uint32_t pages) {
    (void)pages;
    return Status::Ok();
  }
  // Gives back the room reserved beyond the file's end (at close).
  virtual void ReleaseReserve() {}
};

// A page file on disk. While open it holds an exclusive advisory lock (flock) on the file.
class FilePageFile : public PageFile {
 public:
  ~FilePageFile() override;
  // Opens an existing file for reading and writing and locks it without waiting. Fails with
  // kNotFound, kBusy (locked by someone else), kIoError, or kCorruption when its size is not a
  // whole number of pages.
  static Result<std::unique_ptr<FilePageFile>> Open(const std::string& path);
  // Creates a new file (never replaces one: kAlreadyExists) and locks it.
  static Result<std::unique_ptr<FilePageFile>> Create(const std::string& path);

  Status Read(uint32_t page, uint8_t* out) override;
  Status Write(uint32_t page, const uint8_t* data) override;
  uint32_t PageCount() const override { return page_count_; }
  Status Sync() override;
  Status Reserve(uint32_t pages) override;
  void ReleaseReserve() override;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  FilePageFile(int fd, std::string path, uint32_t page_count)
      : fd_(fd), path_(std::move(path)), page_count_(page_count) {}
  int fd_;
  std::string path_;
  uint32_t page_count_;
  off_t reserved_end_ = 0;  // end of the room reserved beyond the file's size
  bool reserve_supported_ = true;
};

// A page file on disk read through a shared memory mapping (a page read is a copy out of the
// kernel's page cache, no system call) and written with write calls, so written pages stay in
// the page cache instead of becoming this process's memory, and a killed process loses nothing
// it wrote. The file grows one page at a time; a write that cannot get its disk space is
// reported as an error instead of a fault on access. Holds the same lock as FilePageFile.
class MappedPageFile : public PageFile {
 public:
  ~MappedPageFile() override;
  static Result<std::unique_ptr<MappedPageFile>> Open(const std::string& path);

  Status Read(uint32_t page, uint8_t* out) override;
  Status Write(uint32_t page, const uint8_t* data) override;
  uint32_t PageCount() const override { return page_count_; }
  Status Sync() override;
  Status Reserve(uint32_t pages) override { return file_->Reserve(pages); }
  void ReleaseReserve() override { file_->ReleaseReserve(); }

 private:
  MappedPageFile(std::unique_ptr<FilePageFile> file, int fd, uint8_t* base, size_t mapped)
      : file_(std::move(file)), fd_(fd), base_(base), mapped_(mapped) {}
  std::unique_ptr<FilePageFile> file_;  // owns the descriptor and the lock
  int fd_;
  uint8_t* base_;
  size_t mapped_;
  uint32_t page_count_ = 0;
  std::string path_;
  uint32_t pages_since_release_ = 0;  // pages read through the mapping since it was released
};

// Pages kept in memory; for tests and for building a file before it is written out.
class MemoryPageFile : public PageFile {
 public:
  Status Read(uint32_t page, uint8_t* out) override;
  Status Write(uint32_t page, const uint8_t* data) override;
  uint32_t PageCount() const override { return static_cast<uint32_t>(bytes_.size() / 4096); }
  Status Sync() override { return Status::Ok(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& mutable_bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Passes everything to `inner` until `writes_allowed` writes have succeeded; every later write
// (and sync) fails with kIoError without touching `inner`. For fault tests.
class FailingPageFile : public PageFile {
 public:
  FailingPageFile(std::unique_ptr<PageFile> inner, int64_t writes_allowed)
      : inner_(std::move(inner)), writes_left_(writes_allowed) {}
  Status Read(uint32_t page, uint8_t* out) override { return inner_->Read(page, out); }
  Status Write(uint32_t page, const uint8_t* data) override;
  uint32_t PageCount() const override { return inner_->PageCount(); }
  Status Sync() override;
  Status Reserve(uint32_t pages) override { return inner_->Reserve(pages); }
  int64_t writes_done() const { return writes_done_; }

 private:
  std::unique_ptr<PageFile> inner_;
  int64_t writes_left_;
  int64_t writes_done_ = 0;
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_PAGE_FILE_H_
