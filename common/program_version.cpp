/*
 * Returns TXFILE_VERSION, the version string the build supplies to this file.
 */
#include "common/program_version.h"

namespace txfile {

std::string_view programVersion() {
  return TXFILE_VERSION;
}

}  // namespace txfile
