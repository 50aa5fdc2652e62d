// ONC RPC's record marking on a byte stream (TCP): each record is sent as fragments, each after a
// four-byte big-endian header whose top bit marks the last fragment of the record and whose other
// 31 bits give the fragment's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rpc {

inline constexpr std::uint32_t kLastFragment = 0x80000000u;

/// Records out of received bytes, each at most a bound long over all its fragments. What it holds
/// is bounded by that bound and one received chunk: a fragment header that would take the record
/// past the bound stops it before any of the fragment's bytes is kept.
class RecordAssembler {
public:
    explicit RecordAssembler(std::size_t maxRecord) : m_maxRecord(maxRecord) {}

    enum class Status {
        Record,    ///< a whole record was put out
        NeedMore,  ///< no record is complete yet
        TooLong,   ///< the stream announced a record longer than the bound; it cannot go on
    };

    /// Appends received bytes.
    void Append(std::string_view bytes);

    /// The next complete record into `record`. After TooLong every call gives TooLong.
    Status Next(std::string& record);

    /// Bytes held: received and not yet given out as a record.
    std::size_t Held() const { return m_pending.size() - m_pos + m_record.size(); }

private:
    std::size_t m_maxRecord;
    std::string m_pending;  // received bytes from m_pos on: fragment headers and data
    std::size_t m_pos = 0;
    std::string m_record;  // the fragments of the record under way
    bool m_tooLong = false;
};

/// `record` as one last fragment, ready to send.
std::string FrameRecord(std::string_view record);

}  // namespace rpc
