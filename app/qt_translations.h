#pragma once
// Qt's own texts in the program's language. The program's texts are Chinese whatever the
// locale, so Qt's standard dialogs and buttons (the save dialog, a box's OK) are made to
// read Chinese too, from Qt's translations (Debian's qt6-translations-l10n).

class QCoreApplication;

namespace txfile {

// The file, without ".qm", in Qt's translations folder (QLibraryInfo::TranslationsPath).
inline constexpr const char* kQtTranslationName = "qtbase_zh_CN";

// Installs Qt's Chinese translation for `app`, which owns it from then on. Where it is
// missing, writes one line to standard error, and Qt's texts stay English; false then.
bool installQtTranslations(QCoreApplication& app);

}  // namespace txfile
