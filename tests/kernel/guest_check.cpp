/*
 * Collects the failures of one check and prints its verdict as a single flushed line, counting
 * failed checks for the exit status.
 */
#include "kernel/guest_check.h"

#include <cstdio>

bool Check::Expect(bool ok, const std::string& what) {
    if (!ok) {
        failures_.push_back(what);
    }
    return ok;
}

void Check::Info(const std::string& text) const {
    std::printf("INFO %s: %s\n", name_.c_str(), text.c_str());
    std::fflush(stdout);
}

void CheckRun::Run(const std::string& name, const std::function<void(Check&)>& body) {
    Check check(name);
    body(check);
    if (check.Passed()) {
        std::printf("PASS %s\n", name.c_str());
    } else {
        ++failed_;
        std::string reasons;
        for (const std::string& failure : check.Failures()) {
            // Two failures "a" and "b" come out as "a; b", which keeps the verdict on one line.
            reasons += reasons.empty() ? failure : "; " + failure;
        }
        std::printf("FAIL %s: %s\n", name.c_str(), reasons.c_str());
    }
    std::fflush(stdout);
}
