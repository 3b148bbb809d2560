// A SourceWindow for tests: keeps fields, lists, labels and the page in memory the way the
// wizard does, records every message and focus change, and logs each call by name.
#ifndef ROWVANE_TESTS_SOURCE_FAKE_SOURCE_WINDOW_H_
#define ROWVANE_TESTS_SOURCE_FAKE_SOURCE_WINDOW_H_

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "source/source_window.h"

namespace rowvane::source {

// Stands in for the wizard's window so that the login and listing code can run in a test without a
// screen. Each override adds its name to calls and then reads or writes the public members, which
// a test fills beforehand as the user's input and inspects afterwards. The helpers for tests, such
// as CheckTable and IndexOf, log nothing, so they do not disturb a test that compares calls
// exactly.
class FakeSourceWindow : public SourceWindow {
 public:
  struct Message {
    std::string text;
    SourceMessageIcon icon;
  };
  // A list as the window holds it: items, their check marks (tables only), the scroll extent.
  struct List {
    std::vector<std::string> items;
    std::vector<bool> checked;
    int extent = 0;
  };

  std::string FieldText(SourceField field) override {
    calls.push_back("FieldText");
    // A field that was never set reads as an empty string, and the lookup adds it to the map.
    return fields[field];
  }
  std::string FormatText() override {
    calls.push_back("FormatText");
    return format;
  }
  void ShowMessage(const std::string& text, SourceMessageIcon icon) override {
    calls.push_back("ShowMessage");
    messages.push_back({text, icon});
  }
  void SetFieldText(SourceField field, const std::string& text) override {
    calls.push_back("SetFieldText");
    fields[field] = text;
  }
  void FocusField(SourceField field) override {
    calls.push_back("FocusField");
    focus = field;
  }
  void ClearList(SourceList list) override {
    calls.push_back("ClearList");
    // A fresh List drops the check marks and the scroll extent with the items; selected_database
    // is left as it was.
    lists[list] = List{};
  }
  void AddListItem(SourceList list, const std::string& text) override {
    calls.push_back("AddListItem");
    List& l = lists[list];
    size_t at = l.items.size();
    // Only databases are sorted; tables stay in the order they were added. With "_alpha" and
    // "_gamma" present, "_Beta" goes between them, and a name equal but for case goes after the
    // one already there.
    if (list == SourceList::kDatabases) {
      at = std::upper_bound(l.items.begin(), l.items.end(), text, LessIgnoringCase) -
           l.items.begin();
    }
    l.items.insert(l.items.begin() + static_cast<std::ptrdiff_t>(at), text);
    // The mark goes in at the same position as the item, so existing marks stay with their names.
    l.checked.insert(l.checked.begin() + static_cast<std::ptrdiff_t>(at), false);
  }
  std::string ListItemText(SourceList list, int index) override {
    calls.push_back("ListItemText");
    // An index outside the list throws, and so does -1, which turns into a huge size_t.
    return lists[list].items.at(static_cast<size_t>(index));
  }
  std::optional<int> SelectedListItem(SourceList list) override {
    calls.push_back("SelectedListItem");
    return list == SourceList::kDatabases ? selected_database : std::nullopt;
  }
  void SelectListItemQuietly(SourceList list, int index) override {
    calls.push_back("SelectListItemQuietly");
    // Only the index is stored and no listing is started; a test that plays the user calls
    // SelectSourceDatabase itself.
    if (list == SourceList::kDatabases) selected_database = index;
  }
  void SetListScrollExtent(SourceList list, int pixels) override {
    calls.push_back("SetListScrollExtent");
    lists[list].extent = pixels;
  }
  // Every byte is kCharWidth pixels wide: enough to tell names of different lengths apart.
  int ListTextWidth(SourceList, const std::string& text) override {
    calls.push_back("ListTextWidth");
    // Bytes are counted, not characters: "mid" is 18 pixels wide, while a Cyrillic letter takes 2
    // bytes and so 12 pixels.
    return kCharWidth * static_cast<int>(text.size());
  }
  int ListAverageCharWidth(SourceList) override {
    calls.push_back("ListAverageCharWidth");
    return kCharWidth;
  }
  void SetLabelText(SourceLabel label, const std::string& text) override {
    calls.push_back("SetLabelText");
    labels[label] = text;
  }
  void ShowSelectAll(bool shown) override {
    calls.push_back("ShowSelectAll");
    select_all_shown = shown;
  }
  void UncheckSelectAll() override {
    calls.push_back("UncheckSelectAll");
    select_all_checked = false;
  }
  void ShowSelectionPage() override {
    calls.push_back("ShowSelectionPage");
    on_selection_page = true;
    // Opening the page selects the first database, replacing any earlier selection, even when the
    // list is empty.
    selected_database = 0;
  }
  std::string DesktopFolder() override {
    calls.push_back("DesktopFolder");
    return desktop;
  }
  std::string HomeFolder() override {
    calls.push_back("HomeFolder");
    return home;
  }

  // What the user does on the selection page.
  void CheckTable(int index) { lists[SourceList::kTables].checked.at(static_cast<size_t>(index)) = true; }
  std::vector<std::string>& Items(SourceList list) { return lists[list].items; }
  std::vector<bool>& Checks(SourceList list) { return lists[list].checked; }
  int IndexOf(SourceList list, const std::string& text) {
    const std::vector<std::string>& items = lists[list].items;
    auto it = std::find(items.begin(), items.end(), text);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
  }
  bool Called(const std::string& name) const {
    return std::find(calls.begin(), calls.end(), name) != calls.end();
  }

  static constexpr int kCharWidth = 6;

  std::map<SourceField, std::string> fields;
  std::string format = "MS Access 2000";
  std::vector<Message> messages;
  std::optional<SourceField> focus;
  std::map<SourceList, List> lists;
  std::optional<int> selected_database;
  std::map<SourceLabel, std::string> labels;
  // Unset until ShowSelectAll is called, which tells "never called" from "hidden".
  std::optional<bool> select_all_shown;
  bool select_all_checked = false;
  bool on_selection_page = false;
  std::string desktop = "/home/ann/Desktop";
  std::string home = "/home/ann";
  std::vector<std::string> calls;

 private:
  static bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
          // The casts matter because tolower is undefined for negative values, which the bytes of
          // UTF-8 letters can be where char is signed.
          return std::tolower(static_cast<unsigned char>(x)) <
                 std::tolower(static_cast<unsigned char>(y));
        });
  }
};

}  // namespace rowvane::source

#endif  // ROWVANE_TESTS_SOURCE_FAKE_SOURCE_WINDOW_H_
