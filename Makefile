# What people type. Every target installs what is missing first.
BUILD    ?= build
WERROR   ?= OFF
SANITIZE ?= OFF
JOBS     ?= $(shell nproc)

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug \
            -DDRAVIX_WERROR=$(WERROR) -DDRAVIX_SANITIZE=$(SANITIZE)

# The programs open windows; without a display say how to get a virtual one, before building.
NEED_DISPLAY = test -n "$$DISPLAY$$WAYLAND_DISPLAY" || { \
               echo "make $@: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it on a virtual one: xvfb-run -a make $@" >&2; \
               exit 1; }

.PHONY: test deps build package demo run demo-scpi

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# The Debian package, from a release build (RelWithDebInfo; cpack strips the programs) in a tree
# of its own without the tests: $(PACKAGE_BUILD)/dravix_<version>_amd64.deb. The maintainer
# field comes from DEBFULLNAME and DEBEMAIL, as for Debian's own tools. The programs keep line
# tables only (-g1): cpack strips them, and the tree's own copies still give a backtrace its lines.
PACKAGE_BUILD ?= build-package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIX_WERROR=$(WERROR) \
	    -DDRAVIX_TESTS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
	cmake --build $(PACKAGE_BUILD) -j$(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

# The programs that people start: configured once (cmake reconfigures by itself when a build
# file changes), only the program built, and all of that on standard error, so that standard
# output carries nothing but the program's own lines (the bench's report lines).
START = { test -f $(BUILD)/CMakeCache.txt || $(CONFIGURE) >&2; } && \
        cmake --build $(BUILD) -j$(JOBS) --target $(1) >&2

demo: deps
	@$(NEED_DISPLAY)
	@$(call START,dravix-sim)
	@$(BUILD)/tools/bench/dravix-sim

run: deps
	@$(NEED_DISPLAY)
	@$(call START,dravix)
	@$(BUILD)/src/app/dravix

# The SCPI server of the simulated build on 127.0.0.1:5025, with two virtual attenuators; every
# report they receive is printed on standard output. No display needed.
demo-scpi: deps
	@$(call START,dravix-cli-sim)
	@$(BUILD)/tools/cli_sim/dravix-cli-sim serve

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j$(JOBS)

deps:
	@scripts/install-deps >&2

# The fuzz targets, each for a bounded time from its seed corpus (CI passes -runs=N instead).
FUZZ_BUILD ?= build-fuzz
FUZZ_LIMIT ?= -max_total_time=60
.PHONY: fuzz
fuzz: deps
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_LIMIT)

# The soak under the sanitizers: DRAVIX_SOAK_STEPS random steps (DRAVIX_SOAK_SEED picks them).
SOAK_STEPS ?= 100000
.PHONY: soak
soak: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_WERROR=$(WERROR) -DDRAVIX_SANITIZE=ON
	cmake --build build-sanitize --target reliability_test -j$(JOBS)
	QT_QPA_PLATFORM=offscreen DRAVIX_SOAK_STEPS=$(SOAK_STEPS) \
	    build-sanitize/tests/reliability/reliability_test --gtest_filter='SoakTest.*'

