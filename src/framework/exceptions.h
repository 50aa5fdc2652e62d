// Failures that end a data exchange.
#pragma once

#include <exception>
#include <string>

/// A failure with a text the operator can read; an empty text means the framework's own
/// "Internal application error.".
class CException : public std::exception {
public:
    explicit CException(std::wstring text = {}) : m_text(std::move(text)) {}
    const std::wstring& GetErrorMessage() const { return m_text; }
    const char* what() const noexcept override { return "CException"; }

private:
    std::wstring m_text;
};

/// A validation failure that has already been reported to the operator.
class CUserException : public CException {
public:
    const char* what() const noexcept override { return "CUserException"; }
};
