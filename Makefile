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

.PHONY: test deps build package demo run

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

package: build
	cd $(BUILD) && cpack -G DEB

demo: deps
	@$(NEED_DISPLAY)
	@$(MAKE) --no-print-directory build
	$(BUILD)/tools/bench/dravix-sim

run: deps
	@$(NEED_DISPLAY)
	@$(MAKE) --no-print-directory build
	$(BUILD)/src/app/dravix

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j$(JOBS)

deps:
	@scripts/install-deps
