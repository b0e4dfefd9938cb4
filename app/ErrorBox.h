#pragma once

#include <QString>

#include <exception>
#include <string>

class QMessageBox;

// The message as the standard error box shows it: a full stop is added when
// the message is not empty and its last character sorts above ".".
std::string StandardErrorText(std::string Message);

// Critical box titled "Corvane" with one OK button, for errors no handler caught.
void ShowStandardError(const std::string& Message);

// Plain box titled "Corvane", no icon, one OK button that Enter and Esc press,
// centred on the screen.
void ShowMessage(const QString& Text);

// Both boxes wrap a long run without spaces, such as a path, anywhere, so
// the whole text shows. The message a box was given, without the invisible
// breaks added for that.
QString MessageOf(const QMessageBox& Box);

// Runs a window handler so that no exception crosses the Qt event loop: any
// error it raises is shown in the standard error box and the handler is
// abandoned, as if it had returned.
template <class F>
void Guarded(F&& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ShowStandardError(E.what());
  } catch (...) {
    ShowStandardError("Unexpected error");
  }
}
