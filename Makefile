# Two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Build-time values shared by the backend and the page.
MORVA_MAKER_DOWNLOAD_BASE ?= https://dl.morva.art
MORVA_COMMUNITY_SERVER_ADDRESS ?= play.morva.art
MORVA_COMMUNITY_WEBSITE_URL ?= https://morva.art
export MORVA_MAKER_DOWNLOAD_BASE MORVA_COMMUNITY_SERVER_ADDRESS MORVA_COMMUNITY_WEBSITE_URL

.PHONY: run test deps ui build check-includes test-core test-ui test-window package test-package bench-startup bench-page-weight bench-modpack bench-modpack-memory clean test-asan test-tsan fuzz bench-memory bench-answer-memory bench-library bench-archive-check bench-inflate64 bench-first-visit bench-early-click

run: build
	./$(BUILD_DIR)/morva-launcher

test: build
	$(MAKE) -k check-includes test-core test-ui test-window test-package test-tsan

deps:
	@bash scripts/deps.sh

ui/node_modules/.package-lock.json: ui/package-lock.json | deps
	cd ui && npm ci --no-audit --no-fund --loglevel=error

ui: ui/node_modules/.package-lock.json
	cd ui && npm run build

build: deps ui
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DMORVA_MAKER_DOWNLOAD_BASE=$(MORVA_MAKER_DOWNLOAD_BASE) \
	  -DMORVA_COMMUNITY_SERVER_ADDRESS=$(MORVA_COMMUNITY_SERVER_ADDRESS) \
	  -DMORVA_COMMUNITY_WEBSITE_URL=$(MORVA_COMMUNITY_WEBSITE_URL) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Includes between src/ folders point down the layer order only.
check-includes:
	python3 scripts/check-includes.py

test-core:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-ui:
	cd ui && npm run typecheck && npm test && npm run e2e

test-window:
	bash scripts/test-window.sh $(BUILD_DIR)

# The Debian package build/morva-launcher_<version>_amd64.deb from the build.
package: build
	bash scripts/package.sh $(BUILD_DIR)

# Builds the package, installs it with apt, starts it under Xvfb, removes it; lintian on it.
test-package:
	python3 tests/package/package_test.py $(BUILD_DIR)

# The GoogleTest suites under ASan + UBSan resp. ThreadSanitizer, each in its own build folder.
SAN_JOBS ?= $(JOBS)
test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_SANITIZE=address -DMORVA_BUILD_SHELL=OFF >/dev/null
	cmake --build build-asan -j $(SAN_JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	  ctest --output-on-failure -j $(SAN_JOBS)

test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_SANITIZE=thread -DMORVA_BUILD_SHELL=OFF >/dev/null
	cmake --build build-tsan -j $(SAN_JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp \
	  ctest --output-on-failure -j $(SAN_JOBS)

# Idle memory on the Library page with 50 instances against a bare GTK + WebKitGTK window; last line "ratio: <number>".
bench-memory: build
	python3 bench/memory.py $(BUILD_DIR)

# The Library page with 5,000 instances against 50: switching to it and one filter keystroke, in the real window;
# last line "ratio: <the larger of the two>".
bench-library: build
	python3 bench/library.py $(BUILD_DIR)

# Walking the entries of an archive of 4,096 entries with 64 KiB local extra fields (256 MiB), and walking and reading
# them, against reading its bytes once with SHA-1; last line "ratio: <the larger>".
bench-archive-check: build
	./$(BUILD_DIR)/bench_archive_check

# Deflate64 decoding of a 64 MiB 7-Zip entry against zlib's inflate of the same data as Deflate; last line
# "ratio: <Deflate64 time / zlib time>".
bench-inflate64: build
	./$(BUILD_DIR)/bench_inflate64

# The first visit of the Modpacks and the Discover page against later visits, 50 instances, a fresh launcher per
# first visit, timed until eight rows are seen; last line "ratio: <the larger of the two>".
bench-first-visit: build
	python3 bench/first_visit.py $(BUILD_DIR)

# A page clicked 0.5 to 3 s after the start with 5,000 instances, until eight of its rows are seen; last line
# "ratio: <the worst time / 1500 ms>".
bench-early-click: build
	python3 bench/early_click.py $(BUILD_DIR)

# Every fuzz target for a bounded time (FUZZ_SECONDS each); prints executions and crashes per target.
fuzz:
	bash scripts/fuzz.sh

# Start-up time against a bare GTK + WebKitGTK window; last line "ratio: <number>".
bench-startup: build
	python3 bench/startup.py $(BUILD_DIR)

# JavaScript of the page's first load, gzip -9, against 120 KiB; last line "ratio: <number>".
bench-page-weight: ui
	python3 bench/page_weight.py ui/dist

# Modpack install against curl --parallel-max 16 + sha1sum on a slow loopback server; last line "ratio: <number>".
bench-modpack: build
	./$(BUILD_DIR)/bench_modpack

# Peak resident memory of a modpack install with 1.5 GiB of overrides against one with 1 MiB; last line "ratio: <number>".
bench-modpack-memory: build
	./$(BUILD_DIR)/bench_modpack_memory

# Peak memory of a 3 GiB answer to a JSON request against the start; last line "ratio: <number>".
bench-answer-memory: build
	./$(BUILD_DIR)/bench_answer_memory

clean:
	rm -rf $(BUILD_DIR) ui/dist
