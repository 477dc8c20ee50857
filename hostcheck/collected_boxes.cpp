/*
 * Joins the boxes from a given index on into one report line: "A\nB" then "C" gives "A / B; C".
 */
#include "hostcheck/collected_boxes.h"

namespace txfile {

std::string CollectedBoxes::since(size_t from) const {
  std::string out;
  for (size_t i = from; i < texts_.size(); ++i) {
    if (!out.empty()) out += "; ";
    for (char c : texts_[i]) {
      if (c == '\n')
        out += " / ";
      else
        out += c;
    }
  }
  return out;
}

}  // namespace txfile
