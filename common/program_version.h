#pragma once
// The program's version, as its package names it ("0.1.0"). One file is built with it, so that
// a new version rebuilds that file alone.

#include <string_view>

namespace txfile {

std::string_view programVersion();

}  // namespace txfile
