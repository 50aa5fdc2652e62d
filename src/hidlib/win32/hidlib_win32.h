// The Win32 build of the HID device library (SetupAPI and hid.dll, served by Windows' own HID
// class driver): how it fills in what device/hid_device.h leaves to each implementation.
//
// Enumeration. A count lists the present interfaces of the HID interface class, opens each
// without access rights (which any user may do, also while another program has it open) to read
// its attributes, and keeps those whose vendor and product ids are both the ones asked for, in
// the platform's order. Their strings are read at the count, so the index-taking calls answer
// from that snapshot until the next count.
//
// Strings. The path is the interface's device path, the name device-interface notifications
// carry for it. Windows gives it, and the USB strings, as UTF-16; the library hands them out as
// 8-bit text in the calling thread's code page, the conversion the system reverses with its
// narrow-to-wide conversion in that code page. A string with a character that code page cannot
// hold exactly is not handed out at all (a failure): a substitute such as '?' or a best-fit
// look-alike would name another path, or none. Device paths are ASCII in practice. A string
// that does not fit the caller's buffer with its terminator is a failure as well.
//
// Open. The interface is opened for writing, shared with other readers and writers, and must
// still carry the snapshot's ids (the path may since name another device). The output report
// length is the capabilities' OutputReportByteLength; an interface without output reports cannot
// be commanded, so opening it fails. The input buffer count changes nothing, since nothing is
// read.
//
// Writes. One overlapped WriteFile of exactly the given length, waited for at most the set-report
// time-out (kDefaultSetReportTimeout until HidDevice_SetTimeouts sets one; 0 waits for nothing
// beyond an immediate completion). When the time-out expires the write is cancelled and waited
// for, since the buffer belongs to the caller: the call never returns while Windows may still
// read it. Success only when every byte went out, which includes a write that finished while
// being cancelled. The get-report time-out is kept; nothing is read.
//
// Handles. A failed open leaves a null handle. An open handle stays open after an unplug (its
// strings still read back); writes to it fail until it is closed. Close frees the handle whatever
// the platform says, and reports failure when closing the file failed.
//
// Version. hidlib::kHidLibraryVersionMajor.kHidLibraryVersionMinor of this library; the release
// flag is non-zero in builds with NDEBUG defined.
#pragma once

#include <cstdint>

#include "hidlib/common/library_version.h"

inline constexpr std::uint32_t kDefaultSetReportTimeout = 1000;
