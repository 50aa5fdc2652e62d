// The record's file: read whole when it is a regular file of a bounded size, and replaced whole so
// that a crash at any instant leaves either the old record or the new one. The new text goes to a
// file of its own in the same directory, is flushed to the disk, and is then renamed over the old
// (on POSIX the directory is flushed too, so that the rename itself survives a power cut).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace state {

/// Writes one piece of the new file; returns the bytes taken (fewer than asked is fine) or a
/// negative number when the write failed.
using PieceWrite = std::function<long(const char* data, std::size_t size)>;

/// Stands between the writer and the system for tests: gets each piece and the system's write.
using WriteFilter =
    std::function<long(const PieceWrite& system, const char* data, std::size_t size)>;

/// The size of the pieces the new file is written in.
inline constexpr std::size_t kWritePiece = 4096;

/// Replaces `file` with `contents`. False with `error` set ("cannot create ...: reason") when it
/// could not; the old file is then as it was, and no temporary file is left behind.
bool ReplaceFile(const std::filesystem::path& file, std::string_view contents, std::string* error,
                 const WriteFilter& filter = {});

/// The whole file; nullopt when it does not exist. `error` is set when it exists and is not
/// read: it cannot be, it is no regular file ("not a regular file but a FIFO"; a symbolic link
/// is not followed) or it holds more than `limit` bytes (the result is then nullopt too). Never
/// waits for a writer, as a FIFO would have its reader do, and never takes in more than `limit`
/// bytes and one.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t limit,
                                           std::string* error);

}  // namespace state
