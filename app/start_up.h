#pragma once

class QLocale;

namespace mojing {

// The program's entry: working folder, name lists, the window, then the event loop. It does not
// return in practice: quitting ends the process from inside the loop.
int StartUp(int argc, char** argv);

// Loads Qt's own translations for the locale, so that the standard buttons of the boxes (Yes,
// No, OK) speak the user's language, replacing whatever was loaded before; false when there are
// none for it, which leaves Qt's English.
bool InstallQtTranslations(const QLocale& locale);

}  // namespace mojing
