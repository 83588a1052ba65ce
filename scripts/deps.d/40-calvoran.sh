# The RAID storage-tree daemon: json-c for the stand-ins' scenario files (and the daemon's JSON
# documents), the sanitizer runtimes of its ASan/UBSan and TSan test builds.
need_pkgs libjson-c-dev pkg-config libasan8 libubsan1 libtsan2
