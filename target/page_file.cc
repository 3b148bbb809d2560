// Page I/O implementations: a locked file (pread/pwrite), memory, and a failing wrapper.
#include "target/page_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "target/jet4_format.h"

namespace rowvane::target {
namespace {

constexpr size_t kPage = format::kPageSize;
// A mapped file gives back the pages it has read through its mapping each time it has read this
// many (16 MiB).
constexpr uint32_t kReleaseEveryPages = 4096;

std::string ErrnoText(int err) { return std::strerror(err); }

Status LockOrFail(int fd, const std::string& path) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EWOULDBLOCK) {
      return Status(StatusCode::kBusy,
                    "The database file '" + path + "' is already in use by another session.");
    }
    return Status(StatusCode::kIoError,
                  "Could not lock the database file '" + path + "': " + ErrnoText(err));
  }
  return Status::Ok();
}

}  // namespace

FilePageFile::~FilePageFile() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<std::unique_ptr<FilePageFile>> FilePageFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) {
      return Status(StatusCode::kNotFound, "Could not find file '" + path + "'.");
    }
    return Status(StatusCode::kIoError,
                  "Could not open the database file '" + path + "': " + ErrnoText(err));
  }
  Status locked = LockOrFail(fd, path);
  if (!locked.ok()) {
    ::close(fd);
    return locked;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Status(StatusCode::kIoError, "Could not read the size of '" + path + "': " + ErrnoText(err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status(StatusCode::kInvalidArgument, "'" + path + "' is a folder, not a database file.");
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size % kPage != 0 || size / kPage > format::kMaxPages + 1ull) {
    ::close(fd);
    return Status(StatusCode::kCorruption,
                  "Unrecognized database format '" + path + "': its size is not a whole number of pages.");
  }
  return std::unique_ptr<FilePageFile>(
      new FilePageFile(fd, path, static_cast<uint32_t>(size / kPage)));
}

Result<std::unique_ptr<FilePageFile>> FilePageFile::Create(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) {
      return Status(StatusCode::kAlreadyExists, "The file '" + path + "' already exists.");
    }
    return Status(StatusCode::kIoError, "Could not create '" + path + "': " + ErrnoText(err));
  }
  Status locked = LockOrFail(fd, path);
  if (!locked.ok()) {
    ::close(fd);
    return locked;
  }
  return std::unique_ptr<FilePageFile>(new FilePageFile(fd, path, 0));
}

Status FilePageFile::Read(uint32_t page, uint8_t* out) {
  if (page >= page_count_) {
    return Status(StatusCode::kCorruption, "A reference points past the end of the file.",
                  StatusContext{"", "", -1, page});
  }
  size_t done = 0;
  while (done < kPage) {
    ssize_t n = ::pread(fd_, out + done, kPage - done, static_cast<off_t>(page) * kPage + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return Status(StatusCode::kIoError,
                    "Could not read from '" + path_ + "': " + (n < 0 ? ErrnoText(errno) : "end of file"),
                    StatusContext{"", "", -1, page});
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status FilePageFile::Write(uint32_t page, const uint8_t* data) {
  size_t done = 0;
  while (done < kPage) {
    ssize_t n = ::pwrite(fd_, data + done, kPage - done, static_cast<off_t>(page) * kPage + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return Status(StatusCode::kIoError,
                    "Could not write to '" + path_ + "': " + (n < 0 ? ErrnoText(errno) : "no progress"),
                    StatusContext{"", "", -1, page});
    }
    done += static_cast<size_t>(n);
  }
  if (page >= page_count_) page_count_ = page + 1;
  return Status::Ok();
}

Status FilePageFile::Sync() {
  if (::fsync(fd_) != 0) {
    return Status(StatusCode::kIoError, "Could not flush '" + path_ + "': " + ErrnoText(errno));
  }
  return Status::Ok();
}

namespace {
// The file's size now: a mapped file grows it by its own writes, past this object's count.
off_t CurrentSize(int fd, off_t fallback) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_size : fallback;
}
}  // namespace

Status FilePageFile::Reserve(uint32_t pages) {
  const off_t end = static_cast<off_t>(pages) * kPage;
  const off_t size = CurrentSize(fd_, static_cast<off_t>(page_count_) * kPage);
  if (end <= size || !reserve_supported_) return Status::Ok();
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, size, end - size) == 0) {
    reserved_end_ = std::max(reserved_end_, end);
    return Status::Ok();
  }
  const int err = errno;
  if (err == EOPNOTSUPP || err == ENOSYS) {
    reserve_supported_ = false;  // nothing to reserve with: writes report a full disk themselves
    return Status::Ok();
  }
  return Status(StatusCode::kIoError, "Could not reserve room for '" + path_ + "': " + ErrnoText(err));
}

void FilePageFile::ReleaseReserve() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return;  // without the true size, leave the room reserved
  const off_t size = info.st_size;
  if (reserved_end_ > size) {
    (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, size, reserved_end_ - size);
  }
  reserved_end_ = 0;
}

