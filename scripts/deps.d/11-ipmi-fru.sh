# The FRU model's tests read their hand-built images with FreeIPMI's ipmi-fru as well.
need_pkgs freeipmi-tools
