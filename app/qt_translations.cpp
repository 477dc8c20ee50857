/*
 * Loads Qt's own Chinese translation from Qt's translations folder and installs it on the
 * application, or reports on standard error why Qt's texts stay English.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace txfile {

bool installQtTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (translator->load(QLatin1String(kQtTranslationName), folder) &&
      QCoreApplication::installTranslator(translator)) {
    return true;
  }
  // A translator that failed to load or install is deleted at once, so the application keeps no
  // unused child.
  delete translator;
  std::fprintf(stderr,
               "txfile: %s/%s.qm cannot be loaded (package qt6-translations-l10n): Qt's own "
               "dialogs and buttons read English\n",
               qPrintable(folder), kQtTranslationName);
  return false;
}

}  // namespace txfile
