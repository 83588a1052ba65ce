# Windows programs (OmbrelStub, later VESTRIMO32.exe and Kestrup.exe): mingw-w64 -posix
# compilers and static zlib for the cross builds; wine64 runs the x86_64 test builds.
# Never wine32: once installed, wine breaks for every program.
need_pkgs g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
          binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
          wine64 libwine file
