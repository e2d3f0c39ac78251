# SPDX-License-Identifier: MIT
# Thin wrapper: installs what is missing (Debian packages), then configures and builds with CMake.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

# Build tools and libraries, then the real programs the tests talk to.
PACKAGES := cmake ninja-build g++ pkg-config git \
	qt6-base-dev qt6-svg-dev qt6-wayland qcoro-qt6-dev libsecret-1-dev libicu-dev libglib2.0-dev \
	clang-format locales python3 nodejs dbus gnome-keyring openssl desktop-file-utils \
	appstream dpkg-dev file

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

PREFIX ?= /usr/local

.PHONY: all deps configure build run test install package clean

all: build

deps:
	@missing=""; \
	for package in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' "$$package" 2>/dev/null | grep -q 'install ok installed' \
			|| missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

# Without a graphical session the tray cannot start; the status command shows the same data.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then exec $(BUILD_DIR)/bin/quotaglass; \
	else echo "No graphical session: running 'quotaglass status' instead."; exec $(BUILD_DIR)/bin/quotaglass status; fi

test: CMAKE_FLAGS += -DQUOTAGLASS_WERROR=ON
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 2

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package, built apart from the test build: apt install ./build-release/quotaglass_*.deb
package: BUILD_DIR = build-release
package: BUILD_TYPE = Release
package: CMAKE_FLAGS += -DQUOTAGLASS_BUILD_TESTS=OFF
package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
