# SPDX-License-Identifier: GPL-3.0-or-later
# The README's two commands: `make demo` (build, install and play quillmere) and `make test`.
BUILD_DIR ?= build/release
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build demo test install bench gallery screenshots sanitize clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

test: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 600

# The tests under AddressSanitizer with UndefinedBehaviorSanitizer (the whole suite), then the
# processor, engine and hosting tests under ThreadSanitizer, each in its own build folder.
SANITIZE_CONFIG := -DCMAKE_BUILD_TYPE=Release -DQUILL_TARGET_CLONES=OFF -DQUILL_BUILD_BENCH=OFF
TSAN_TESTS := processor_tests processor_allocation_tests engine_click_tests engine_tone_tests engine_voice_tests sample_tests hosting_tests
TSAN_LABELS := ^($(subst $(eval) ,|,$(TSAN_TESTS)))$$

sanitize: deps
	@cmake -S . -B build/asan $(SANITIZE_CONFIG) -DQUILL_SANITIZE=address,undefined > /dev/null
	@cmake --build build/asan -j $(JOBS) -- --no-print-directory
	@ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build/asan -j $(JOBS) --output-on-failure --timeout 1800
	@cmake -S . -B build/tsan $(SANITIZE_CONFIG) -DQUILL_SANITIZE=thread > /dev/null
	@cmake --build build/tsan -j $(JOBS) --target $(TSAN_TESTS) -- --no-print-directory
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir build/tsan -j $(JOBS) -L '$(TSAN_LABELS)' --output-on-failure --timeout 1800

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
