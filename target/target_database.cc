// The public face of the engine: creating a database file, and the SQL session on one
// (parse with the SQL front end, run on the engine).
#include "target/target_database.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "target/encoding.h"
#include "target/engine.h"
#include "target/sql/parser.h"

namespace rowvane::target {
namespace {

const char kNotValidName[] = "Not a valid file name.";

Status InvalidName() { return Status(StatusCode::kInvalidArgument, kNotValidName); }

// Gives the part before the last slash: "/srv/a.mdb" gives "/srv", "/a.mdb" gives "/" and plain
// "a.mdb" gives ".". The result is not empty for a path that names a file, so it can go straight
// to stat.
std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `bytes` to a new file at `path` (never replacing one) and flushes it.
Status WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // O_EXCL makes the existence test and the creation one step. The unlink calls below therefore
  // remove only a file this call made itself.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return Status(StatusCode::kAlreadyExists, "The file '" + path + "' already exists.");
    if (err == EACCES || err == EPERM || err == EROFS) {
      // CreateDatabaseFile recognizes this failure by its first words, "Permission denied", so the
      // two texts must change together.
      return Status(StatusCode::kIoError, "Permission denied: cannot create the file '" + path + "'.");
    }
    if (err == ENAMETOOLONG) return InvalidName();
    return Status(StatusCode::kIoError, "Cannot create the file '" + path + "': " + std::strerror(err));
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so each round goes on from `done`. A call interrupted
  // by a signal is repeated from the same place.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return Status(StatusCode::kIoError, "Cannot write the file '" + path + "': " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at fsync or close, so success waits for both.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return Status(StatusCode::kIoError, "Cannot write the file '" + path + "': " + std::strerror(err));
  }
  return Status::Ok();
}

}  // namespace

// The path checks and the building of the database in memory come before the first write, so a
// failure in either leaves the folder untouched.
Status CreateDatabaseFile(const std::string& path) {
  // A NUL inside the string would end the path early at c_str() and create a file of another name.
  // PATH_MAX counts the terminating NUL, hence >= here.
  if (path.empty() || path.back() == '/' || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) {
    return InvalidName();
  }
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // NAME_MAX does not count the terminating NUL, so a name of exactly that many bytes still
  // passes.
  if (name.size() > NAME_MAX || name == "." || name == "..") return InvalidName();
  std::string folder = Folder(path);
  struct stat st;
  // stat follows symbolic links, so a link to a folder serves as the folder.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Status(StatusCode::kNotFound, "Could not find file '" + path + "'.");
  }
  // lstat does not follow links, so even a dangling symbolic link counts as a name already taken.
  // This test gives the early answer; a file that appears after it is caught by link or O_EXCL
  // below.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return InvalidName();
    return Status(StatusCode::kAlreadyExists, "The file '" + path + "' already exists.");
  }

  MemoryPageFile pages;
  RETURN_IF_ERROR(WriteEmptyDatabase(&pages, NowAsOleDate()));

  // Build the file under a temporary name in the same folder and link it into place, which
  // fails rather than replace a file that appeared meanwhile. Where the file system has no
  // links, write the file in place instead.
  static std::atomic<unsigned> counter{0};
  // The process id keeps processes apart and the counter keeps calls within one process apart. For
  // the root folder the prefix is empty, which gives "/.rowvane-..." and not a double slash.
  std::string temp = (folder == "/" ? "" : folder) + "/.rowvane-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + ".tmp";
  Status written = WriteNewFile(temp, pages.bytes());
  if (!written.ok()) {
    // kIoError covers other write failures too, so the text decides. The message is built again
    // because the one received names the temporary file, which the caller never asked for.
    if (written.code() == StatusCode::kIoError && written.message().rfind("Permission denied", 0) == 0) {
      return Status(StatusCode::kIoError, "Permission denied: cannot create the file '" + path + "'.");
    }
    // Other failures may concern the temporary name alone, such as a leftover file of that name,
    // so the real path still gets its own attempt and its own error.
    return WriteNewFile(path, pages.bytes());
  }
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return Status::Ok();
  }
  // Saved before unlink, which may overwrite errno.
  int err = errno;
  ::unlink(temp.c_str());
  if (err == EEXIST) return Status(StatusCode::kAlreadyExists, "The file '" + path + "' already exists.");
  // EPERM is not listed: Linux gives it for a file system without hard links, and that case must
  // reach the direct write below.
  if (err == EACCES || err == EROFS) {
    return Status(StatusCode::kIoError, "Permission denied: cannot create the file '" + path + "'.");
  }
  if (err == ENAMETOOLONG) return InvalidName();
  return WriteNewFile(path, pages.bytes());
}

