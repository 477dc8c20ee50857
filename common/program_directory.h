#pragma once
// Where the program's files are: the program directory (the folder of the executable,
// or $TXFILE_HOME) and the exchange directory "TXT/" below it.

#include <string>
#include <string_view>

namespace txfile {

// The program directory with a trailing '/': $TXFILE_HOME when set and not empty (a
// trailing '/' is added when missing), else the folder of /proc/self/exe.
std::string programDirectory();
// Whether $TXFILE_HOME chooses the program directory.
bool programDirectoryFromEnvironment();

// The exchange directory of a program directory: dir + "TXT/".
std::string exchangeDirectory(std::string_view programDir);

// Makes sure the exchange directory exists (creates it when missing, not its parents).
// Returns 0, or the errno of the failed creation. The program goes on either way: the file
// operations that need the directory report their own errors.
int ensureExchangeDirectory(std::string_view programDir);
// Makes sure the exchange directory exists and that this user may create and replace files
// in it: 0, or why not (the errno of the creation or the access check).
int usableExchangeDirectory(std::string_view programDir);

}  // namespace txfile
