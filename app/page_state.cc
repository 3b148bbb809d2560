// Page-state tables and transition step lists of the wizard window.
#include "app/page_state.h"

#include <array>

namespace rowvane::app {
namespace {

using C = Control;

// Ties a wizard control to its object name. The pages built from these controls are described in
// two ways below: StateIn() gives the finished state of a control on a page, and the step lists
// give the changes that lead from one page to the next. ApplySteps() plays a list on a PageModel,
// so a change to one description needs the matching change in the other.
struct ControlInfo {
  Control control;
  std::string_view object_name;
};

// The single list of controls. AllControls(), ControlObjectName() and ModelOf() all draw on it, so
// a control left out here has no object name and no entry in a page model, even if StateIn() knows
// it.
constexpr std::array kControls = {
    ControlInfo{C::kMySqlFrame, "mysqlFrame"},
    ControlInfo{C::kAccessFrame, "accessFrame"},
    ControlInfo{C::kServerLabel, "serverLabel"},
    ControlInfo{C::kLoginLabel, "loginLabel"},
    ControlInfo{C::kPasswordLabel, "passwordLabel"},
    ControlInfo{C::kServerField, "serverField"},
    ControlInfo{C::kLoginField, "loginField"},
    ControlInfo{C::kPasswordField, "passwordField"},
    ControlInfo{C::kFormatList, "formatList"},
    ControlInfo{C::kFormatLabel, "formatLabel"},
    ControlInfo{C::kNext, "nextButton"},
    ControlInfo{C::kDatabaseFrame, "databaseFrame"},
    ControlInfo{C::kTableFrame, "tableFrame"},
    ControlInfo{C::kDestinationField, "destinationField"},
    ControlInfo{C::kDestinationLabel, "destinationLabel"},
    ControlInfo{C::kDatabaseCountLabel, "databaseCountLabel"},
    ControlInfo{C::kDatabaseList, "databaseList"},
    ControlInfo{C::kTableList, "tableList"},
    ControlInfo{C::kDatabaseCount, "databaseCount"},
    ControlInfo{C::kConvert, "convertButton"},
    ControlInfo{C::kSelectAll, "selectAll"},
    ControlInfo{C::kStatusText, "statusText"},
    ControlInfo{C::kHelp, "helpButton"},
    ControlInfo{C::kExit, "exitButton"},
    ControlInfo{C::kConvertGreyed, "convertGreyedButton"},
    ControlInfo{C::kWaitText, "waitText"},
    ControlInfo{C::kBusyBar, "busyBar"},
    ControlInfo{C::kTablesBar, "tablesBar"},
    ControlInfo{C::kBack, "backButton"},
    ControlInfo{C::kStop, "stopButton"},
    ControlInfo{C::kLogo, "logoButton"},
    ControlInfo{C::kBrowse, "browseButton"},
    ControlInfo{C::kTableCount, "tableCount"},
    ControlInfo{C::kTableCountLabel, "tableCountLabel"},
    ControlInfo{C::kSchemaBox, "faithfulSchemaBox"},
    ControlInfo{C::kProgressDetails, "progressDetails"},
};

// Copies the controls out of kControls at compile time. The array's size is taken from kControls,
// so the two cannot drift apart when an entry is added.
constexpr std::array<Control, kControls.size()> MakeControlList() {
  std::array<Control, kControls.size()> out{};
  for (size_t i = 0; i < kControls.size(); ++i) out[i] = kControls[i].control;
  return out;
}
constexpr auto kControlList = MakeControlList();

// These four keep the tables below readable. Showing and enabling are separate flags, so a hidden
// control keeps its enabled state until a step changes it.
constexpr Step Show(C c) { return {StepKind::kShow, c}; }
constexpr Step Hide(C c) { return {StepKind::kHide, c}; }
constexpr Step Enable(C c) { return {StepKind::kEnable, c}; }
constexpr Step Disable(C c) { return {StepKind::kDisable, c}; }

// From the login page to the selection page. Select All is not in the list because it is shown
// only when there are tables, which a fixed list cannot know.
constexpr std::array kT1 = {
    Hide(C::kMySqlFrame),
    Hide(C::kAccessFrame),
    Hide(C::kServerLabel),
    Hide(C::kLoginLabel),
    Hide(C::kPasswordLabel),
    Hide(C::kServerField),
    Hide(C::kLoginField),
    Hide(C::kPasswordField),
    Hide(C::kFormatList),
    Hide(C::kFormatLabel),
    Show(C::kDatabaseFrame),
    Show(C::kTableFrame),
    Show(C::kDestinationField),
    Show(C::kDestinationLabel),
    Show(C::kDatabaseCountLabel),
    Show(C::kDatabaseList),
    Show(C::kTableList),
    Show(C::kDatabaseCount),
    Hide(C::kNext),
    Show(C::kConvert),
    Show(C::kTableCountLabel),
    Show(C::kTableCount),
    Show(C::kBack),
    Show(C::kBrowse),
    Show(C::kSchemaBox),
};

// Back from the selection page to the login page. It reverses kT1 and also hides Select All, which
// may have been shown in the meantime.
constexpr std::array kT2 = {
    Show(C::kMySqlFrame),
    Show(C::kAccessFrame),
    Show(C::kServerLabel),
    Show(C::kLoginLabel),
    Show(C::kPasswordLabel),
    Show(C::kServerField),
    Show(C::kLoginField),
    Show(C::kPasswordField),
    Show(C::kFormatList),
    Show(C::kFormatLabel),
    Hide(C::kDatabaseFrame),
    Hide(C::kTableFrame),
    Hide(C::kDestinationField),
    Hide(C::kDestinationLabel),
    Hide(C::kDatabaseCountLabel),
    Hide(C::kDatabaseList),
    Hide(C::kTableList),
    Hide(C::kDatabaseCount),
    Hide(C::kSelectAll),
    Show(C::kNext),
    Hide(C::kConvert),
    Hide(C::kTableCountLabel),
    Hide(C::kTableCount),
    Hide(C::kBack),
    Hide(C::kBrowse),
    Hide(C::kSchemaBox),
};

// First part of entering the converting page: the greyed picture takes the place of Convert, and
// Back disappears. The lists and fields are still enabled until kT3Loop has run.
constexpr std::array kT3Start = {
    Show(C::kConvertGreyed), Hide(C::kConvert), Hide(C::kBack),
    Disable(C::kSchemaBox),  // the job has taken its schema
};

// Second part: freezes the choices and brings up the progress controls. After both parts, a model
// of the selection page equals that of the converting page, with the schema box both hidden and
// disabled.
constexpr std::array kT3Loop = {
    Disable(C::kDatabaseList),     Disable(C::kTableList), Disable(C::kSelectAll),
    Disable(C::kDestinationField), Disable(C::kBrowse),    Show(C::kBusyBar),
    Show(C::kTablesBar),           Show(C::kWaitText),     Show(C::kStop),
    Show(C::kStatusText),          Hide(C::kSchemaBox),    Show(C::kProgressDetails),
};

// Returns from converting to selection and undoes both parts of T3. Steps set a flag rather than
// flip it, so the list gives the same result when only kT3Start was applied. Select All is enabled
// again but not shown, since T3 never hid it.
constexpr std::array kT4 = {
    Hide(C::kConvertGreyed),  Show(C::kConvert),
    Show(C::kBack),           Hide(C::kBusyBar),
    Hide(C::kTablesBar),      Hide(C::kWaitText),
    Hide(C::kStop),           Hide(C::kStatusText),
    Enable(C::kDatabaseList), Enable(C::kTableList),
    Enable(C::kSelectAll),    Enable(C::kDestinationField),
    Enable(C::kBrowse),       Show(C::kSchemaBox),
    Enable(C::kSchemaBox),    Hide(C::kProgressDetails),
};

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const Control> AllControls() { return kControlList; }

// A linear search, ample for a table this short. A control that is not in it yields an empty name.
std::string_view ControlObjectName(Control control) {
  for (const ControlInfo& info : kControls) {
    if (info.control == control) return info.object_name;
  }
  return {};
}

// Gives {shown, enabled} for one control. The switch has no default, so a compiler that warns
// about unhandled enum values can point out a new control that has no rule yet.
ControlState StateIn(Page page, Control control, bool has_tables) {
  switch (control) {
    // On every page.
    case C::kHelp:
    case C::kExit:
    case C::kLogo:
      return {true, true};

    // The login page only.
    case C::kMySqlFrame:
    case C::kAccessFrame:
    case C::kServerLabel:
    case C::kLoginLabel:
    case C::kPasswordLabel:
    case C::kFormatLabel:
    case C::kServerField:
    case C::kLoginField:
    case C::kPasswordField:
    case C::kFormatList:
    case C::kNext:
      // Enabled stays true on the other pages as well: the transitions only hide these controls
      // and never disable them.
      return {page == Page::kServerPage, true};

    // Selection and converting pages, always enabled.
    case C::kDatabaseFrame:
    case C::kTableFrame:
    case C::kDestinationLabel:
    case C::kDatabaseCountLabel:
    case C::kTableCountLabel:
    case C::kDatabaseCount:
    case C::kTableCount:
      return {page != Page::kServerPage, true};

    // Selection and converting pages; frozen while converting.
    case C::kDestinationField:
    case C::kDatabaseList:
    case C::kTableList:
    case C::kBrowse:
      return {page != Page::kServerPage, page != Page::kConverting};
    case C::kSelectAll:
      // The one control that depends on has_tables. Without tables it is hidden on the selection
      // page too, but its enabled flag still follows the page.
      return {page != Page::kServerPage && has_tables, page != Page::kConverting};

    // Selection page only.
    case C::kConvert:
    case C::kBack:
      return {page == Page::kSelectionPage, true};
    case C::kSchemaBox:
      // Hidden on the login page but enabled there; it is disabled only while converting, which
      // matches the Disable step in kT3Start and the Enable step in kT4.
      return {page == Page::kSelectionPage, page != Page::kConverting};

    // Converting only.
    case C::kConvertGreyed:
    case C::kStatusText:
    case C::kWaitText:
    case C::kBusyBar:
    case C::kTablesBar:
    case C::kStop:
    case C::kProgressDetails:
      return {page == Page::kConverting, true};
  }
  // Reached only by a value that none of the cases names.
  return {};
}

// Builds the whole page from the rules, without going through a transition. For example, kT1
// applied to ModelOf(Page::kServerPage, false) gives the same flags as
// ModelOf(Page::kSelectionPage, false).
PageModel ModelOf(Page page, bool has_tables) {
  PageModel model;
  for (Control control : AllControls()) model[control] = StateIn(page, control, has_tables);
  return model;
}

std::span<const Step> TransitionT1() { return kT1; }
std::span<const Step> TransitionT2() { return kT2; }
std::span<const Step> TransitionT3Start() { return kT3Start; }
std::span<const Step> TransitionT3Loop() { return kT3Loop; }
std::span<const Step> TransitionT4() { return kT4; }

// Changes the model in place and in list order, so if two steps set the same flag of a control,
// the later one wins. Controls that no step names keep their state.
void ApplySteps(std::span<const Step> steps, PageModel& model) {
  for (const Step& step : steps) {
    // Taken by reference, so that each step changes one flag in the model and leaves the other as
    // it was.
    ControlState& state = model[step.control];
    switch (step.kind) {
      case StepKind::kShow:
        state.shown = true;
        break;
      case StepKind::kHide:
        state.shown = false;
        break;
      case StepKind::kEnable:
        state.enabled = true;
        break;
      case StepKind::kDisable:
        state.enabled = false;
        break;
    }
  }
}

}  // namespace rowvane::app
