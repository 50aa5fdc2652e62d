// A command from the operator's input to the library's write: the Set Level handler alone, a
// real click on "Set Level", the same click with the demo's bench window following the bench,
// and a click on a bare Qt button in the same program as the baseline. Every iteration also
// delivers what the input left pending (repaints, posted events), as the event loop would
// before the next input. Each step is a function of its own, so that an instruction counter
// (callgrind) can count one step exactly; noipa keeps an optimising build from folding the
// identical click steps into one. One command before the measured ones warms the caches that
// a first command fills.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>

#include "bench/bench_window.h"
#include "benchmarks/benchmarks.h"
#include "benchmarks/panel_on_bench.h"
#include "res/resource.h"
#include "ui/sequence_dlg.h"

namespace {

[[gnu::noipa]] void SendSetLevel(PanelOnBench& bench) {
    bench.Notify(IDC_SET_LEVEL);
    DeliverPending();
}

void ClickButton(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    DeliverPending();
}

[[gnu::noipa]] void ClickSetLevel(QWidget* button) {
    ClickButton(button);
}

[[gnu::noipa]] void ClickSetLevelWithBenchWindow(QWidget* button) {
    ClickButton(button);
}

[[gnu::noipa]] void ClickBareButton(QWidget* button) {
    ClickButton(button);
}

// The system menu's Sequence entry to the window shown and painted; closed again outside the
// measured step.
[[gnu::noipa]] void OpenSequenceWindow(PanelOnBench& bench) {
    SendMessage(bench.panel().m_hWnd, WM_SYSCOMMAND, IDM_SEQUENCE, 0);
    DeliverPending();
}

// Each run must have written once per iteration, or it measured something else.
void CheckWrites(benchmark::State& state, const PanelOnBench& bench, std::size_t before) {
    const std::size_t writes = bench.Writes() - before;
    if (bench.messageBoxes() != 0 || writes != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("the command did not write once per iteration");
    }
}

void RunSetLevelHandler(benchmark::State& state) {
    PanelOnBench bench(1);
    if (!bench.Connect()) {
        state.SkipWithError("could not connect");
        return;
    }
    bench.Notify(IDC_SET_LEVEL);
    const std::size_t before = bench.Writes();
    for (auto _ : state) {
        SendSetLevel(bench);
    }
    CheckWrites(state, bench, before);
}

void RunSetLevelClick(benchmark::State& state, bool withBenchWindow) {
    PanelOnBench bench(1);
    if (!bench.Connect()) {
        state.SkipWithError("could not connect");
        return;
    }
    std::unique_ptr<BenchWindow> window;
    if (withBenchWindow) {
        window = std::make_unique<BenchWindow>(std::chrono::steady_clock::now());
        window->resize(720, 640);
        window->show();
        QWidget* panel = bench.Widget(IDC_SET_LEVEL)->window();
        panel->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get()) || !QTest::qWaitForWindowActive(panel)) {
            state.SkipWithError("the windows did not show");
            return;
        }
        DeliverPending();
    }
    QWidget* button = bench.Widget(IDC_SET_LEVEL);
    ClickButton(button);
    const std::size_t before = bench.Writes();
    for (auto _ : state) {
        if (withBenchWindow) {
            ClickSetLevelWithBenchWindow(button);
        } else {
            ClickSetLevel(button);
        }
    }
    CheckWrites(state, bench, before);
}

void RunBareButtonClick(benchmark::State& state) {
    QDialog dialog;
    auto* button = new QPushButton("Set Level", &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(button);
    std::size_t clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    dialog.show();
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog)) {
        state.SkipWithError("the dialog did not show");
        return;
    }
    DeliverPending();
    ClickButton(button);
    clicks = 0;
    for (auto _ : state) {
        ClickBareButton(button);
    }
    if (clicks != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("the button did not click once per iteration");
    }
}

void RunSequenceWindowOpen(benchmark::State& state) {
    PanelOnBench bench(1);
    if (!bench.Connect()) {
        state.SkipWithError("could not connect");
        return;
    }
    for (auto _ : state) {
        OpenSequenceWindow(bench);
        state.PauseTiming();
        const bool opened = bench.panel().m_sequenceDlg != nullptr &&
                            bench.panel().m_sequenceDlg->m_hWnd != nullptr;
        bench.panel().CloseSequenceWindow();
        DeliverPending();
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the window did not open");
            break;
        }
    }
}

}  // namespace

void RegisterCommandBenchmarks(bool smoke) {
    const auto tune = [smoke](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond);
        if (smoke) {
            b->Iterations(1);
        }
    };
    tune(benchmark::RegisterBenchmark(kSetLevelHandler, RunSetLevelHandler));
    tune(benchmark::RegisterBenchmark(kBareButtonClick, RunBareButtonClick));
    tune(benchmark::RegisterBenchmark(kSequenceWindowOpen, RunSequenceWindowOpen));
    tune(benchmark::RegisterBenchmark(
        kSetLevelClick, [](benchmark::State& state) { RunSetLevelClick(state, false); }));
    tune(benchmark::RegisterBenchmark(kSetLevelClickWithBenchWindow, [](benchmark::State& state) {
        RunSetLevelClick(state, true);
    }));
}
