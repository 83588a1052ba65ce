# The storage-tree daemon's XML library parses with libxml2.
need_pkgs libxml2-dev
