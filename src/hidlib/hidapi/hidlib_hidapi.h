// The hidapi build of the HID device library (Linux, hidraw backend): how it fills in what
// device/hid_device.h leaves to each implementation.
//
// Strings. hidapi gives serial, product and manufacturer strings as wide strings; the library
// converts them to UTF-8 (a code unit that is no Unicode scalar value becomes U+FFFD). A string
// the device does not report is a failure, an empty one a success with "". The path is the
// hidraw devnode (/dev/hidrawN), as the kernel's device notifications name it. The snapshot's
// strings are those of the count; a handle's are those of the snapshot entry it was opened
// from.
//
// Open. The device at the index is opened by its path and must still carry the snapshot's ids
// (a hidraw number freed by an unplug can be taken by another device). Its output report length
// comes from its report descriptor, counted as the Windows HID stack counts it: hidapi 0.14
// hands the descriptor out, older releases read it from sysfs. A device without an output
// report cannot be commanded, so opening it fails, as does a descriptor that cannot be read or
// parsed. The input buffer count is accepted and changes nothing, since nothing is read.
//
// Time-outs. Both are kept and neither changes a write. Nothing is read, so the get time-out has
// nothing to bound. hid_write is write(2) on the hidraw node, which returns once the kernel's
// HID transport has sent the report or given up; for USB that is bounded by the kernel's own
// transfer time-out (about 5 s), not by the set time-out, which hidapi has no way to pass on.
// Nor can the library bound the wait itself: hidraw reports a node writable whatever the device
// does, a non-blocking descriptor blocks all the same, and a write left running in another
// thread would outlive the handle that HidDevice_Close frees.
//
// Handles. An open handle stays open after an unplug (its path and strings still read back);
// writes to it fail until it is closed. Close frees the handle whatever happens.
//
// Version. hidlib::kHidLibraryVersionMajor.kHidLibraryVersionMinor of this library, not of
// hidapi; the release flag is non-zero in builds with NDEBUG defined (CMake's Release,
// RelWithDebInfo and MinSizeRel).
#pragma once

#include "hidlib/common/library_version.h"
