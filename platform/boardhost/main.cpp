// boardhost LIBRARY: loads a board support library as the sensor-managing program would and
// lists what it offers: interface version, library-side interfaces and the device table.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include "board_host.h"

namespace {

// Device table row as the host reads it.
struct Row {
  uint32_t id;
  void* pre_check;
  void* pre_check_args;
  uint32_t reserved[2];
  void* read;
  void* read_args;
  void* write;
  void* write_args;
  void* init;
  void* init_args;
  void* desc[3];
  const char* group;
};

const char* name_of(void* p) {
  Dl_info info;
  if (!p) return "-";
  return dladdr(p, &info) && info.dli_sname ? info.dli_sname : "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: boardhost LIBRARY\n");
    return 2;
  }
  boardhost::BoardLibrary lib(argv[1]);
  if (!lib.loaded()) {
    fprintf(stderr, "boardhost: %s\n", lib.error().c_str());
    return 1;
  }
  auto version = lib.fn<int (*)()>("qmv_sys_get_IF_version");
  auto count = lib.fn<int (*)()>("qmv_sys_get_device_count");
  auto entry = lib.fn<const Row* (*)(int)>("qmv_sys_get_device_table_entry");
  auto control = lib.fn<intptr_t (*(*)())(int, uint32_t, int, int)>("qmv_sys_get_interface_control");
  if (!version || !count || !entry || !control) {
    fprintf(stderr, "boardhost: not a board support library\n");
    return 1;
  }
  printf("interface version %d\n", version());
  auto ifc = control();
  for (uint32_t iface = 0x80000000u; iface <= 0x80000003u; ++iface)
    printf("interface 0x%08X version %d\n", iface, static_cast<int>(ifc(0x80000001, iface, 0, 0)));
  const int n = count();
  printf("%d devices\n", n);
  for (int i = 0; i < n; ++i) {
    const Row* row = entry(i);
    if (!row) break;
    printf("%3d %u/%u pre=%s read=%s write=%s init=%s%s%s\n", i, row->id & 0xFFFF, row->id >> 16,
           name_of(row->pre_check), name_of(row->read), name_of(row->write), name_of(row->init),
           row->group ? " group=" : "", row->group ? row->group : "");
  }
  // Indexes outside the table, the terminator's included, give no row.
  if (entry(n) || entry(-1)) {
    printf("rows handed out beyond the table\n");
    return 1;
  }
  printf("no rows beyond the table\n");
  return 0;
}
