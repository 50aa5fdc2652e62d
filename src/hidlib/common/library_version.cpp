/*
 * Answers version queries: AnswerLibraryVersion supplies this library's numbers, and AnswerVersion
 * checks the pointers and writes.
 */
#include "hidlib/common/library_version.h"

#include "hidlib/common/status.h"

namespace hidlib {

HidStatus AnswerVersion(std::uint8_t major, std::uint8_t minor, BOOL release,
                        std::uint8_t* majorOut, std::uint8_t* minorOut, BOOL* releaseOut) {
    // All three are tested before the first write, so a failure leaves no partial answer.
    if (majorOut == nullptr || minorOut == nullptr || releaseOut == nullptr) {
        return kHidFailure;
    }
    *majorOut = major;
    *minorOut = minor;
    *releaseOut = release;
    return kHidSuccess;
}

HidStatus AnswerLibraryVersion(std::uint8_t* major, std::uint8_t* minor, BOOL* release) {
#ifdef NDEBUG
    // Fixed when this file is compiled, whatever the caller's build.
    constexpr BOOL kRelease = TRUE;
#else
    constexpr BOOL kRelease = FALSE;
#endif
    return AnswerVersion(kHidLibraryVersionMajor, kHidLibraryVersionMinor, kRelease, major, minor,
                         release);
}

}  // namespace hidlib
