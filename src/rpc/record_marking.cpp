/*
 * Turns received bytes into whole records and frames records for sending. Append stores the bytes;
 * Next reads fragments from m_pos, gathers their data in m_record and gives it out at the last
 * one. A chunk may hold several records, so Next is called until it stops returning Record.
 */
#include "rpc/record_marking.h"

namespace rpc {

void RecordAssembler::Append(std::string_view bytes) {
    if (m_tooLong) {
        return;
    }
    if (m_pos > 0 && m_pos == m_pending.size()) {
        m_pending.clear();
        m_pos = 0;
    }
    m_pending.append(bytes);
}

RecordAssembler::Status RecordAssembler::Next(std::string& record) {
    while (!m_tooLong) {
        if (m_pending.size() - m_pos < 4) {
            return Status::NeedMore;
        }
        const auto byte = [this](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(m_pending[m_pos + i]));
        };
        const std::uint32_t header = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        const std::size_t length = header & ~kLastFragment;
        // m_record never grows past the bound, so this subtraction cannot wrap.
        if (length > m_maxRecord - m_record.size()) {
            m_tooLong = true;
            m_pending.clear();
            m_record.clear();
            m_pos = 0;
            break;
        }
        if (m_pending.size() - m_pos - 4 < length) {
            // m_pos still stands at the header, which the next call reads again.
            return Status::NeedMore;
        }
        m_record.append(m_pending, m_pos + 4, length);
        m_pos += 4 + length;
        if (m_pos == m_pending.size()) {
            m_pending.clear();
            m_pos = 0;
        } else if (m_pos > 4096 && m_pos * 2 > m_pending.size()) {
            // Erasing only once over half is consumed keeps the bytes moved fewer than those
            // already read.
            m_pending.erase(0, m_pos);
            m_pos = 0;
        }
        if ((header & kLastFragment) != 0) {
            record = std::move(m_record);
            m_record.clear();
            return Status::Record;
        }
    }
    return Status::TooLong;
}

std::string FrameRecord(std::string_view record) {
    std::string framed;
    framed.reserve(record.size() + 4);
    // A 5-byte record gets the header 80 00 00 05.
    const auto header = static_cast<std::uint32_t>(record.size()) | kLastFragment;
    framed.push_back(static_cast<char>(header >> 24));
    framed.push_back(static_cast<char>(header >> 16));
    framed.push_back(static_cast<char>(header >> 8));
    framed.push_back(static_cast<char>(header));
    framed.append(record);
    return framed;
}

}  // namespace rpc
