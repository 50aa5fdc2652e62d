// The demo's report stream: the line a delivered report prints, and what is not printed.
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bench/report_printer.h"
#include "hidlib_sim/bench_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Counts the flushes that reach it, so that a test sees whether a line went out at once.
class FlushCounter : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

class ReportPrinterTest : public BenchTest {
protected:
    /// Attaches a device of `report`'s length at `path` and writes `report` to it once.
    static hidsim::DeviceId WriteTo(const std::string& path, const Bytes& report) {
        const hidsim::DeviceId id = hidsim::Attach(path, static_cast<std::uint16_t>(report.size()));
        CountAttenuators();
        DeviceHandle handle =
            OpenAt(static_cast<std::uint32_t>(hidsim::AttachedDevices().size() - 1));
        HidDevice_SetOutputReport_Interrupt(handle, report.data(),
                                            static_cast<std::uint32_t>(report.size()));
        HidDevice_Close(handle);
        return id;
    }

    FlushCounter buffer;
    std::ostream out{&buffer};
};

struct LineCase {
    const char* name;
    std::string path;
    Bytes report;
    std::string line;
};

Bytes LevelReport12dB() {
    Bytes report(65, 0x00);
    report[0] = 0x03;
    report[2] = 0x0C;
    return report;
}

std::string FullLengthLevelLine() {
    std::string line = "sim://attenuator-2 03 00 0C";
    for (int i = 3; i < 65; ++i) {
        line += " 00";
    }
    return line;
}

const std::array<LineCase, 4> kLineCases = {{
    {"FullLengthLevelReport", "sim://attenuator-2", LevelReport12dB(), FullLengthLevelLine()},
    {"StepPattern",
     "sim://attenuator-1",
     {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "sim://attenuator-1 01 00 00 00 FF FF FF FF FF"},
    {"UpperCaseTwoDigits",
     "sim://attenuator-1",
     {0xAB, 0x0F, 0xF0, 0x10, 0x09},
     "sim://attenuator-1 AB 0F F0 10 09"},
    {"PathAsTheLibraryHandsItOut", "/dev/hidraw7", {0x02, 0x01}, "/dev/hidraw7 02 01"},
}};

class ReportLineTest : public ReportPrinterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReportLineTest, DeliveredReportPrintsOneFlushedLine) {
    const LineCase& c = GetParam();
    ReportPrinter printer(out);
    WriteTo(c.path, c.report);
    EXPECT_EQ(buffer.str(), c.line + "\n");
    EXPECT_GE(buffer.flushes, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReportLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(ReportPrinterTest, EachLineIsOutBeforeTheNextWrite) {
    ReportPrinter printer(out);
    WriteTo("sim://attenuator-1", {0x02, 0x01});
    const int afterFirst = buffer.flushes;
    EXPECT_EQ(buffer.str(), "sim://attenuator-1 02 01\n");
    WriteTo("sim://attenuator-2", {0x02, 0x00});
    EXPECT_GT(buffer.flushes, afterFirst);
    EXPECT_EQ(buffer.str(), "sim://attenuator-1 02 01\nsim://attenuator-2 02 00\n");
}

TEST_F(ReportPrinterTest, WritesTheDeviceDidNotTakeAreNotPrinted) {
    const hidsim::DeviceId faulty = hidsim::Attach("sim://faulty", 2);
    const hidsim::DeviceId gone = hidsim::Attach("sim://gone", 2);
    ASSERT_EQ(CountAttenuators(), 2u);
    DeviceHandle faultyHandle = OpenAt(0);
    DeviceHandle goneHandle = OpenAt(1);
    hidsim::SetFaults(faulty, FaultsOf({&hidsim::Faults::failWrite}));
    hidsim::Detach(gone);
    ReportPrinter printer(out);

    const Bytes report{0x02, 0x01};
    const Bytes tooLong{0x02, 0x01, 0x00};
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(faultyHandle, report.data(), 2), kHidSuccess);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(goneHandle, report.data(), 2), kHidSuccess);
    hidsim::SetFaults(faulty, {});
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(faultyHandle, tooLong.data(), 3), kHidSuccess);
    ASSERT_EQ(hidsim::Reports(faulty).size() + hidsim::Reports(gone).size(), 3u);
    EXPECT_EQ(buffer.str(), "");

    EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(faultyHandle, report.data(), 2), kHidSuccess);
    EXPECT_EQ(buffer.str(), "sim://faulty 02 01\n");
    HidDevice_Close(faultyHandle);
    HidDevice_Close(goneHandle);
}

TEST_F(ReportPrinterTest, StopsPrintingWhenDestroyed) {
    { ReportPrinter printer(out); }
    WriteTo("sim://attenuator-1", {0x02, 0x01});
    EXPECT_EQ(buffer.str(), "");
}

}  // namespace
