// The destination checks of a conversion job: whether an existing file is free for our
// exclusive use, and what a failed creation of the file tells the user.
#ifndef ROWVANE_CONVERT_JOB_DESTINATION_H_
#define ROWVANE_CONVERT_JOB_DESTINATION_H_

#include <string>

namespace rowvane::convert {

// True when something (a file, a folder, anything else) exists at `path`.
bool DestinationExists(const std::string& path);

// Checks that the existing file at `path` could be taken for exclusive use: opens it for
// reading and writing without creating or truncating it, takes an exclusive advisory lock
// without waiting (the engine holds such a lock while a file is open) and lets both go at
// once. False for a file someone holds locked, a folder, a file we may not write, and a file
// whose write permissions are all cleared (read-only even for a superuser, as a read-only
// attribute would be). Changes nothing.
bool ProbeDestinationFree(const std::string& path);

// Deletes the file at `path` to make room for a new one, but only while holding its exclusive
// lock, so a file another converter (or the engine in another process) has open is never taken
// away from it. kInUse: someone holds the lock and nothing was deleted. Anything that cannot be
// opened as a file (a folder, no permission) is handed to unlink, whose failure the next
// creation attempt reports.
enum class DeleteOutcome { kDeleted, kInUse, kNotDeleted };
DeleteOutcome DeleteUnlockedDestination(const std::string& path);

// True when `a` and `b` name the same file: the same file on disk where both exist (also
// through hard or symbolic links), otherwise the same path once symbolic links and "." / ".."
// are resolved. For refusing to write one output over another.
bool NamesSameFile(const std::string& a, const std::string& b);

// What the job does after the engine failed to create the file, by the failure's description.
struct CreationFailure {
  std::string message;     // shown with OK and no icon; empty: nothing is shown
  bool ask_overwrite = true;  // false: the job is declined without the overwrite question
};
CreationFailure MapCreationFailure(const std::string& description);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_JOB_DESTINATION_H_
