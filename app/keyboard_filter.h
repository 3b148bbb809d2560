// The wizard window's keyboard filter as a pure decision: which keys reach the focused control,
// which are swallowed and which ask to leave the program. The window feeds it every key event
// of its own controls before they are handled.
#ifndef ROWVANE_APP_KEYBOARD_FILTER_H_
#define ROWVANE_APP_KEYBOARD_FILTER_H_

namespace rowvane::app {

// Enter: main or keypad Return. kCharacter: a key that types a character. kInsert: the Insert
// key.
enum class FilterKey { kEnter, kSpace, kEscape, kCharacter, kInsert, kOther };
enum class KeyPhase { kPressed, kReleased };

// What the focused control does with the key, as far as the filter cares.
enum class FocusRole {
  kTextField,     // server, login name and password fields: Space types a blank
  kStopButton,    // Enter presses it
  kBrowseButton,  // Enter presses it
  kTableList,     // the list of tables with their check boxes
  kOther,         // the database list, check boxes, the format list, nothing focused...
};

enum class KeyDecision {
  kPass,         // the control handles the key as usual
  kDiscard,      // swallowed
  kExit,         // ask whether to leave the program; the key itself is swallowed
  kToggleTable,  // check or clear the table under the cursor; the key itself is swallowed
};

// Enter presses only Stop and Browse; everywhere else it is swallowed so it can never press an
// image button. Space is swallowed wherever it would press a button or toggle a check, but
// types into the three text fields (a password may hold blanks); Alt+Space is always swallowed.
// Escape asks to exit when pressed; its release is swallowed so one stroke asks once.
// Alt with a character is a shortcut, never text: it is swallowed in the text fields, so a
// shortcut the page does not offer types nothing into the password. Insert checks or clears
// the table under the cursor, so tables can be chosen without the mouse while Space stays
// swallowed there.
KeyDecision DecideKey(FilterKey key, KeyPhase phase, bool alt, FocusRole focus);

}  // namespace rowvane::app

#endif  // ROWVANE_APP_KEYBOARD_FILTER_H_
