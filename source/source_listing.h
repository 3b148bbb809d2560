// The login and the catalog listings: turns the login fields into a connection, lists the
// server's databases and the tables of the chosen one, and proposes the destination path.
// Everything here runs on the window's thread and reaches the window only via SourceWindow.
#ifndef ROWVANE_SOURCE_SOURCE_LISTING_H_
#define ROWVANE_SOURCE_SOURCE_LISTING_H_

#include <array>
#include <span>
#include <string>

#include "source/source_connection.h"
#include "source/source_window.h"

namespace rowvane::source {

// How many table names one database may have; the store never grows.
inline constexpr int kSourceTableSlots = 1700;
// Slot i holds the name of item i of the table list. Slots at and beyond the current table
// count keep what an earlier listing left; nobody reads them.
using SourceTableNames = std::array<std::string, kSourceTableSlots>;

// The ports a login tries, in this order; the first that accepts the login wins.
inline constexpr std::array<unsigned int, 4> kSourcePorts = {3306, 3307, 3308, 3309};

inline constexpr const char* kLoginNameMissingMessage = "Please enter Login Name.";
inline constexpr const char* kPasswordMissingMessage = "Please enter Password.";
inline constexpr const char* kConnectFailedMessage =
    "There is an error to connect with MySQL. Please check your input parameters or server "
    "configuration.";
inline constexpr const char* kNoDatabasesMessage =
    "The login succeeded, but the server lists no databases for this login. Please check the "
    "login's privileges or use another login.";
inline constexpr const char* kTooManyTablesMessage =
    "This database has more than 1700 tables. Rowvane lists at most 1700 tables of one "
    "database: the first 1700 are listed, and only those can be chosen for the conversion. "
    "rowvane-convert converts every table of a database.";

// The process-wide state of the source side. The wizard owns one; tests make fresh ones.
struct SourceState {
  SourceConnection connection;
  // A second connection with the same login, kept for ending a conversion's statement on
  // `connection` when the user stops (see SourceCanceller); unconnected when it could not be
  // made, which only makes a stop slower.
  SourceConnection control;
  SourceTimeouts timeouts;
  // The database whose tables are listed, whose name goes into the destination path and which
  // a conversion works on. After a successful listing it is the connection's current database.
  std::string source_database_name;
  // The database chosen last in the list; empty at start and after Back, which empties it.
  std::string last_selected_database;
  SourceTableNames source_table_names;
};

// The Next button of the login page: checks the fields (login name, then password, then
// server), replaces the connection with a new one and tries `ports` in order until one accepts
// the login or a server answers at all (a refused login is not offered to the next port), lists the
// databases and the tables of the first one in sorted order, proposes the destination and
// switches to the selection page (also when that database has more tables than the list holds,
// which is told). Every failure is told in a message box and leaves the window on the login
// page; the client library's own error texts are never shown.
void ConnectSource(SourceState& state, SourceWindow& window,
                   std::span<const unsigned int> ports = kSourcePorts);

// Fills the database list and its count label from the connection. Returns the count.
int ListSourceDatabases(SourceState& state, SourceWindow& window);

// The reaction to a selection change in the database list: a database other than the one
// chosen last becomes current, its tables are listed and the destination is proposed again.
void SelectSourceDatabase(SourceState& state, SourceWindow& window);

// Makes `database` the connection's current database and fills the table list (which the
// caller has emptied), the name slots, the table count label and the Select All box's
// visibility. A failed USE lists nothing. Returns false when the database has more tables
// than slots: the first kSourceTableSlots are listed, stored and counted, and the message is
// shown.
bool ListSourceTables(SourceState& state, SourceWindow& window, const std::string& database);

// The folder the proposed destination goes into: the desktop, else the home folder.
std::string DestinationFolder(SourceWindow& window);

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_SOURCE_LISTING_H_