# The server's tests (the raw socket's and VXI-11's) under ASan and UBSan in an optimised build:
# inlining shows faults that a Debug build hides, such as an allocation and its release that
# disagree between files. Line tables (-g1) are all that the sanitizers' reports need.
SANITIZE_OPT_BUILD ?= build-sanitize-opt
.PHONY: test-sanitize-opt
test-sanitize-opt: deps
	cmake -S . -B $(SANITIZE_OPT_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIX_WERROR=$(WERROR) -DDRAVIX_SANITIZE=ON \
	    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
	cmake --build $(SANITIZE_OPT_BUILD) -j$(JOBS) --target scpi_server_test scpi_parser_test \
	    scpi_web_test scpi_web_doors_test rpc_test vxi11_server_test dravix-cli dravix-cli-sim
	cd $(SANITIZE_OPT_BUILD) && ctest --output-on-failure -j$(JOBS) -R '^(scpi_|rpc_|vxi11_)'

# The HID library, device source and udev rule against a real kernel in qemu (tests/kernel/).
.PHONY: kernel-test
kernel-test: deps
	$(CONFIGURE)
	cmake --build $(BUILD) --target kernel_guest_programs -j$(JOBS)
	tests/kernel/run $(BUILD)

# The Debian package that `make package` built, installed in a qemu guest whose PID 1 is systemd
# (tests/systemd/): socket activation, writes, the journal, the further doors' socket units.
.PHONY: live-systemd-test
live-systemd-test: deps
	tests/systemd/run $(PACKAGE_BUILD)

# Benchmarks, in an optimised tree of their own (symbols kept for callgrind); bench-smoke runs
# each once in the test tree, to prove that they still work.
BENCH_BUILD ?= build-bench
.PHONY: bench bench-smoke
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BENCH_BUILD) -j$(JOBS) --target dravix-benchmarks
	$(BENCH_BUILD)/benchmarks/dravix-benchmarks

bench-smoke: build
	cmake --build $(BUILD) -j$(JOBS) --target dravix-benchmarks
	$(BUILD)/benchmarks/dravix-benchmarks --smoke

# Windows: cross builds with mingw-w64, build-win32 (i686, shipped) and build-win64 (x86_64, the
# one the tests run under wine64). Warnings are errors here. i686 code cannot run on the build
# machine, so its tree holds the programs and packages without the tests.
# Configured once (cmake --build reconfigures by itself when a build file changes), so that the
# Windows targets that follow one another in CI do not configure both trees again each time.
WINDOWS_CONFIGURE = test -f $(1)/CMakeCache.txt || cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=Release -DDRAVIX_WERROR=ON \
                    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$(2).cmake $(3)

.PHONY: windows windows-deps windows-test

windows: windows-deps
	$(call WINDOWS_CONFIGURE,build-win32,mingw-i686,-DDRAVIX_TESTS=OFF)
	cmake --build build-win32 -j$(JOBS)
	$(call WINDOWS_CONFIGURE,build-win64,mingw-x86_64)
	cmake --build build-win64 -j$(JOBS)

windows-test: windows-deps
	$(call WINDOWS_CONFIGURE,build-win64,mingw-x86_64)
	cmake --build build-win64 -j$(JOBS)
	cd build-win64 && xvfb-run -a ../scripts/wine-session ctest --output-on-failure

windows-deps:
	@scripts/install-deps-windows

# The shipped (i686) programs: PE32, GUI (dravix-cli.exe: console), Windows' own DLLs only.
.PHONY: windows-check
windows-check:
	scripts/check-windows-program i686-w64-mingw32-objdump PE32 build-win32/src/app/dravix.exe
	scripts/check-windows-program i686-w64-mingw32-objdump PE32 build-win32/tools/bench/dravix-sim.exe
	scripts/check-windows-program i686-w64-mingw32-objdump PE32 build-win32/src/cli/dravix-cli.exe console
# The Windows packages: build-win32/dravix-1.0.0-win32.zip and dravix-1.0.0-win32-setup.exe (the
# NSIS installer), build-win64/dravix-1.0.0-win64.zip.
.PHONY: package-windows windows-blackbox
package-windows: windows
	cmake --build build-win32 --target windows_package
	cmake --build build-win64 --target windows_package

# dravix-sim.exe (x86_64) driven from outside with real X key presses, in a fresh wine prefix on
# a virtual display. SHOTS=docs also takes the panel's and the About box's screenshots.
windows-blackbox: windows
	xvfb-run -a -s "-screen 0 1024x768x24" scripts/wine-session \
	    tests/blackbox_win32/sim_blackbox.sh build-win64/tools/bench/dravix-sim.exe $(SHOTS)
