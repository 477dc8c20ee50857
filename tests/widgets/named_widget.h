#pragma once
// The windows' widgets by their object names (resources/*.ui), for the widget tests: the
// windows hand the program only the widgets it uses itself.

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace txfile::testing {

// The widget of type W named `name` below `parent`; throws, which fails the test, when there
// is none.
template <class W>
W* widget(const QObject* parent, const char* name) {
  W* found = parent->findChild<W*>(QString::fromLatin1(name));
  if (!found) throw std::runtime_error(std::string("no widget named ") + name);
  return found;
}

}  // namespace txfile::testing
