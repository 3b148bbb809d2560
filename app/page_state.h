// The wizard window's controls by template number, its three page states as tables of shown
// and enabled controls, and the transitions between them as ordered step lists. Qt-free, so
// the page rules can be checked without a display; the window applies the steps to widgets.
#ifndef ROWVANE_APP_PAGE_STATE_H_
#define ROWVANE_APP_PAGE_STATE_H_

#include <map>
#include <span>
#include <string_view>

namespace rowvane::app {

// Every control of the wizard window that a page state or a transition touches.
enum class Control : int {
  kMySqlFrame = 1000,
  kAccessFrame = 1001,
  kServerLabel = 1002,
  kLoginLabel = 1003,
  kPasswordLabel = 1004,
  kServerField = 1005,
  kLoginField = 1006,
  kPasswordField = 1007,
  kFormatList = 1008,
  kFormatLabel = 1009,
  kNext = 1010,
  kDatabaseFrame = 1011,
  kTableFrame = 1012,
  kDestinationField = 1013,
  kDestinationLabel = 1014,
  kDatabaseCountLabel = 1015,
  kDatabaseList = 1016,
  kTableList = 1017,
  kDatabaseCount = 1018,
  kConvert = 1019,
  kSelectAll = 1020,
  kStatusText = 1021,
  kHelp = 1022,
  kExit = 1023,
  kConvertGreyed = 1024,
  kWaitText = 1025,
  kBusyBar = 1026,
  kTablesBar = 1027,
  kBack = 1028,
  kStop = 1029,
  kLogo = 1030,
  kBrowse = 1031,
  kTableCount = 1035,
  kTableCountLabel = 1039,
  // Beyond the template: the schema choice on the selection page, and the lines that name the
  // schema and tell the pace and the time left while converting.
  kSchemaBox = 1101,
  kProgressDetails = 1102,
};

// All controls above, in template number order.
std::span<const Control> AllControls();

// A short stable name for a control ("loginField", "nextButton"...): the widget's object name.
std::string_view ControlObjectName(Control control);

enum class Page { kServerPage, kSelectionPage, kConverting };

struct ControlState {
  bool shown = false;
  bool enabled = true;
  bool operator==(const ControlState&) const = default;
};

// What a page shows. Select All is shown on the selection and converting pages exactly when
// the table list holds items (`has_tables`).
ControlState StateIn(Page page, Control control, bool has_tables);

// The state of every control of a page, for comparing against a window or a model.
using PageModel = std::map<Control, ControlState>;
PageModel ModelOf(Page page, bool has_tables);

enum class StepKind { kShow, kHide, kEnable, kDisable };
struct Step {
  StepKind kind;
  Control control;
};

// The show/hide/enable steps of each transition, in the order they are carried out. The
// non-visual steps (emptying fields, selecting list items, the caption) are the window's own.
std::span<const Step> TransitionT1();       // ServerPage -> SelectionPage (after a login)
std::span<const Step> TransitionT2();       // SelectionPage -> ServerPage (Back)
std::span<const Step> TransitionT3Start();  // Convert/Back swap before the file is created
std::span<const Step> TransitionT3Loop();   // the rest of Converting, once the file exists
std::span<const Step> TransitionT4();       // back to SelectionPage when a job ends

// Applies steps to a model, as the window applies them to its widgets.
void ApplySteps(std::span<const Step> steps, PageModel& model);

}  // namespace rowvane::app

#endif  // ROWVANE_APP_PAGE_STATE_H_
