// The --log file of a timed run. It is written to a file of its own beside the log and put in
// the log's place once the run is over, so that a run which never starts, or a log cut short
// by a full disk, leaves an earlier log as it was.
#pragma once

#include <fstream>
#include <string>

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    /// Opens the file the log is written to until Commit; false when it cannot, with `message`
    /// saying why where more is known than that ("it is a directory"). A log that is a link is
    /// written where the link points, so that the link stays.
    bool Open(const std::string& path, std::string* message);

    bool IsOpen() const { return m_stream.is_open(); }
    std::ostream& Stream() { return m_stream; }

    /// Puts the log in its place. False, leaving the earlier file as it was, when a write or
    /// the replacement failed.
    bool Commit();

private:
    void Discard();

    std::ofstream m_stream;
    std::string m_target;
    std::string m_temporary;
};
