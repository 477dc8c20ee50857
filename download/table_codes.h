#pragma once
// The tables a handset can be loaded with, by table code: the file each code names, how
// many records a frame carries and how wide a record is; and the page's choice of tables.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace txfile {

struct TableCode {
  uint8_t code;
  std::string_view table;  // the exchange file's name without "TXT/" and ".txt"
  int recordsPerFrame;
  int recordWidth;  // bytes
};

inline constexpr uint8_t kVersionTableCode = 10;

// Codes 1 to 10.
inline constexpr std::array<TableCode, 10> kTableCodes{{
    {1, "退菜理由表", 4, 22},
    {2, "菜品表", 1, 100},
    {3, "菜品类别表", 6, 12},
    {4, "菜品套餐表", 4, 22},
    {5, "菜品套餐内容表", 3, 29},
    {6, "短信息表", 4, 22},
    {7, "客户要求表", 4, 23},
    {8, "推荐菜品表", 4, 22},
    {9, "推荐菜品内容表", 3, 29},
    {kVersionTableCode, "版本信息", 1, 14},
}};

// nullopt for a code outside 1-10.
std::optional<TableCode> tableCode(uint8_t code);

// The page's seven table boxes, in the order in which their tables join a job.
enum TableBox : int {
  kDishesBox,            // 菜品
  kCategoriesBox,        // 菜品类别
  kSetMealsBox,          // 菜品套餐
  kRecommendedBox,       // 推荐菜品
  kReturnReasonsBox,     // 退菜理由
  kCustomerRequestsBox,  // 客户要求
  kShortMessagesBox,     // 短信息编码
  kTableBoxes
};
using TableBoxes = std::array<bool, kTableBoxes>;
inline constexpr std::array<std::string_view, kTableBoxes> kTableBoxCaptions{
    "菜品", "菜品类别", "菜品套餐", "推荐菜品", "退菜理由", "客户要求", "短信息编码"};

// The job's table codes for the ticked boxes, in box order, with code 10 always last: all
// seven give 2, 3, 4, 5, 8, 9, 1, 7, 6, 10.
std::vector<uint8_t> tableCodesFor(const TableBoxes& ticked);

// The nine tables backed up before every job, whichever boxes are ticked, in this order.
inline constexpr std::array<std::string_view, 9> kBackupOrder{
    "菜品表",     "菜品类别表", "菜品套餐表",     "菜品套餐内容表", "短信息表",
    "客户要求表", "推荐菜品表", "推荐菜品内容表", "退菜理由表"};

}  // namespace txfile
