# The two commands of the README, and a few more.
JOBS ?= $(shell nproc)
RELEASE := build/release
SANITIZE := build/sanitize
BENCH := build/bench
DEMO := $(RELEASE)/demo

.PHONY: all setup build demo test bench clean

all: build

setup:
	@./tools/setup.sh

build: setup
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DNORVA_TESTS=OFF
	cmake --build $(RELEASE) -j$(JOBS)

demo: build
	@./tools/demo.sh $(RELEASE) $(DEMO)

test: setup
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVA_SANITIZE=ON
	cmake --build $(SANITIZE) -j$(JOBS)
	cd $(SANITIZE) && ctest --output-on-failure -j$(JOBS)

bench: setup
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DNORVA_TESTS=OFF -DNORVA_BENCH=ON
	cmake --build $(BENCH) -j$(JOBS)
	$(BENCH)/bench/norva_bench

clean:
	rm -rf build
