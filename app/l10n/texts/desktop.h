// The desktop shell's texts (app/src/ui/desktop): the sidebar, the menu bar and its shortcuts
// sheet, the detail column, the settings window. Places are named in places.h.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_DESKTOP_TEXTS(T, S, C) \
  T(showSidebar, "Show the sidebar", "Hiện thanh bên") \
  T(hideSidebar, "Hide the sidebar", "Ẩn thanh bên") \
  T(today, "Today", "Hôm nay") \
  T(all, "All", "Tất cả") \
  T(starred, "Starred", "Gắn sao") \
  T(upcoming, "Upcoming", "Sắp tới") \
  T(planHeader, "Plan", "Kế hoạch") \
  T(listsHeader, "Lists", "Danh sách") \
  /* "World, 12 light" */ \
  T(worldLight, "World, %1 light", "Thế giới, %1 ánh sáng") \
  T(earnLight, "Finish a task to earn light", "Làm xong một việc để có ánh sáng") \
  S(appMenu, "Brimgorn") \
  T(settingsItem, "Settings…", "Cài đặt…") \
  T(quit, "Quit Brimgorn", "Thoát Brimgorn") \
  T(fileMenu, "File", "Tệp") \
  T(newTask, "New Task", "Thêm việc") \
  T(newListItem, "New List", "Danh sách mới") \
  T(closeWindow, "Close Window", "Đóng cửa sổ") \
  T(editMenu, "Edit", "Sửa") \
  T(undo, "Undo", "Hoàn tác") \
  T(redo, "Redo", "Làm lại") \
  T(cut, "Cut", "Cắt") \
  T(copy, "Copy", "Sao chép") \
  T(paste, "Paste", "Dán") \
  T(selectAll, "Select All", "Chọn tất cả") \
  T(findItem, "Find…", "Tìm kiếm…") \
  T(viewMenu, "View", "Xem") \
  T(back, "Back", "Lùi lại") \
  T(forward, "Forward", "Đi tới") \
  T(fullScreen, "Toggle Full Screen", "Bật/tắt toàn màn hình") \
  T(taskMenu, "Task", "Việc") \
  T(markDone, "Mark as Done", "Đánh dấu xong") \
  T(menuFocus, "Focus", "Tập trung") \
  T(deleteTaskItem, "Delete Task", "Xóa việc") \
  T(windowMenu, "Window", "Cửa sổ") \
  T(minimize, "Minimize", "Thu nhỏ") \
  T(zoom, "Zoom", "Phóng to") \
  T(helpMenu, "Help", "Trợ giúp") \
  T(shortcuts, "Keyboard Shortcuts", "Phím tắt") \
  T(find, "Find", "Tìm kiếm") \
  T(switchTabs, "Switch tabs", "Chuyển mục") \
  T(onTaskRow, "On a focused task row:", "Khi một dòng việc đang được chọn:") \
  T(markDoneOrUndone, "Mark as done or undone", "Đánh dấu xong hoặc chưa xong") \
  T(openTask, "Open task", "Mở việc") \
  T(deleteTask, "Delete task", "Xóa việc") \
  T(moveBetweenTasks, "Move between tasks", "Chuyển giữa các việc") \
  T(anywhere, "Anywhere on the desktop:", "Ở bất cứ đâu trên máy tính:") \
  T(quickAddAnywhere, "Quick add", "Thêm việc nhanh") \
  T(gotIt, "Got it", "Đã hiểu") \
  T(nothingOpen, "Nothing open yet", "Chưa mở việc nào") \
  T(pickTask, "Pick a task to see its details here.", "Chọn một việc để xem chi tiết ở đây.") \
  T(generalTab, "General", "Chung") \
  T(appearanceTab, "Appearance", "Giao diện") \
  T(syncTab, "Sync", "Đồng bộ")
// clang-format on

namespace brimgorn::l10n {
// Some rows differ in English but share their Vietnamese: deleteTaskItem ("Delete Task") and
// deleteTask ("Delete task") both read "Xóa việc". The edit entries, such as undo and copy, carry
// no "&" and are separate from those in standard_texts.cpp, so a new wording for "Hoàn tác" has to
// be made in both places to keep them alike. appMenu is an S row because its two columns are
// equal, which the tables' test rejects on a T row. worldLight is a T row with one form for any
// number: 12 gives "World, 12 light" or "Thế giới, 12 ánh sáng".
BRIMGORN_TEXT_TABLE(DesktopTexts, BRIMGORN_DESKTOP_TEXTS)
}  // namespace brimgorn::l10n
