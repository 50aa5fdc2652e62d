// The tool's exit statuses, which scripts test.
#pragma once

inline constexpr int kExitDone = 0;
/// The device failed: none attached, the chosen one not found, open or write failed.
inline constexpr int kExitDeviceFailed = 1;
/// The command line is not valid, or does not say which of several devices to use.
inline constexpr int kExitUsage = 2;
/// A timed run stopped by Ctrl+C (SIGINT), as a shell reports a command that signal ended.
inline constexpr int kExitInterrupted = 130;
