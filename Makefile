# SPDX-License-Identifier: GPL-3.0-or-later
# The README's two commands: `make demo` (build, install and play quillmere) and `make test`.
BUILD_DIR ?= build/release
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build demo test install bench gallery screenshots clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

test: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 600

install: build
	@bash scripts/install-plugins.sh $(BUILD_DIR)

demo: install
	@bash scripts/demo.sh $(BUILD_DIR)

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

gallery: build
	@mkdir -p out/gallery
	@$(BUILD_DIR)/tools/gallery/quill-gallery out/gallery

screenshots: build
	@mkdir -p out/screenshots
	@$(BUILD_DIR)/tools/screenshots/quill-screenshots out/screenshots

clean:
	@rm -rf build out
