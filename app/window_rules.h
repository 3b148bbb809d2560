// Small rules of the wizard window that need no display: the format list, the Browse filter,
// the Select All rule, the help file's path, dialog units to pixels and progress stepping.
#ifndef ROWVANE_APP_WINDOW_RULES_H_
#define ROWVANE_APP_WINDOW_RULES_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace rowvane::app {

// The format list's entries, in the order shown (also their sorted order).
inline constexpr std::array<std::string_view, 3> kAccessFormats = {
    "MS Access 2000", "MS Access 2003", "MS Access 2007"};

// The save dialog's filter for a format text: "*.mdb" files for 2000 and 2003, "*.accdb" files
// for any other text. Written the way Qt's file dialogs take it: "MS Access(*.mdb)".
std::string BrowseFilter(std::string_view format);

inline constexpr std::string_view kBrowseTitle = "Select MS Access Database";

// A chosen file name without an extension gets `extension` (".mdb"); a name that has one keeps
// it. Only the last part of the path counts, and a leading dot does not make an extension.
std::string WithExtension(std::string_view path, std::string_view extension);

// Select All after a click in the table list: checked exactly when every item is checked; with
// no items it keeps `current`.
bool SelectAllAfterListClick(const std::vector<bool>& item_checks, bool current);

// The help page's name beside the program.
inline constexpr std::string_view kHelpFileName = "rowvane-help.html";

// The help path for the program's own path: the folder (the text before the last separator, or
// the separator alone when there is none), the separator, then the help file name.
std::string HelpPath(std::string_view program_path, char separator,
                     std::string_view help_file_name = kHelpFileName);

// Dialog units of the window's 8-point font to pixels: 1.5 px across, 1.625 px down, rounded
// to the nearest pixel (halves away from zero), as each corner of a control is mapped.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};
// A control's rectangle: both corners are mapped, so neighbours never overlap by rounding.
PixelRect DialogRectToPixels(int x, int y, int width, int height);

// Which image an image button draws: pressed while pressed, else focused while it has the
// keyboard focus, else disabled while disabled, else up.
enum class ImageFace { kUp, kPressed, kFocused, kDisabled };
ImageFace ChooseImageFace(bool pressed, bool focused, bool enabled);

// One step of a progress bar: a step past the top starts over from the bottom.
int StepProgressPosition(int position, int low, int high, int step);

}  // namespace rowvane::app

#endif  // ROWVANE_APP_WINDOW_RULES_H_
