#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The page cache as a cold disk leaves it, for tests of what reads fetch.

// Writes File out and drops its pages from memory; false when it cannot.
bool DropFromMemory(const std::string& File);

// Whether the page of File at Offset is in memory, or nothing when the file
// system cannot say. Asking starts fetching that page, and only that one.
std::optional<bool> PageInMemory(const std::string& File, off_t Offset);
