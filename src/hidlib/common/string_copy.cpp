/*
 * Copies strings into caller buffers whole or not at all.
 */
#include "hidlib/common/string_copy.h"

#include <cstring>

#include "hidlib/common/status.h"

namespace hidlib {

bool CopyTerminated(std::string_view text, char* buffer, std::uint32_t length) {
    // The terminator needs a byte too: 4 characters fit a length of 5 but not 4, and a length of 0
    // refuses even an empty text.
    if (buffer == nullptr || text.size() >= length) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

HidStatus CopyString(const std::string* text, char* buffer, std::uint32_t length) {
    return StatusOf(text != nullptr && CopyTerminated(*text, buffer, length));
}

}  // namespace hidlib
