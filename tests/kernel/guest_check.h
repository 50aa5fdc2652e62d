// How the programs in the test kernel report: one "PASS name" or "FAIL name: reasons" line per
// check and "INFO name: text" lines for measurements, on the console that the host script reads.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class Check {
public:
    explicit Check(std::string name) : name_(std::move(name)) {}

    /// Records a failure unless `ok`; returns `ok`, so that a check can stop where going on
    /// would only repeat the fault.
    bool Expect(bool ok, const std::string& what);

    /// Prints a measurement or a fact the check found, without judging it.
    void Info(const std::string& text) const;

    const std::string& Name() const { return name_; }
    bool Passed() const { return failures_.empty(); }
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    std::string name_;
    std::vector<std::string> failures_;
};

class CheckRun {
public:
    /// Runs one check and prints its PASS or FAIL line.
    void Run(const std::string& name, const std::function<void(Check&)>& body);

    /// 0 when every check passed, else 1.
    int ExitStatus() const { return failed_ == 0 ? 0 : 1; }

private:
    int failed_ = 0;
};
