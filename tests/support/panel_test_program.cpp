/*
 * Gives the framework the program's resources, then starts the bench device source.
 */
#include "bench/bench_device_source.h"
#include "framework/resources.h"
#include "res/program_resources.h"
#include "support/test_program.h"

void StartTestProgram() {
    AfxSetProgramResources(ProgramResources());
    StartBenchDeviceSource();
}
