// rowvane-convert: converts a MySQL or MariaDB database into an Access file from a terminal.
#include <mysql.h>
#include <unistd.h>

#include <iostream>

#include "cli/converter.h"

int main(int argc, char** argv) {
  // The client library must be set up before any thread starts.
  if (mysql_library_init(0, nullptr, nullptr) != 0) {
    std::cerr << "rowvane-convert: cannot initialise the MySQL client library\n";
    return rowvane::cli::kExitConnection;
  }
  rowvane::cli::ConverterIo io{std::cout, std::cerr};
  io.err_is_terminal = ::isatty(STDERR_FILENO) != 0;
  const int code = rowvane::cli::RunConverter(argc, argv, io);
  mysql_library_end();
  return code;
}
