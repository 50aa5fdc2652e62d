/* level-floor SERIAL LEVEL: the least a program can do for `dravix-cli-sim level LEVEL --serial
 * SERIAL`, the floor its start-to-exit time is measured against. It starts the same bench of two
 * simulated attenuators, finds the one by its serial number through the HID library as the CLI
 * does, writes the same level report (id 3, the level high byte first, zeros to the device's
 * report length) and prints the same lines: the confirmation on standard output, the bench's
 * reports on standard error. No options, no state record, no configuration. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "benchmarks/floor/bench_calls.h"

enum { kStringLength = 260, kMaxReport = 256 };

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: level-floor SERIAL LEVEL\n");
        return 2;
    }
    const long level = strtol(argv[2], NULL, 10);
    floor_attach_bench();
    const uint32_t count = floor_count();
    for (uint32_t index = 0; index < count; ++index) {
        char serial[kStringLength];
        char path[kStringLength];
        if (floor_string(index, 1, serial, sizeof serial) != 0 || strcmp(serial, argv[1]) != 0 ||
            floor_string(index, 3, path, sizeof path) != 0) {
            continue;
        }
        void* device = floor_open(index);
        const uint32_t length = device != NULL ? floor_report_length(device) : 0;
        uint8_t report[kMaxReport] = {0};
        report[0] = 3;
        report[1] = (uint8_t)((level >> 8) & 0xFF);
        report[2] = (uint8_t)(level & 0xFF);
        const int failed = length < 3 || length > kMaxReport || floor_send(device, report, length);
        if (device != NULL) {
            floor_close(device);
        }
        if (failed) {
            fprintf(stderr, "level-floor: the write to %s failed\n", path);
            return 1;
        }
        printf("Sent level %ld dB to %s.\n", level, path);
        fflush(stdout);
        static char received[65536];
        floor_received(received, sizeof received);
        for (char* line = strtok(received, "\n"); line != NULL; line = strtok(NULL, "\n")) {
            fprintf(stderr, "bench: %s\n", line);
        }
        return 0;
    }
    fprintf(stderr, "level-floor: no attenuator %s\n", argv[1]);
    return 1;
}
