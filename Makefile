# Two entry points: `make run` builds and starts the program, `make test`
# builds the program as `make run` does, then the sanitizer test build (with
# the benchmarks, compiled and linked but not run: scripts/bench.sh runs them
# on a release build) and runs every test.
#
# `make program` is the program's own build, each source compiled alone; the
# test build batches the libraries' sources to save time (their sources are
# compiled alone by `make program`) and compiles every test, benchmark and
# tool source alone, so a source that lacks an include fails either way; it
# links with lld, several times faster at its large debug programs.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RUN_DIR := build/release

.PHONY: deps program test run clean

deps:
	bash scripts/install-deps.sh

# The program only: no tests, benchmarks or test tools.
program: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF -DQUV_BENCH=OFF -DQUV_UNITY_BUILD=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)

run: program
	$(RUN_DIR)/app/tessaline

test: program
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_BENCH=ON -DQUV_UNITY_BUILD=ON \
	      -DQUV_LINKER=lld
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
