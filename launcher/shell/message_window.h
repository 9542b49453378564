// A message in a small window of the launcher's own look: what the program
// has to tell a player who sees no terminal (a start-up refusal, a stop),
// with one OK button that Enter, Space or Escape press as well; closing the
// window does the same. A question has two buttons instead. The call waits
// until the player has answered.
//
// It borrows SDL from whoever has it up (or brings up and takes down only
// what it started), keeps the caller's ImGui context and GL context current
// again afterwards, and runs no launcher state. Desktop dialogs (zenity,
// kdialog) are not used: this window looks and behaves the same everywhere
// the launcher can open.
//
// Test automation: QVX_DIALOG_SCRIPT is a UI script (launcher/shell/ui_script.h)
// run in this window ("shot:FILE", "key:Return", "quit").
#pragma once

enum OuiMessageKind { OUI_MESSAGE_INFO = 0, OUI_MESSAGE_WARNING = 1, OUI_MESSAGE_ERROR = 2 };

// False when no window could be opened (no display, no OpenGL 3.3): the
// caller then says it another way.
bool oui_message_window(const char* title, const char* text, int kind);
// The same window with two answers: yes (its button, Enter or Space) gives
// 1, no (its button, Escape, closing the window) gives 0; -1 when no window
// could be opened.
int oui_question_window(const char* title, const char* text, int kind, const char* yes, const char* no);
