# Two entry points: `make run` builds and starts the program, `make test`
# builds the sanitizer test build (no benchmarks: scripts/bench.sh builds
# them; the libraries and tests compiled in batches of sources) and runs
# every test.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RUN_DIR := build/release

.PHONY: deps test run clean

deps:
	bash scripts/install-deps.sh

test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_BENCH=OFF -DQUV_UNITY_BUILD=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The program only: no tests, benchmarks or test tools.
run: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF -DQUV_BENCH=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)
	$(RUN_DIR)/app/tessaline

clean:
	rm -rf build
