# The test framework, and the tools the whole tree's configuration and its tests call.
need_pkgs libgtest-dev libgmock-dev pkg-config file