// ------------------------------------------------------------------------------------ session

class TargetDatabase::Impl {
 public:
  // Null while no session is open; the methods below test this pointer to tell.
  std::unique_ptr<Engine> engine;
  std::vector<DeclinedIndex> declined;  // kept after Close
  // Stays 0 until the first successful Open and is not reset by Close; the next Open replaces it.
  uint64_t session = 0;  // number of the open session, unique in the process
};

namespace {

Status NotOpen() { return Status(StatusCode::kInvalidArgument, "The database is not open."); }

// Atomic because separate TargetDatabase objects may be opened on different threads at once.
std::atomic<uint64_t> session_counter{0};

}  // namespace

TargetDatabase::TargetDatabase() : impl_(std::make_unique<Impl>()) {}
// A destructor cannot return the status, so a caller who must know whether the last writes
// succeeded calls Close first.
TargetDatabase::~TargetDatabase() { (void)Close(); }

Status TargetDatabase::Open(const std::string& path, bool room_for_properties) {
  if (impl_->engine) return Status(StatusCode::kInvalidArgument, "A database is already open in this session.");
  if (path.empty() || path.back() == '/') return InvalidName();
  try {
    auto file = MappedPageFile::Open(path);
    if (!file.ok()) return file.status();
    EngineOptions options;
    options.room_for_properties = room_for_properties;
    auto engine = Engine::Open(std::move(file).value(), path, options);
    if (!engine.ok()) return engine.status();
    // The session's state changes only from here on, after every step that can fail with a status.
    // A refused Open leaves the session closed and the declined list of the previous one readable.
    impl_->engine = std::move(engine).value();
    impl_->declined.clear();
    // A new number for each Open makes RunPrepared refuse inserts prepared before an earlier
    // Close, even on the same object and file.
    impl_->session = ++session_counter;
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    impl_->engine.reset();
    return Status(StatusCode::kLimitExceeded, "There was not enough memory to open '" + path + "'.");
  }
}

bool TargetDatabase::IsOpen() const { return impl_->engine != nullptr; }

Status TargetDatabase::Execute(std::string_view sql_text) { return Run(sql_text, false); }

Status TargetDatabase::ExecuteDeferred(std::string_view sql_text) { return Run(sql_text, true); }

Status TargetDatabase::Flush() {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->Flush();
}

Status TargetDatabase::FinishTable(std::string_view table) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->FinishTable(table);
}

// This method and the five setters after it check only that a session is open; the engine judges
// names, limits and stored rows.
Status TargetDatabase::SetDescription(std::string_view table, std::string_view column, std::string_view text) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->SetDescription(table, column, text);
}

Status TargetDatabase::SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->SetAllowZeroLength(table, column, allow);
}

Status TargetDatabase::SetRequired(std::string_view table, std::string_view column, bool required) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->SetRequired(table, column, required);
}

Status TargetDatabase::SetTextSize(std::string_view table, std::string_view column, int characters) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->SetTextSize(table, column, characters);
}

Status TargetDatabase::ChangeTextToMemo(std::string_view table, std::string_view column) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->ChangeTextToMemo(table, column);
}

Status TargetDatabase::SetNextAutoNumber(std::string_view table, int64_t next) {
  if (!impl_->engine) return NotOpen();
  return impl_->engine->SetNextAutoNumber(table, next);
}

namespace {
// What a parse that ran out of memory gives instead of an exception.
Status NoMemoryToParse() {
  return Status(StatusCode::kLimitExceeded, "There was not enough memory to read the statement.");
}
}  // namespace

// The Status() is a mere placeholder that Reparse replaces at once.
ParsedStatement::ParsedStatement(std::string_view sql) : parsed_(Status()) { Reparse(sql); }

void ParsedStatement::Reparse(std::string_view sql) {
  try {
    sql::ReparseStatement(sql, parsed_);
  } catch (const std::bad_alloc&) {
    // The error takes the statement's place, so it surfaces when the statement is run and not on
    // the thread that parsed it.
    parsed_ = NoMemoryToParse();
  }
}

Status TargetDatabase::ExecuteDeferred(const ParsedStatement& statement) {
  return RunParsed(statement.parsed_, true);
}

Result<PreparedInsert> TargetDatabase::Prepare(std::string_view sql_text) {
  if (!impl_->engine) return NotOpen();
  return PreparedInsert::Make(sql_text, *impl_->engine, impl_->session);
}

Status TargetDatabase::Execute(PreparedInsert& insert, std::span<const BoundValue> values) {
  return RunPrepared(insert, values, false);
}

