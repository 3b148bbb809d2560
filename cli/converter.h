// rowvane-convert as a function: parses the command line, logs in, lists the tables, runs the
// conversion job through a terminal window and reports, returning the exit status.
#ifndef ROWVANE_CLI_CONVERTER_H_
#define ROWVANE_CLI_CONVERTER_H_

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace rowvane::cli {

// Exit statuses of rowvane-convert.
enum ExitCode : int {
  kExitComplete = 0,     // every checked table and every row arrived
  kExitLosses = 1,       // finished, but something did not arrive
  kExitUsage = 2,        // usage error, or nothing to convert
  kExitConnection = 3,   // login, connection or USE failed
  kExitDestination = 4,  // the destination could not be created, opened or finished
  kExitStopped = 5,      // stopped by a signal
};

struct ConverterIo {
  ConverterIo(std::ostream& out_stream, std::ostream& err_stream)
      : out(out_stream), err(err_stream) {}

  std::ostream& out;  // --help, --version, --json
  std::ostream& err;  // progress, messages, the report
  bool err_is_terminal = false;  // draw a live progress bar
  // Asks for the password; none when it could not be read. Default: the terminal, no echo.
  std::function<std::optional<std::string>(const std::string& prompt)> read_password;
  // Turn SIGINT and SIGTERM into a clean stop while the job runs.
  bool handle_signals = true;
};

// Runs the converter. Blanks the password in argv once it has been read, so it does not stay
// visible in the process list.
int RunConverter(int argc, char** argv, ConverterIo& io);

// Reads a line from the controlling terminal with echo off (standard input when there is no
// terminal). Restores the terminal also when interrupted.
std::optional<std::string> ReadPasswordWithoutEcho(const std::string& prompt);

}  // namespace rowvane::cli

#endif  // ROWVANE_CLI_CONVERTER_H_
