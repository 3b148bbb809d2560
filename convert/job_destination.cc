// Destination probe and the creation-failure mapping of the conversion job.
#include "convert/job_destination.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace rowvane::convert {

bool DestinationExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool ProbeDestinationFree(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  // O_NONBLOCK keeps a FIFO or a mandatory-locked file from holding us; O_NOCTTY a terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (locked) ::flock(fd, LOCK_UN);
  ::close(fd);
  return locked;
}

DeleteOutcome DeleteUnlockedDestination(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ::unlink(path.c_str()) == 0 ? DeleteOutcome::kDeleted : DeleteOutcome::kNotDeleted;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return DeleteOutcome::kInUse;
  }
  // Unlink only the file we hold: the name may have been given to another file meanwhile.
  struct stat held {};
  struct stat named {};
  bool same = ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
              held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  bool deleted = same && ::unlink(path.c_str()) == 0;
  ::close(fd);  // releases the lock after the name is gone
  if (!same) return DeleteOutcome::kInUse;
  return deleted ? DeleteOutcome::kDeleted : DeleteOutcome::kNotDeleted;
}

namespace {

// `path` absolute, with symbolic links followed also where they dangle (a link to a file that
// does not exist yet names that file), and "." and ".." resolved.
std::filesystem::path ResolvedPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path p = fs::absolute(path, error);
  if (error) return fs::path(path).lexically_normal();
  for (int hops = 0; hops < 40 && fs::is_symlink(p, error); ++hops) {
    fs::path target = fs::read_symlink(p, error);
    if (error) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  fs::path resolved = fs::weakly_canonical(p, error);
  return error ? p.lexically_normal() : resolved;
}

}  // namespace

bool NamesSameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return ResolvedPath(a) == ResolvedPath(b);
}

CreationFailure MapCreationFailure(const std::string& description) {
  static const std::string kPasswordMessage =
      "Selected database is Password Protected.\nPlease enter valid password to open database.";
  static const std::string kNotAccessMessage = "Please select valid MS Access Database.";
  static const std::string kUnrecognized = "Unrecognized database format";

  if (description == "Not a valid password.") return {kPasswordMessage, true};
  if (description == "Authentication failed.") return {kNotAccessMessage, true};
  if (description.compare(0, kUnrecognized.size(), kUnrecognized) == 0) {
    return {kNotAccessMessage, true};
  }
  if (description.find("Could not find file") != std::string::npos) {
    return {kNotAccessMessage, true};
  }
  if (description == "Not a valid file name.") return {"Please select valid file name.", false};
  return {"", true};
}

}  // namespace rowvane::convert
