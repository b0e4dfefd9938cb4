#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Name made usable as one file name on every file system a collection may
// live on (FAT, exFAT, NTFS, SMB shares as well as Linux's own): '/', '\',
// ':', '*', '?', '"', '<', '>', '|' and control bytes become '_', and so do
// trailing dots and spaces, which those systems drop or refuse ("Album."
// gives "Album_"). A name whose part before its first dot is a device name
// there (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case) gets a '_' after
// that part. Other bytes, UTF-8 included, pass unchanged; an empty name
// stays empty.
std::string SafeFileName(std::string_view Name);

}  // namespace corvane
