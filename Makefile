# The two everyday commands: `make run` and `make test`. Both install missing Debian packages first.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@scripts/run-local $(BUILD)

# Figures for one local session; not part of `make test`.
bench: build
	@bench/run-bench $(BUILD)

# libFuzzer targets for the readers of outside input, built with clang into build-fuzz/;
# FUZZ_SECONDS per target (default 60). Not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run-fuzz build-fuzz

clean:
	rm -rf $(BUILD)
