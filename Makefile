# What people type. Every target installs what is missing first.
BUILD    ?= build
WERROR   ?= OFF
SANITIZE ?= OFF
JOBS     ?= $(shell nproc)

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug \
            -DDRAVIX_WERROR=$(WERROR) -DDRAVIX_SANITIZE=$(SANITIZE)

.PHONY: test deps build package

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

package: build
	cd $(BUILD) && cpack -G DEB

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j$(JOBS)

deps:
	@scripts/install-deps