Status TargetDatabase::ExecuteDeferred(PreparedInsert& insert, std::span<const BoundValue> values) {
  return RunPrepared(insert, values, true);
}

Status TargetDatabase::RunPrepared(PreparedInsert& insert, std::span<const BoundValue> values, bool defer) {
  if (!impl_->engine) return NotOpen();
  // A closed session's engine is gone, and the insert was resolved against that engine, so the
  // number must match before the insert is used.
  if (!insert.BelongsTo(impl_->session)) {
    return Status(StatusCode::kInvalidArgument,
                  "The prepared statement was not prepared in this session while it is open.");
  }
  // Checked before Bind and RenderedText, so both get exactly one value per parameter.
  if (values.size() != insert.parameter_count()) {
    return Status(StatusCode::kInvalidArgument,
                  "The prepared statement takes " + std::to_string(insert.parameter_count()) +
                      " values; " + std::to_string(values.size()) + " were given.");
  }
  // Tested before binding, so an earlier write failure is reported ahead of any complaint about
  // the values, the same order as in RunParsed.
  RETURN_IF_ERROR(impl_->engine->write_error());
  // A value refused on its way into the row is refused by the statement's text just the same,
  // which also says why in the words (and at the position) the literal gets.
  if (!insert.Bind(values)) return Run(insert.RenderedText(values), defer);
  return impl_->engine->InsertPreparedRow(insert.Row(), defer);
}

Status TargetDatabase::Run(std::string_view sql_text, bool defer) {
  Result<sql::Statement> parsed = Status();
  try {
    parsed = sql::ParseStatement(sql_text);
  } catch (const std::bad_alloc&) {
    return NoMemoryToParse();
  }
  return RunParsed(parsed, defer);
}

// Errors have a fixed order: session not open, then an earlier write failure, then the parse
// error. Text parsed on the spot and statements parsed ahead both end here, which keeps their
// results alike.
Status TargetDatabase::RunParsed(const Result<sql::Statement>& parsed, bool defer) {
  if (!impl_->engine) return NotOpen();
  RETURN_IF_ERROR(impl_->engine->write_error());
  if (!parsed.ok()) return parsed.status();
  Engine& engine = *impl_->engine;
  return std::visit(
      [&engine, defer](const auto& statement) -> Status {
        using T = std::decay_t<decltype(statement)>;
        if constexpr (std::is_same_v<T, sql::CreateTable>) {
          return engine.CreateTable(statement);
        } else if constexpr (std::is_same_v<T, sql::CreateIndex>) {
          return engine.CreateIndex(statement);
        } else if constexpr (std::is_same_v<T, sql::AlterTable>) {
          return engine.AlterTable(statement);
        } else {
          // The last branch takes every remaining alternative of the variant, and `defer` matters
          // only here. A new statement type needs its own branch above, or it is handed to Insert.
          return defer ? engine.InsertDeferred(statement) : engine.Insert(statement);
        }
      },
      parsed.value());
}

// The list is copied after the engine's Close, which can still decline indexes while writing them,
// and before reset destroys the engine. The session ends even when Close fails, so that status is
// returned once and a second call gives OK.
Status TargetDatabase::Close() {
  if (!impl_->engine) return Status::Ok();
  Status result = impl_->engine->Close();
  impl_->declined = impl_->engine->declined_indexes();
  impl_->engine.reset();
  return result;
}

std::optional<DuplicateKey> TargetDatabase::last_duplicate() const {
  if (!impl_->engine) return std::nullopt;
  return impl_->engine->last_duplicate();
}

Status TargetDatabase::MakeIndexPlain(std::string_view table, std::string_view index) {
  if (!impl_->engine) return NotOpen();
  // After a failed write the index is left alone and the stored error is returned; DropIndex does
  // the same.
  RETURN_IF_ERROR(impl_->engine->write_error());
  return impl_->engine->MakeIndexPlain(table, index);
}

Status TargetDatabase::DropIndex(std::string_view table, std::string_view index) {
  if (!impl_->engine) return NotOpen();
  RETURN_IF_ERROR(impl_->engine->write_error());
  return impl_->engine->DropIndex(table, index);
}

void TargetDatabase::SetUniqueChecksDeferred(bool deferred) {
  if (impl_->engine) impl_->engine->SetUniqueChecksDeferred(deferred);
}

// The list comes from the engine while open and from the copy made by Close afterwards, so fetch
// it again after Close rather than keep the reference.
const std::vector<DeclinedIndex>& TargetDatabase::declined_indexes() const {
  return impl_->engine ? impl_->engine->declined_indexes() : impl_->declined;
}

}  // namespace rowvane::target
