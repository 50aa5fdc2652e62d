/* The simulated bench and its HID library as C calls, for the level floor (level_floor.c). The
 * bench and the library are C++; these are the few calls the floor makes, with C linkage. */
#ifndef DRAVIX_BENCHMARKS_FLOOR_BENCH_CALLS_H
#define DRAVIX_BENCHMARKS_FLOOR_BENCH_CALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The two attenuators dravix-cli-sim's bench starts with. */
void floor_attach_bench(void);
/* The attached attenuators' count, after a fresh enumeration. */
uint32_t floor_count(void);
/* The serial number (1) or path (3) of the attenuator at `index`; 0 on success. */
int floor_string(uint32_t index, uint8_t type, char* buffer, uint32_t length);
/* The attenuator at `index` opened (null when it cannot be), its output report length, one
 * report of `length` bytes sent (0 when every byte went out), and its close. */
void* floor_open(uint32_t index);
uint32_t floor_report_length(void* device);
int floor_send(void* device, const uint8_t* report, uint32_t length);
void floor_close(void* device);
/* Every report the bench received, "<path> <bytes in hex>" a line, into `out` (zero-ended,
 * cut at `length`); the length written. */
uint32_t floor_received(char* out, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
