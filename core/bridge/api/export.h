// The readable export: every live list and task as one CSV, JSON or Markdown document, built in
// memory. One-way: nothing reads these documents back. Pure functions over copies; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "bridge_core/dto.h"
#include "core/bridge/wire.h"
#include "core/domain/list.h"
#include "core/domain/task.h"

// "export" is a keyword, so the module's namespace is `exporting`.
namespace gornbrim::api::exporting {

enum class RenderError { Encoding };

// The document of `lists` and `tasks`, each in store order.
std::expected<bridge::Bytes, RenderError> render(bridge::ExportFormatDto format, std::span<const List> lists,
                                                 std::span<const Task> tasks);

// (YYYY-MM-DD, HH:MM) of the due's wall-clock date and time as stored; "" for what it lacks.
std::pair<std::string, std::string> due_text(const Task &task);

// One line: white space runs become single spaces (ends trimmed); backslashes are doubled, then
// square brackets escaped.
std::string md_text(std::string_view text);

// Appends the task, its notes and, nested below, every task of `all` whose parent it is.
void md_task(std::string &out, const Task &task, std::span<const Task> all, std::size_t depth);

// A text as one CSV cell: a leading =, +, -, @, tab or CR gets an apostrophe so spreadsheets do
// not run it as a formula; a cell with a comma, quote or line break is quoted.
std::string csv_cell(std::string_view text);

}  // namespace gornbrim::api::exporting
