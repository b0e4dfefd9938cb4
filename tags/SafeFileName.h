#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Name made usable as the base of one file name, an extension following
// it, on every file system a collection may live on (FAT, exFAT, NTFS, SMB
// shares as well as Linux's own): '/', '\', ':', '*', '?', '"', '<', '>',
// '|' and control characters (C0 bytes, DEL, and C1 controls written in
// UTF-8) become one '_' each. Those systems drop or refuse a dot or space
// ending the whole file name, but the extension ends it, so the base keeps
// its own ("And So It Goes..." stays); a name of nothing but dots and
// spaces ("..") becomes '_'s. A name whose part before its first dot is a device name
// there (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case) gets a '_' after
// that part. Other bytes, UTF-8 included, pass unchanged; an empty name
// stays empty.
std::string SafeFileName(std::string_view Name);

// The most bytes one file name may hold: 255 (NAME_MAX) on Linux's file
// systems. FAT, exFAT and NTFS count 255 UTF-16 units, and a UTF-8 name
// never has more units than bytes, so this one limit serves them all.
inline constexpr std::size_t MaxFileNameBytes = 255;

// SafeFileName(Name), cut to at most MaxBytes bytes where it is longer. The
// cut falls between UTF-8 characters, and what it leaves is made safe
// again (a device name it bares gets its '_').
std::string SafeFileNameWithin(std::string_view Name, std::size_t MaxBytes);

}  // namespace corvane
