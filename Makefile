# Set-up, build, run and test from a fresh Debian machine.
MAKEFLAGS += --no-print-directory
ARGS ?= accounts
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 4
JOBS ?= $(shell nproc)
# Many tests wait on a mock's delay or a child process rather than compute:
# twice as many as there are processors keep them busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

.PHONY: all deps build run test unit-asan fuzz-smoke bench install clean

all: build

deps:
	@scripts/install-deps

# Build chatter goes to standard error, so `make run` prints on standard
# output exactly what the tool prints.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target velmo-alicloud 1>&2

run: build
	@./$(BUILD)/velmo-alicloud $(ARGS)

# The binary, the bash, zsh and fish completions and the manual page under
# $(DESTDIR)$(PREFIX); the tests are not built for it.
PREFIX ?= /usr/local
install: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target velmo-alicloud shell_docs 1>&2
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The sanitizer build uses clang: it compiles the suite in half the time GCC
# takes, and its warnings join GCC's as errors.
test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest -j$(TEST_JOBS) --output-on-failure
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest -j$(TEST_JOBS) --output-on-failure
	$(MAKE) --no-print-directory fuzz-smoke

# Every fuzz target for a few seconds: catches a parser that crashes, hangs,
# leaks or trips a sanitizer on the first inputs it meets. A crash's file and
# line need only the line tables, which build faster than full debug
# information. Longer runs:
# fuzz/run $(FUZZ_BUILD) SECONDS [TARGET…].
fuzz-smoke: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
	  -DVELMO_TESTS=OFF -DVELMO_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps build
	@WITH_BENCH=1 scripts/install-deps
	@bench/run
	@bench/latency

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
