#include "bench/report_printer.h"

#include <string>

#include "hidlib/sim/bench.h"
#include "hidlib/sim/report_text.h"

ReportPrinter::ReportPrinter(std::ostream& out)
    : m_out(out), m_observer(hidsim::AddObserver([this](const hidsim::Event& event) {
          if (event.kind != hidsim::EventKind::ReportReceived || !event.report ||
              !event.report->delivered()) {
              return;
          }
          const std::string path = hidsim::State(event.device).value().properties.path;
          m_out << hidsim::ReportLine(path, event.report->bytes) << '\n' << std::flush;
      })) {}

ReportPrinter::~ReportPrinter() {
    hidsim::RemoveObserver(m_observer);
}
