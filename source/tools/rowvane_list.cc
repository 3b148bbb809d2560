// rowvane-list: logs in to a MySQL/MariaDB server and prints each database with its tables and
// proposed destination file, through the same login and listing code as the wizard.
#include <mysql.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "source/source_listing.h"
#include "source/source_window.h"

namespace {

using rowvane::source::SourceField;
using rowvane::source::SourceLabel;
using rowvane::source::SourceList;
using rowvane::source::SourceMessageIcon;

// Carries command-line options through the wizard's connect and select steps and prints what those
// steps leave behind in a TerminalWindow. main fills the window's fields, calls ConnectSource
// once, and takes the switch to the selection page as proof of a login. It then selects each
// wanted database by index, calls SelectSourceDatabase, and reads the labels, destination field
// and table list back before moving to the next one. The exit code is 2 for bad arguments, 1 for a
// failed login, a missing database or any message shown, and 0 otherwise.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts matter for names with bytes above 0x7F: where char is signed these are negative,
    // and std::tolower is undefined for negative values other than EOF.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// A window on a terminal: fields come from the command line, messages go to stderr, lists are
// kept in memory the way the wizard keeps them.
class TerminalWindow : public rowvane::source::SourceWindow {
 public:
  TerminalWindow(std::map<SourceField, std::string> fields, std::string format)
      : fields_(std::move(fields)), format_(std::move(format)) {}

  // Indexing the map adds an empty string for a field that was never given, so a run without
  // --user reads an empty login name.
  std::string FieldText(SourceField field) override { return fields_[field]; }
  std::string FormatText() override { return format_; }
  void ShowMessage(const std::string& text, SourceMessageIcon icon) override {
    std::fprintf(stderr, "%s: %s\n", icon == SourceMessageIcon::kStop ? "Stop" : "Message",
                 text.c_str());
    // Counts messages of either icon; main turns a count above zero into exit code 1 even when the
    // listing was printed.
    ++messages_;
  }
  void SetFieldText(SourceField field, const std::string& text) override { fields_[field] = text; }
  void FocusField(SourceField) override {}
  void ClearList(SourceList list) override { Items(list).clear(); }
  void AddListItem(SourceList list, const std::string& text) override {
    std::vector<std::string>& items = Items(list);
    if (list == SourceList::kDatabases) {
      // Keeps databases sorted without regard to case, equal names in order of arrival: "beta"
      // added to "Alpha", "Gamma" goes to index 1. Each insertion can shift later items, so an
      // index holds only once the list is filled.
      items.insert(std::upper_bound(items.begin(), items.end(), text, LessIgnoringCase), text);
    } else {
      items.push_back(text);
    }
  }
  // at() throws std::out_of_range for an index past the end, and for a negative one too, since it
  // converts to a huge unsigned number.
  std::string ListItemText(SourceList list, int index) override { return Items(list).at(index); }
  std::optional<int> SelectedListItem(SourceList) override { return selected_database_; }
  void SelectListItemQuietly(SourceList list, int index) override {
    if (list == SourceList::kDatabases) selected_database_ = index;
  }
  void SetListScrollExtent(SourceList, int) override {}
  int ListTextWidth(SourceList, const std::string& text) override {
    // Nothing is drawn, so a width is just 7 units per byte, in step with ListAverageCharWidth:
    // "orders" measures 42.
    return 7 * static_cast<int>(text.size());
  }
  int ListAverageCharWidth(SourceList) override { return 7; }
  void SetLabelText(SourceLabel label, const std::string& text) override { labels_[label] = text; }
  void ShowSelectAll(bool) override {}
  void UncheckSelectAll() override {}
  void ShowSelectionPage() override {
    // This flag is how main learns that ConnectSource got through; it stays false until the page
    // is shown.
    on_selection_page_ = true;
    selected_database_ = 0;
  }
  std::string DesktopFolder() override {
    const std::string desktop = HomeFolder() + "/Desktop";
    return std::filesystem::is_directory(desktop) ? desktop : std::string();
  }
  std::string HomeFolder() override {
    const char* home = std::getenv("HOME");
    return home == nullptr ? std::string() : std::string(home);
  }

