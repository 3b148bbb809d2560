// The keyboard filter's decision table.
#include "app/keyboard_filter.h"

namespace rowvane::app {

// Maps one key event to a decision from its arguments alone, keeping no state between calls. Press
// and release are therefore judged separately, and each case must give a sensible answer for both.
KeyDecision DecideKey(FilterKey key, KeyPhase phase, bool alt, FocusRole focus) {
  switch (key) {
    case FilterKey::kEnter:
      if (phase != KeyPhase::kPressed || alt) return KeyDecision::kPass;
      return (focus == FocusRole::kStopButton || focus == FocusRole::kBrowseButton)
                 ? KeyDecision::kPass
                 : KeyDecision::kDiscard;
    case FilterKey::kSpace:
      return (focus == FocusRole::kTextField && !alt) ? KeyDecision::kPass : KeyDecision::kDiscard;
    case FilterKey::kEscape:
      return phase == KeyPhase::kPressed ? KeyDecision::kExit : KeyDecision::kDiscard;
    case FilterKey::kCharacter:
      return alt && focus == FocusRole::kTextField ? KeyDecision::kDiscard : KeyDecision::kPass;
    case FilterKey::kInsert:
      // Elsewhere Insert keeps its usual meaning. In the list only a plain press toggles; the
      // release is discarded, so one stroke toggles once.
      if (focus != FocusRole::kTableList) return KeyDecision::kPass;
      return phase == KeyPhase::kPressed && !alt ? KeyDecision::kToggleTable
                                                 : KeyDecision::kDiscard;
    case FilterKey::kOther:
      return KeyDecision::kPass;
  }
  return KeyDecision::kPass;
}

}  // namespace rowvane::app
