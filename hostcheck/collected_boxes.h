#pragma once
// Boxes the core's readers and writers ask for, kept for the report instead of shown: each
// says what the gateway's operator would see at that moment.

#include <string>
#include <vector>

#include "common/message_boxes.h"

namespace txfile {

class CollectedBoxes final : public MessageBoxes {
 public:
  using MessageBoxes::show;
  void show(const BoxRequest& box) override { texts_.push_back(box.text); }
  size_t count() const { return texts_.size(); }
  // The boxes from number `from` on, one after another on one line ("; " between them, each
  // box's own line breaks as " / ").
  std::string since(size_t from) const;

 private:
  std::vector<std::string> texts_;
};

}  // namespace txfile
