#pragma once

#include <optional>
#include <string>
#include <vector>

// The page cache as a cold disk leaves it, for tests of what reads fetch.

// Which of File's pages are in memory, found without bringing any in;
// nothing when the file cannot be mapped.
std::optional<std::vector<bool>> PagesInMemory(const std::string& File);

// Writes File out and drops every page of it from memory; false when some
// stay, as on a file system that keeps every file in memory.
bool DropFromMemory(const std::string& File);
