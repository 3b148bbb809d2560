// The login and the catalog listings over the client library and the window operations.
#include "source/source_listing.h"

#include <string>

#include "source/source_rules.h"

namespace rowvane::source {

namespace {

// Adds the first column of every row of `result` to `list` (an absent column as empty text),
// fitting and applying the list's scroll extent after each name. `store(count, name)` runs
// after each add. With a `limit`, a row arriving once `limit` names are listed stops the
// listing and makes `*truncated` true; a negative `limit` means none. Returns the number of
// names listed.
template <typename Store>
int AddNames(SourceWindow& window, SourceList list, MYSQL_RES* result, int limit,
             bool* truncated, Store store) {
  int extent = 0;
  int count = 0;
  *truncated = false;
  if (result == nullptr) return 0;
  const int average_char_width = window.ListAverageCharWidth(list);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    if (count == limit) {
      *truncated = true;
      break;
    }
    unsigned long* lengths = mysql_fetch_lengths(result);
    const std::string name = row[0] == nullptr ? std::string() : std::string(row[0], lengths[0]);
    extent = FitListScrollExtent(extent, window.ListTextWidth(list, name), average_char_width);
    window.SetListScrollExtent(list, extent);
    window.AddListItem(list, name);
    store(count, name);
    ++count;
  }
  return count;
}

void ShowConnectFailed(SourceWindow& window, SourceField focus) {
  window.ShowMessage(kConnectFailedMessage, SourceMessageIcon::kInformation);
  window.SetFieldText(SourceField::kLoginName, "");
  window.SetFieldText(SourceField::kPassword, "");
  window.FocusField(focus);
}

}  // namespace

std::string DestinationFolder(SourceWindow& window) {
  std::string folder = window.DesktopFolder();
  return folder.empty() ? window.HomeFolder() : folder;
}

void ConnectSource(SourceState& state, SourceWindow& window,
                   std::span<const unsigned int> ports) {
  const std::string server = window.FieldText(SourceField::kServer);
  const std::string login_name = window.FieldText(SourceField::kLoginName);
  const std::string password = window.FieldText(SourceField::kPassword);

  if (login_name.empty()) {
    window.ShowMessage(kLoginNameMissingMessage, SourceMessageIcon::kInformation);
    window.FocusField(SourceField::kLoginName);
    return;
  }
  if (password.empty()) {
    window.ShowMessage(kPasswordMissingMessage, SourceMessageIcon::kInformation);
    window.FocusField(SourceField::kPassword);
    return;
  }

  // The old connection goes before the server field is looked at, so a failed login never
  // leaves the previous server's connection in place.
  state.control.Close();
  const bool have_handle = state.connection.Reset(state.timeouts);
  if (server.empty()) {
    ShowConnectFailed(window, SourceField::kServer);
    return;
  }
  if (!have_handle || !ConnectOverPorts(SourceLogin{server, login_name, "", false}, password,
                                        ports, state.timeouts, state.connection, &state.control)) {
    ShowConnectFailed(window, SourceField::kLoginName);
    return;
  }

  // information_schema is always visible, so an empty list means the listing itself failed;
  // the selection page is never shown without a database to work on.
  if (ListSourceDatabases(state, window) == 0) {
    window.ShowMessage(kNoDatabasesMessage, SourceMessageIcon::kInformation);
    return;
  }
  state.source_database_name = window.ListItemText(SourceList::kDatabases, 0);
  window.SetFieldText(SourceField::kDestination,
                      BuildDestinationPath(DestinationFolder(window), state.source_database_name,
                                           window.FormatText()));
  // A first database with more tables than the list holds has been reported; its first tables
  // can still be converted, and the other databases are still there to choose.
  (void)ListSourceTables(state, window, state.source_database_name);
  window.ShowSelectionPage();
}

int ListSourceDatabases(SourceState& state, SourceWindow& window) {
  window.ClearList(SourceList::kDatabases);
  SourceResult result(state.connection.handle() == nullptr
                          ? nullptr
                          : mysql_list_dbs(state.connection.handle(), "%"));
  window.SetLabelText(SourceLabel::kDatabaseCount, "0");
  bool truncated = false;
  const int count = AddNames(window, SourceList::kDatabases, result.get(), -1, &truncated,
                             [](int, const std::string&) {});
  window.SetLabelText(SourceLabel::kDatabaseCount, std::to_string(count));
  return count;
}

void SelectSourceDatabase(SourceState& state, SourceWindow& window) {
  const std::optional<int> selected = window.SelectedListItem(SourceList::kDatabases);
  if (!selected) return;
  const std::string name = window.ListItemText(SourceList::kDatabases, *selected);
  if (!state.last_selected_database.empty() && state.last_selected_database == name) return;
  state.last_selected_database = name;
  window.UncheckSelectAll();
  window.ClearList(SourceList::kTables);
  state.source_database_name = name;
  window.SetFieldText(SourceField::kDestination,
                      BuildDestinationPath(DestinationFolder(window), name, window.FormatText()));
  // A database with too many tables has been reported; there is nothing more to do here.
  (void)ListSourceTables(state, window, name);
}

bool ListSourceTables(SourceState& state, SourceWindow& window, const std::string& database) {
  MYSQL* handle = state.connection.handle();
  SourceResult result;
  if (handle != nullptr) {
    const std::string use = UseStatement(database);
    if (mysql_real_query(handle, use.data(), use.size()) == 0) {
      result.reset(mysql_list_tables(handle, "%"));
    }
  }
  window.SetLabelText(SourceLabel::kTableCount, "0");
  bool truncated = false;
  const int count = AddNames(window, SourceList::kTables, result.get(), kSourceTableSlots,
                             &truncated, [&state](int slot, const std::string& name) {
                               state.source_table_names[slot] = name;
                             });
  // The count says what is listed, also when the listing was cut short.
  window.SetLabelText(SourceLabel::kTableCount, std::to_string(count));
  window.ShowSelectAll(count > 0);
  if (truncated) {
    window.ShowMessage(kTooManyTablesMessage, SourceMessageIcon::kStop);
    return false;
  }
  return true;
}

}  // namespace rowvane::source
