// Destination probe and the creation-failure mapping of the conversion job.
#include "convert/job_destination.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
