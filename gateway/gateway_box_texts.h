#pragma once
// The gateway's own boxes in words: the texts of the boxes that start-up chooses itself are
// made here. The boxes of the parts it wires are made by each layer's own box texts.

#include <optional>
#include <string>
#include <string_view>

#include "common/message_boxes.h"

namespace txfile {

// The exchange directory of program directory `programDir` cannot be made or written, with
// errno `error`: "交换目录无法使用：<dir>TXT/", the reason, and where the program directory
// came from: `home`, the value of TXFILE_HOME when it was set, or how to set it.
BoxRequest exchangeDirectoryBox(std::string_view programDir, int error,
                                const std::optional<std::string>& home);

// Asked before a person's close of the main window ends the program: one key must not stop
// every handset's ordering. Its answers are 确定 and 取消, 取消 the default.
BoxRequest endQuestion();

// The metrics file `path` (--metrics, TXFILE_METRICS) cannot be written, with errno `error`:
// "监控指标文件无法写入：<path>", the reason, and that the program runs on without it.
BoxRequest metricsFileBox(std::string_view path, int error);

// The capture file at `path` cannot be made (errno `error`): "无法写入抓包文件：<path>", the
// reason, and that the gateway runs on without it.
BoxRequest captureUnwritableBox(const std::string& path, int error);

}  // namespace txfile
