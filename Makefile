# Two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Build-time values shared by the backend and the page.
MORVA_MAKER_DOWNLOAD_BASE ?= https://dl.morva.art
MORVA_COMMUNITY_SERVER_ADDRESS ?= play.morva.art
MORVA_COMMUNITY_WEBSITE_URL ?= https://morva.art
export MORVA_MAKER_DOWNLOAD_BASE MORVA_COMMUNITY_SERVER_ADDRESS MORVA_COMMUNITY_WEBSITE_URL

.PHONY: run test deps ui build test-core test-ui test-window package test-package bench-startup bench-modpack bench-page-weight clean

run: build
	./$(BUILD_DIR)/morva-launcher

test: build
	$(MAKE) -k test-core test-ui test-window test-package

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

# Start-up time against a bare GTK + WebKitGTK window; last line "ratio: <number>".
bench-startup: build
	python3 bench/startup.py $(BUILD_DIR)

# Modpack install against curl --parallel-max 16 + sha1sum on a slow loopback server; last line "ratio: <number>".
bench-modpack: build
	./$(BUILD_DIR)/bench_modpack

# JavaScript of the page's first load, gzip -9, against 120 KiB; last line "ratio: <number>".
bench-page-weight: ui
	python3 bench/page_weight.py ui/dist

clean:
	rm -rf $(BUILD_DIR) ui/dist
