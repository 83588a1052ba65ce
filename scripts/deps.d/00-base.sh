# The native C++ build, and python3 for the scripts that drive the test BMC.
need_pkgs build-essential cmake python3