  // Returns the stored vector itself, so the overrides and main work on the same items; a list
  // other than kDatabases means the tables.
  std::vector<std::string>& Items(SourceList list) {
    return list == SourceList::kDatabases ? databases_ : tables_;
  }
  void Select(int index) { selected_database_ = index; }
  bool on_selection_page() const { return on_selection_page_; }
  int messages() const { return messages_; }
  std::string Label(SourceLabel label) { return labels_[label]; }
  std::string Field(SourceField field) { return fields_[field]; }

 private:
  std::map<SourceField, std::string> fields_;
  std::string format_;
  std::vector<std::string> databases_;
  std::vector<std::string> tables_;
  std::map<SourceLabel, std::string> labels_;
  std::optional<int> selected_database_;
  bool on_selection_page_ = false;
  int messages_ = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: rowvane-list --host HOST --user NAME --password PASSWORD [--port N]\n"
               "                    [--format \"MS Access 2000\"|\"MS Access 2003\"|\"MS Access "
               "2007\"]\n"
               "                    [--database NAME]\n"
               "Without --port the ports 3306 to 3309 are tried in turn, as the wizard does.\n"
               "With --database only that database's tables are printed.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<SourceField, std::string> fields = {{SourceField::kServer, "localhost"}};
  std::string format = "MS Access 2000";
  std::optional<std::string> only_database;
  // Holds the candidate ports in order; --port replaces the whole list with one entry instead of
  // adding to it.
  std::vector<unsigned int> ports(rowvane::source::kSourcePorts.begin(),
                                  rowvane::source::kSourcePorts.end());
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Each option takes a value, so arguments are consumed in pairs; a lone last word such as
    // --help ends here with the usage text.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--host") {
      fields[SourceField::kServer] = value;
    } else if (option == "--user") {
      fields[SourceField::kLoginName] = value;
    } else if (option == "--password") {
      fields[SourceField::kPassword] = value;
    } else if (option == "--port") {
      ports = {static_cast<unsigned int>(std::strtoul(value.c_str(), nullptr, 10))};
    } else if (option == "--format") {
      format = value;
    } else if (option == "--database") {
      only_database = value;
    } else {
      return Usage();
    }
  }

  // The client library has to be initialised before other client calls, and a nonzero result means
  // no connection can be tried.
  if (mysql_library_init(0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "rowvane-list: the MySQL client library could not start\n");
    return 1;
  }
  int exit_code = 0;
  {
    // The inner block destroys the state and window before mysql_library_end runs, so nothing they
    // own outlives the client library.
    rowvane::source::SourceState state;
    TerminalWindow window(fields, format);
    rowvane::source::ConnectSource(state, window, ports);
    if (!window.on_selection_page()) {
      exit_code = 1;
    } else {
      const int databases = static_cast<int>(window.Items(SourceList::kDatabases).size());
      std::printf("%s databases on %s:\n", window.Label(SourceLabel::kDatabaseCount).c_str(),
                  fields[SourceField::kServer].c_str());
      for (const std::string& database : window.Items(SourceList::kDatabases)) {
        std::printf("    %s\n", database.c_str());
      }
      // Starts true when no database was asked for, so the error line below never dereferences an
      // empty optional.
      bool found = !only_database;
      for (int i = 0; i < databases; ++i) {
        // The match is exact, case included, although the list is sorted ignoring case: --database
        // Shop does not find "shop".
        if (only_database && window.Items(SourceList::kDatabases)[i] != *only_database) continue;
        found = true;
        // The selection must be set first, because SelectSourceDatabase is passed no index and can
        // learn the choice only through the window.
        window.Select(i);
        rowvane::source::SelectSourceDatabase(state, window);
        std::printf("\n%s: %s tables -> %s\n", state.source_database_name.c_str(),
                    window.Label(SourceLabel::kTableCount).c_str(),
                    window.Field(SourceField::kDestination).c_str());
        for (const std::string& table : window.Items(SourceList::kTables)) {
          std::printf("    %s\n", table.c_str());
        }
      }
      if (!found) std::fprintf(stderr, "rowvane-list: no database %s\n", only_database->c_str());
      if (!found || window.messages() > 0) exit_code = 1;
    }
  }
  mysql_library_end();
  return exit_code;
}
