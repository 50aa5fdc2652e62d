// The demo's report stream: one line per report a virtual attenuator received, so that scripts
// can follow what the panel sends.
#pragma once

#include <ostream>

/// While it lives, every report delivered to a device of the bench is written to `out` as
/// "<path> <bytes in hex>" (hidsim::ReportLine) and flushed at once. Writes the device did not
/// take (a write fault, an unplugged device, a wrong length) are not printed: a line says what
/// a device received, and the bench window's log shows the failed ones.
class ReportPrinter {
public:
    explicit ReportPrinter(std::ostream& out);
    ~ReportPrinter();
    ReportPrinter(const ReportPrinter&) = delete;
    ReportPrinter& operator=(const ReportPrinter&) = delete;

private:
    std::ostream& m_out;
    int m_observer;
};
