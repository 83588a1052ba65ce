# The installer's package reader is also built and tested natively: zlib for inflate (and
# for the test packer's deflate); python3 runs the post-link step of the Windows builds.
need_pkgs zlib1g-dev python3
