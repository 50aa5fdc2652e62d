#include "cli/run_log.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

RunLog::~RunLog() {
    Discard();
}

bool RunLog::Open(const std::string& path, std::string* message) {
    std::error_code error;
    fs::path target(path);
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) {
            target = resolved;
        }
    }
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *message = fs::is_directory(status) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    // A name of its own in the log's directory: a rename replaces the log only within one file
    // system, and no other run's file is met.
    std::random_device random;
    for (int attempt = 0; attempt < 16 && !m_stream.is_open(); ++attempt) {
        // Appended rather than "." + …: see -Wrestrict in device_write.cpp.
        std::string name(1, '.');
        name.append(target.filename().string())
            .append(1, '.')
            .append(std::to_string(random() % 1000000))
            .append(".tmp");
        const fs::path temporary = target.parent_path() / name;
        if (fs::exists(temporary, error)) {
            continue;
        }
        // A text file, as the log always was: on Windows its lines end in CR LF.
        m_stream.open(temporary, std::ios::out | std::ios::trunc);
        if (m_stream.is_open()) {
            m_temporary = temporary.string();
        }
    }
    if (!m_stream.is_open()) {
        message->clear();
        return false;
    }
    m_target = target.string();
    return true;
}

bool RunLog::Commit() {
    if (!m_stream.is_open()) {
        return false;
    }
    m_stream.close();
    if (m_stream.fail()) {
        Discard();
        return false;
    }
    std::error_code error;
    fs::rename(m_temporary, m_target, error);
    if (error) {
        Discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

void RunLog::Discard() {
    if (m_stream.is_open()) {
        m_stream.close();
    }
    if (!m_temporary.empty()) {
        std::error_code error;
        fs::remove(m_temporary, error);
        m_temporary.clear();
    }
}
