/*
 * A text as long as the buffer is refused: 8 characters need a length of 9.
 */
#include "hidlib/hidapi/string_copy.h"

#include <cstring>

bool CopyTerminated(std::string_view text, char* buffer, std::uint32_t length) {
    if (buffer == nullptr || text.size() >= length) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}
