// The window operations the login and the catalog listings need. The wizard implements them on
// its UI thread; tests implement them with fakes that record calls; the listing tool prints.
#ifndef ROWVANE_SOURCE_SOURCE_WINDOW_H_
#define ROWVANE_SOURCE_SOURCE_WINDOW_H_

#include <optional>
#include <string>

namespace rowvane::source {

// Text fields of the wizard window, by their template numbers.
enum class SourceField : int {
  kServer = 1005,
  kLoginName = 1006,
  kPassword = 1007,
  kDestination = 1013,  // read-only for the user; the listings set it
};

// The two lists: databases (kept sorted, case-insensitively) and tables (server order, each
// item with an unchecked check box when added).
enum class SourceList : int {
  kDatabases = 1016,
  kTables = 1017,
};

// Labels that show a count as a decimal number.
enum class SourceLabel : int {
  kDatabaseCount = 1018,
  kTableCount = 1035,
};

enum class SourceMessageIcon { kInformation, kStop };

// Every operation is called on the window's thread and returns once carried out. Texts are
// UTF-8. List positions are 0-based.
class SourceWindow {
 public:
  virtual ~SourceWindow() = default;

  // The text of a field exactly as it stands (not trimmed).
  virtual std::string FieldText(SourceField field) = 0;
  // The text of the format list's current entry ("MS Access 2000", "MS Access 2003", ...).
  virtual std::string FormatText() = 0;

  // A message box titled "Message" with one OK button; returns once the user closed it.
  virtual void ShowMessage(const std::string& text, SourceMessageIcon icon) = 0;

  // Empty text clears the field.
  virtual void SetFieldText(SourceField field, const std::string& text) = 0;
  virtual void FocusField(SourceField field) = 0;

  virtual void ClearList(SourceList list) = 0;
  // The database list puts the item in its sorted place (compared without regard to letter
  // case); the table list adds it at the end, unchecked.
  virtual void AddListItem(SourceList list, const std::string& text) = 0;
  // The text of item `index`; requires 0 <= index < the number of items.
  virtual std::string ListItemText(SourceList list, int index) = 0;
  // The position of the selected item, or none.
  virtual std::optional<int> SelectedListItem(SourceList list) = 0;
  // Selects item `index` without the list reporting a selection change.
  virtual void SelectListItemQuietly(SourceList list, int index) = 0;
  virtual void SetListScrollExtent(SourceList list, int pixels) = 0;
  // Width in pixels of `text` drawn in the list's own font, and that font's average
  // character width.
  virtual int ListTextWidth(SourceList list, const std::string& text) = 0;
  virtual int ListAverageCharWidth(SourceList list) = 0;

  virtual void SetLabelText(SourceLabel label, const std::string& text) = 0;

  // The Select All check box above the table list.
  virtual void ShowSelectAll(bool shown) = 0;
  virtual void UncheckSelectAll() = 0;

  // Switches the wizard to its table selection page. The switch ends by selecting item 0 of
  // the database list without reporting a selection change.
  virtual void ShowSelectionPage() = 0;

  // The current user's desktop folder, or empty text when the platform has none (it is never
  // created); and the home folder, the fallback for the destination.
  virtual std::string DesktopFolder() = 0;
  virtual std::string HomeFolder() = 0;
};

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_SOURCE_WINDOW_H_
