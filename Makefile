# The two everyday commands: `make run` and `make test`. Both install missing Debian packages first.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build check test test-asan test-tsan test-fuzz run install bench fuzz clean

all: build

deps:
	@scripts/install-deps

# Warnings are errors in every tree made here; a plain cmake build (a packager's) keeps them warnings.
# Debug information is line tables only (see NELVORA_DEBUG_INFO in CMakeLists.txt).
CMAKE_CONFIGURE = cmake -S . -G Ninja -DNELVORA_WERROR=ON -DNELVORA_DEBUG_INFO=lines

configure: deps
	@test -f $(BUILD)/build.ninja || $(CMAKE_CONFIGURE) -B $(BUILD)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The quick loop: the unit tests of every module in the normal tree, without the process tests
# (tests/e2e), the sanitizer trees or the fuzz pass. Only their binaries and the programs they
# start are built.
check: configure
	@cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE e2e -E '_NOT_BUILT$$'

# The suite, then the sanitizer runs and a short fuzz pass, side by side where they can be (see
# scripts/run-suite); every part runs even after an earlier one failed, and any failure fails the
# whole.
test: deps
	@JOBS=$(JOBS) scripts/run-suite $(BUILD)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/: every test
# binary ctest runs and the programs they start, not the soak; every test runs under
# tests/sanitize/run-checked, which fails it on a sanitizer report from any process under it.
test-asan: deps
	@JOBS=$(JOBS) scripts/run-suite --only asan $(BUILD)

# The engine, queue and transfer tests under ThreadSanitizer, in build-tsan/: only their targets
# are built, so the other test binaries show up as *_NOT_BUILT and are left out.
test-tsan: deps
	@JOBS=$(JOBS) scripts/run-suite --only tsan $(BUILD)

# Every fuzz target for a few seconds over its seed corpus (run-fuzz works on a scratch copy).
test-fuzz: deps
	@FUZZ_SECONDS=3 fuzz/run-fuzz build-fuzz

# Only the program and the local signalling server it talks to.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target nelvora nelvora-signal-server
	@scripts/run-local $(BUILD)

# The program, its signalling server, desktop entry and icon under PREFIX (PREFIX=~/.local needs
# no root; DESTDIR stages the files for a package). Only what is installed is built.
PREFIX ?= /usr/local
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target nelvora nelvora-signal-server nelvora_icon_png
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Figures for one local session; not part of `make test`.
bench: build
	@bench/run-bench $(BUILD)

# SOAK_CYCLES connect/stream/disconnect runs of the test client against one host (default 200),
# checking the host's descriptors, threads, memory and GStreamer objects; figures in
# $(BUILD)/soak-report.txt. Not part of `make test`.
SOAK_CYCLES ?= 200
.PHONY: soak
soak: build
	@SOAK_CYCLES=$(SOAK_CYCLES) tests/e2e/netns-run $(BUILD)/tests/e2e/test_soak

# Session starts and windows on a lossy link (nft drops LOSS percent of the peers' packets, both
# ways): starts that streamed, time to the first frame, windows with a 3 s freeze, frames/s; with
# SEND_MIB the transfer rate too. STARTS (default 50), PARALLEL, WINDOW. Not part of `make test`.
.PHONY: lossy
lossy: build
	@tests/e2e/lossy-link $(BUILD)

# libFuzzer targets for the readers of outside input, built with clang into build-fuzz/;
# FUZZ_SECONDS per target (default 60). `make test` runs only the short pass of test-fuzz.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run-fuzz build-fuzz

clean:
	rm -rf $(BUILD)
