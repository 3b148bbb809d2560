// Display-free rules of the wizard window.
#include "app/window_rules.h"

namespace rowvane::app {

// Stateless helpers that turn plain values into the text, paths, pixel geometry and button states
// the window shows; they can be called in any order. Only the pixel functions build on each other:
// DialogRectToPixels maps edges through the two converters, which share the rounding in Scale.
std::string BrowseFilter(std::string_view format) {
  if (format == kAccessFormats[0] || format == kAccessFormats[1]) return "MS Access(*.mdb)";
  return "MS Access(*.accdb)";
}

std::string WithExtension(std::string_view path, std::string_view extension) {
  const size_t name_start =
      path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1;
  const size_t dot = path.find_last_of('.');
  // In "a.b/sales" the dot (1) lies before name_start (4), so the folder's dot does not count.
  const bool has_extension =
      dot != std::string_view::npos && dot > name_start && dot + 1 < path.size();
  std::string out(path);
  if (!has_extension && !path.empty() && name_start < path.size()) out += extension;
  return out;
}

bool SelectAllAfterListClick(const std::vector<bool>& item_checks, bool current) {
  bool unchecked_seen = false;
  bool state = current;
  for (bool checked : item_checks) {
    if (checked) {
      // Once an unchecked item is seen, later checked ones cannot restore true: {true, false,
      // true} ends false.
      state = !unchecked_seen;
    } else {
      state = false;
      unchecked_seen = true;
    }
  }
  return state;
}

std::string HelpPath(std::string_view program_path, char separator,
                     std::string_view help_file_name) {
  const size_t last = program_path.rfind(separator);
  std::string path = last == std::string_view::npos ? std::string(1, separator)
                                                    : std::string(program_path.substr(0, last));
  // For "/app" the folder part is empty, and this separator restores the root.
  path += separator;
  path += help_file_name;
  return path;
}

namespace {
// units * numerator / denominator, rounded half away from zero.
int Scale(int units, int numerator, int denominator) {
  const long long product = static_cast<long long>(units) * numerator;
  const long long half = denominator / 2;
  // Integer division truncates toward zero, so negatives are rounded as positives and negated: -1
  // * 6 / 4 gives -(8 / 4) = -2.
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}
}  // namespace

// The font's character cell is 6 by 13 pixels; a dialog unit is a quarter of its width and
// an eighth of its height.
int DialogUnitsToPixelsX(int units) { return Scale(units, 6, 4); }
int DialogUnitsToPixelsY(int units) { return Scale(units, 13, 8); }

PixelRect DialogRectToPixels(int x, int y, int width, int height) {
  const int left = DialogUnitsToPixelsX(x);
  const int top = DialogUnitsToPixelsY(y);
  // Size is the difference of mapped edges: x = 1, width = 1 gives 3 - 2 = 1, though one unit
  // alone maps to 2.
  return {left, top, DialogUnitsToPixelsX(x + width) - left,
          DialogUnitsToPixelsY(y + height) - top};
}

ImageFace ChooseImageFace(bool pressed, bool focused, bool enabled) {
  if (pressed) return ImageFace::kPressed;
  if (focused) return ImageFace::kFocused;
  if (!enabled) return ImageFace::kDisabled;
  return ImageFace::kUp;
}

int StepProgressPosition(int position, int low, int high, int step) {
  const int next = position + step;
  // Landing exactly on high stays there; overshoot is dropped, so 90 + 30 in 0..100 gives 0, not
  // 20.
  return next > high ? low : next;
}

}  // namespace rowvane::app
