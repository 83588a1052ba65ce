# The native C++ build and its test framework.
need_pkgs build-essential cmake pkg-config libgtest-dev libgmock-dev python3 file