MappedPageFile::~MappedPageFile() {
  if (base_ != nullptr) ::munmap(base_, mapped_);
}

Result<std::unique_ptr<MappedPageFile>> MappedPageFile::Open(const std::string& path) {
  ASSIGN_OR_RETURN(std::unique_ptr<FilePageFile> file, FilePageFile::Open(path));
  // Address space for the largest file the format allows; only pages inside the file are used.
  size_t mapped = (static_cast<size_t>(format::kMaxPages) + 1) * kPage;
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd(), 0);
  if (base == MAP_FAILED) {
    return Status(StatusCode::kIoError, "Could not map the database file '" + path + "': " + ErrnoText(errno));
  }
  int fd = file->fd();
  uint32_t pages = file->PageCount();
  auto mapped_file = std::unique_ptr<MappedPageFile>(
      new MappedPageFile(std::move(file), fd, static_cast<uint8_t*>(base), mapped));
  mapped_file->page_count_ = pages;
  mapped_file->path_ = path;
  return mapped_file;
}

Status MappedPageFile::Read(uint32_t page, uint8_t* out) {
  if (page >= page_count_) {
    return Status(StatusCode::kCorruption, "A reference points past the end of the file.",
                  StatusContext{"", "", -1, page});
  }
  std::memcpy(out, base_ + static_cast<size_t>(page) * kPage, kPage);
  if (++pages_since_release_ >= kReleaseEveryPages) {
    // Let go of the process's view of the pages read so far, so reading a big file does not
    // hold it as this process's memory. The pages stay in the page cache; a page read again is
    // mapped again from there.
    pages_since_release_ = 0;
    (void)::madvise(base_, static_cast<size_t>(page_count_) * kPage, MADV_DONTNEED);
  }
  return Status::Ok();
}

Status MappedPageFile::Write(uint32_t page, const uint8_t* data) {
  if (static_cast<size_t>(page + 1) * kPage > mapped_) {
    return Status(StatusCode::kLimitExceeded, "The database file has reached its size limit.",
                  StatusContext{"", "", -1, page});
  }
  // Pages go in by write calls, never by copies into the mapping: a copy would first fault in
  // the page and then keep it as this process's memory, and a tree written out of order (parents
  // before the leaves below them) would fill a whole gap of pages that way. Written pages stay
  // in the page cache, where reads through the mapping find them.
  const bool grows = page >= page_count_;
  int err = 0;
  if (page > page_count_) {
    err = ::posix_fallocate(fd_, static_cast<off_t>(page_count_) * kPage,
                            static_cast<off_t>(page - page_count_) * kPage);
  }
  if (err == 0) {
    ssize_t n = ::pwrite(fd_, data, kPage, static_cast<off_t>(page) * kPage);
    if (n != static_cast<ssize_t>(kPage)) err = n < 0 ? errno : ENOSPC;
  }
  if (err != 0) {
    if (grows) (void)::ftruncate(fd_, static_cast<off_t>(page_count_) * kPage);  // whole pages
    return Status(StatusCode::kIoError,
                  (grows ? "Could not grow '" : "Could not write to '") + path_ + "': " +
                      ErrnoText(err),
                  StatusContext{"", "", -1, page});
  }
  if (grows) page_count_ = page + 1;
  return Status::Ok();
}

Status MappedPageFile::Sync() {
  if (::msync(base_, static_cast<size_t>(page_count_) * kPage, MS_SYNC) != 0) {
    return Status(StatusCode::kIoError, "Could not flush '" + path_ + "': " + ErrnoText(errno));
  }
  return file_->Sync();
}

Status MemoryPageFile::Read(uint32_t page, uint8_t* out) {
  if (page >= PageCount()) {
    return Status(StatusCode::kCorruption, "A reference points past the end of the file.",
                  StatusContext{"", "", -1, page});
  }
  std::memcpy(out, bytes_.data() + static_cast<size_t>(page) * kPage, kPage);
  return Status::Ok();
}

Status MemoryPageFile::Write(uint32_t page, const uint8_t* data) {
  size_t end = (static_cast<size_t>(page) + 1) * kPage;
  if (bytes_.size() < end) bytes_.resize(end, 0);
  std::memcpy(bytes_.data() + static_cast<size_t>(page) * kPage, data, kPage);
  return Status::Ok();
}

Status FailingPageFile::Write(uint32_t page, const uint8_t* data) {
  if (writes_left_ <= 0) {
    return Status(StatusCode::kIoError, "Simulated write failure.", StatusContext{"", "", -1, page});
  }
  --writes_left_;
  ++writes_done_;
  return inner_->Write(page, data);
}

Status FailingPageFile::Sync() {
  if (writes_left_ <= 0) return Status(StatusCode::kIoError, "Simulated write failure.");
  return inner_->Sync();
}

}  // namespace rowvane::target
