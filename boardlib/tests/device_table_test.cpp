// The device table of board family 3863 as the host walks it: row order, functions and
// the argument and descriptor records, byte for byte.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devices.h"
#include "test_support.h"

namespace {

// One expected row: the kind and number it is identified by, and the name of its read function,
// which is looked up as a library symbol.
struct Key {
  uint16_t kind, number;
  const char* read;   // nullptr: no read function
};

// Builds the expected family-3863 rows in table order. The kind-1 row comes first, then kind-2
// sensors from inclusive ranges (unlisted numbers such as 12 or 139 to 191 have no row). Kind-3
// storage rows follow, with 240 ahead of 4 to 24, and then the kind-4 rows.
std::vector<Key> family_3863_rows() {
  std::vector<Key> k = {{1, 1, nullptr}};
  // add(from, to, fn) appends one kind-2 row per number from `from` through `to`, all with the
  // same read function. nullptr marks rows that have none, like 42 and 48.
  auto add = [&](int from, int to, const char* fn) {
    for (int n = from; n <= to; ++n) k.push_back({2, static_cast<uint16_t>(n), fn});
  };
  add(1, 1, "common_ambient_temp_read"); add(2, 2, "common_lm75_temp_read"); add(3, 3, "cpu_temp_read");
  add(4, 5, "dimm_channel_temperature_read"); add(6, 7, "PMBus_temperature_1_read");
  add(8, 9, "PMBus_temperature_2_read"); add(10, 11, "common_hdd_raid_temp_read");
  add(13, 13, "common_vbatt_read"); add(14, 16, "pilot_volt_read"); add(17, 20, "tach_read");
  add(21, 22, "PMBus_fan_speed_1_read"); add(23, 24, "psu_power_watt_read");
  add(25, 25, "total_power_watt_read"); add(26, 26, "total_power_out_watt_read");
  add(27, 34, "common_i2c_error_ratio_read"); add(35, 35, "common_sel_level_read");
  add(36, 36, "common_ambient_stat_read"); add(37, 37, "common_threshold_limit_uc_unr_read");
  add(38, 38, "cpu_stat_read"); add(39, 39, "common_total_power_limit_exceed_read");
  add(40, 40, "psu_redundancy_stat_read"); add(41, 41, "psu_config_stat_read"); add(42, 42, nullptr);
  add(43, 43, "psu_std_stat_read"); add(44, 45, "psu_stat_read"); add(46, 46, "common_power_level_status_read");
  add(47, 47, "common_pstate_throttle_read"); add(48, 48, nullptr); add(49, 51, "fan_sys_stat_read");
  add(52, 52, "fan_psu_std_stat_read"); add(53, 54, "fan_psu_stat_read"); add(55, 55, "watchdog_read");
  add(56, 56, "common_housing_open_read"); add(57, 57, "cpu_detection_lightpath_read");
  add(58, 58, "common_me_status_read"); add(59, 59, "common_torq_request_read");
  add(60, 67, "common_i2c_status_read"); add(68, 68, "common_config_backup_read");
  add(69, 71, "fan_presence_read"); add(72, 72, "psu_presence_red_read"); add(73, 73, "psu_presence_std_read");
  add(74, 77, "psu_presence_red_read"); add(78, 78, "common_power_level_presence_read");
  add(79, 79, "common_availability_lightpath_read"); add(80, 80, "cpu_lightpath_read");
  add(81, 84, "common_dimm_lightpath_read"); add(85, 87, "fan_sys_lightpath_read");
  add(88, 90, "fan_psu_lightpath_read"); add(91, 91, "common_battery_lightpath_read");
  add(92, 93, "common_summary_lightpath_read"); add(94, 94, "common_bbu_lightpath_read");
  add(95, 95, "psu_redundancy_lightpath_read"); add(96, 96, "psu_config_lightpath_read");
  add(97, 97, "psu_std_lightpath_read"); add(98, 99, "psu_lightpath_read");
  add(100, 100, "common_power_level_lightpath_read"); add(101, 104, "common_pci_lightpath_read");
  add(105, 105, "common_hdd_raid_lightpath_read"); add(106, 106, "common_hdd_lightpath_read");
  add(107, 130, "hdd_array_lightpath_read"); add(131, 132, "common_last_lightpath_read");
  add(133, 133, "common_me_lightpath_read"); add(134, 134, "torq_lightpath_read");
  add(135, 135, "dev_empty_function"); add(136, 136, "common_local_monitor_read");
  add(137, 137, "common_power_button_override_read"); add(138, 138, "common_nmi_read");
  add(192, 192, "dev_empty_function"); add(254, 254, "torq_read");
  // Every kind-3 and kind-4 row reads through the one storage read function.
  for (int n : {1, 2, 3, 240}) k.push_back({3, static_cast<uint16_t>(n), "common_storage_read_function"});
  for (int n = 4; n <= 24; ++n) k.push_back({3, static_cast<uint16_t>(n), "common_storage_read_function"});
  for (int n : {0, 1, 2, 3, 192, 193, 194}) k.push_back({4, static_cast<uint16_t>(n), "common_storage_read_function"});
  return k;
}

// Expected record bytes: header (size, kind, role) then payload, little-endian.
std::vector<uint8_t> rec(uint16_t kind, uint16_t role, std::vector<uint8_t> payload) {
  const uint32_t size = static_cast<uint32_t>(8 + payload.size());
  std::vector<uint8_t> r = {uint8_t(size), uint8_t(size >> 8), 0, 0, uint8_t(kind), uint8_t(kind >> 8),
                            uint8_t(role), uint8_t(role >> 8)};
  for (uint8_t b : payload) r.push_back(b);
  return r;
}
// Each word becomes four little-endian bytes: le32({0x101, 0}) is {1, 1, 0, 0, 0, 0, 0, 0}.
std::vector<uint8_t> le32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
  return b;
}
// Payload of a storage region descriptor: offset, size and medium as 32-bit words, then two flag
// bytes and two zero bytes. That is 16 bytes, so rec(3, 0, region(...)) is 24 bytes.
std::vector<uint8_t> region(uint32_t off, uint32_t size, uint32_t medium, uint8_t f1, uint8_t f2) {
  auto b = le32({off, size, medium});
  b.insert(b.end(), {f1, f2, 0, 0});
  return b;
}
// Copies as many bytes as the record's own size field states, header included. A null record gives
// an empty vector, which is how the cases expect "no record".
std::vector<uint8_t> bytes_of(const Prop* p) {
  if (!p) return {};
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + p->size);
}

// The tests run only when the loaded library reports this board family and are skipped otherwise,
// so one test binary carries both tables' tests.
template <int Family>
class DeviceTableOf : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    if (board_family() != Family) GTEST_SKIP() << "family " << Family << " table";
  }
  // Linear search for the row with that kind and number. A missing row records a failure and
  // returns a static all-zero entry, so callers can still read its fields, all null or zero,
  // instead of crashing.
  const DeviceEntry* row(uint16_t kind, uint16_t number) {
    auto entry = LIBFN(qmv_sys_get_device_table_entry);
    // The table is walked until the entry function returns nullptr for an index past the end.
    for (int i = 0; const DeviceEntry* e = entry(i); ++i)
      if (e->id == dev_id(kind, number)) return e;
    ADD_FAILURE() << "no row " << kind << "/" << number;
    static const DeviceEntry none = {};
    return &none;
  }
  void* sym(const char* name) { return board_library().symbol(name); }
};
using DeviceTable3863 = DeviceTableOf<3863>;
using DeviceTable3862 = DeviceTableOf<3862>;

TEST_F(DeviceTable3863, RowsComeInOrderWithTheirFunctions) {
  const auto keys = family_3863_rows();
  // Both the library's count and the expected list must be 172 before the rows are compared one by
  // one.
  ASSERT_EQ(LIBFN(qmv_sys_get_device_count)(), 172);
  ASSERT_EQ(keys.size(), 172u);
  auto entry = LIBFN(qmv_sys_get_device_table_entry);
  for (size_t i = 0; i < keys.size(); ++i) {
    const DeviceEntry* e = entry(static_cast<int>(i));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->id, dev_id(keys[i].kind, keys[i].number)) << "row " << i;
    EXPECT_EQ(reinterpret_cast<void*>(e->read), keys[i].read ? sym(keys[i].read) : nullptr) << "row " << i;
    // Both reserved words must be zero in every row.
    EXPECT_EQ(e->reserved[0] | e->reserved[1], 0u);
    // Storage rows (kinds 3 and 4) also share the one storage write function. Each must have a
    // kind-3 region descriptor in slot a.
    if (keys[i].kind >= 3) {
      EXPECT_EQ(reinterpret_cast<void*>(e->write), sym("common_storage_write_function")) << i;
      ASSERT_NE(e->desc_a, nullptr);
      EXPECT_EQ(e->desc_a->kind, 3) << "storage region first, row " << i;
    }
  }
  // Row 0, the kind-1 row, carries the library init function.
  const DeviceEntry* lib = entry(0);
  EXPECT_EQ(reinterpret_cast<void*>(lib->init), sym("lib_init"));
  EXPECT_EQ(entry(171)->id, dev_id(4, 194));
  // The entry function stops at the count, although the table holds one more entry after row 171.
  EXPECT_EQ(entry(172), nullptr);
  // The terminator is read as the entry stored right after the last row. Its id must be
  // DEV_TERMINATOR_ID, and every byte after its first four must be zero.
  const DeviceEntry* terminator = entry(171) + 1;
  const auto* words = reinterpret_cast<const uint8_t*>(terminator);
  EXPECT_EQ(terminator->id, DEV_TERMINATOR_ID);
  for (size_t b = sizeof(uint32_t); b < sizeof(DeviceEntry); ++b) EXPECT_EQ(words[b], 0) << b;
}

// One expected record: which row, which of its six record fields, and the record's exact bytes.
struct RecordCase {
  uint16_t kind, number;
  const char* field;
  std::vector<uint8_t> bytes;   // empty: null
};

// Maps "pre", "read", "init", "a" and "b" to their fields. Any other name, "c" in the tables,
// selects desc_c.
const Prop* field_of(const DeviceEntry* e, const std::string& f) {
  return f == "pre" ? e->pre_check_args : f == "read" ? e->read_args : f == "init" ? e->init_args
       : f == "a" ? e->desc_a : f == "b" ? e->desc_b : e->desc_c;
}

TEST_F(DeviceTable3863, RowRecordsMatchByteForByte) {
  // Byte images of selected records. Row 2/1's init record rec(7, 1, le32({1, 1})) is 16 bytes:
  // the header, then the words 1 and 1. A record listed as {} must be null, as row 2/13's init and
  // row 2/254's read are.
  const RecordCase cases[] = {
      {2, 1, "pre", rec(4, 1, {0xA0, 0xAC, 0, 0})},
      {2, 1, "read", rec(2, 1, {1, 0x9E, 0, 0})},
      {2, 1, "init", rec(7, 1, le32({1, 1}))},
      {2, 1, "a", rec(7, 0, le32({0xF3}))},
      {2, 1, "b", rec(2, 0, le32({0x101, 0}))},
      {2, 6, "read", rec(2, 1, {2, 0xB2, 0, 0})},
      {2, 6, "init", rec(7, 1, le32({2, 6}))},
      {2, 6, "a", rec(7, 0, le32({0xF3}))},
      {2, 6, "b", rec(2, 0, le32({0x101, 0}))},
      {2, 10, "read", rec(6, 1, {0xFF, 0x02, 0, 0})},
      {2, 11, "read", rec(6, 1, {0xFF, 0x00, 0, 0})},
      {2, 10, "init", rec(7, 1, le32({2, 10}))},
      {2, 11, "init", rec(7, 1, le32({2, 11}))},
      {2, 10, "b", rec(2, 0, le32({1, 0xA0A}))},
      {2, 11, "b", rec(2, 0, le32({1, 0xA0A}))},
      {2, 13, "read", rec(5, 1, {0x10, 0x0E, 0xD7, 0x01, 0x0F, 0x03, 0x00, 0x00})},
      {2, 13, "a", rec(7, 0, le32({0xF6}))},
      {2, 13, "init", {}},
      {2, 14, "read", rec(1, 1, {0x00, 0x00, 0x10, 0x27, 0x34, 0x08, 0x00, 0x00})},
      {2, 15, "read", rec(1, 1, {0x08, 0x00, 0x8C, 0x0A, 0x34, 0x08, 0x00, 0x00})},
      {2, 16, "read", rec(1, 1, {0x0A, 0x00, 0xE8, 0x03, 0xDC, 0x05, 0x00, 0x00})},
      {2, 14, "init", rec(7, 1, le32({3, 14}))},
      {2, 16, "init", rec(7, 1, le32({3, 16}))},
      {2, 15, "a", rec(7, 0, le32({0xF6}))},
      {2, 15, "b", rec(2, 0, le32({1, 1}))},
      {2, 17, "pre", rec(3, 1, le32({0x45}))},
      {2, 18, "pre", rec(3, 1, le32({0x46}))},
      {2, 19, "pre", rec(3, 1, le32({0x47}))},
      {2, 17, "read", rec(3, 1, le32({0}))},
      {2, 18, "read", rec(3, 1, le32({4}))},
      {2, 19, "read", rec(3, 1, le32({1}))},
      {2, 19, "a", rec(7, 0, le32({0xF3}))},
      {2, 27, "read", rec(3, 1, le32({0}))},
      {2, 34, "read", rec(3, 1, le32({7}))},
      {2, 30, "b", rec(2, 0, le32({0x101, 0}))},
      {2, 60, "read", rec(3, 1, le32({0}))},
      {2, 67, "read", rec(3, 1, le32({7}))},
      {2, 63, "c", rec(6, 0, le32({2}))},
      {2, 92, "read", rec(7, 1, le32({3, 0}))},
      {2, 93, "read", rec(7, 1, le32({2, 0}))},
      {2, 254, "read", {}},
      {2, 254, "b", rec(2, 0, le32({0x101, 0}))},
      {3, 1, "a", rec(3, 0, region(0, 0xA000, 1, 0xC0, 0))},
      {3, 1, "b", rec(8, 0, le32({0}))},
      {3, 2, "a", rec(3, 0, region(0, 0x100, 0, 0x0F, 0))},
      {3, 2, "b", rec(4, 0, {1, 0xA6, 0, 0})},
      {3, 3, "a", rec(3, 0, region(0, 0x100, 3, 0x09, 0))},
      {3, 8, "a", rec(3, 0, region(0, 0x1000, 2, 0xC1, 0))},
      {3, 9, "a", rec(3, 0, region(0, 0x40000, 2, 0xC1, 0))},
      {3, 240, "a", rec(3, 0, region(0, 0x2800, 1, 0xC0, 0))},
      {3, 240, "b", rec(8, 0, le32({1}))},
      {4, 3, "a", rec(3, 0, region(0x400, 0x100, 3, 0, 0))},
      {4, 192, "a", rec(3, 0, region(0, 0x1000, 2, 0, 0))},
      {4, 193, "a", rec(3, 0, region(0, 0x1600, 2, 0, 0))},
      {4, 194, "a", rec(3, 0, region(0, 0x1600, 2, 0, 0))},
  };
  // Each case looks its row up, takes the named field and compares the full record, header
  // included. The failure message names kind, number and field.
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_of(field_of(row(c.kind, c.number), c.field)), c.bytes) << c.kind << "/" << c.number << " "
                                                                           << c.field;
  }
}

TEST_F(DeviceTable3863, RowFunctionsGroupsAndPaths) {
  // Pre-check and init functions of selected rows are compared with library symbols; row 2/10 must
  // have no pre-check.
  EXPECT_EQ(reinterpret_cast<void*>(row(2, 1)->pre_check), sym("common_pre_ambient_extop_check"));
  EXPECT_EQ(reinterpret_cast<void*>(row(2, 1)->init), sym("common_summary_lightpath_init"));
  EXPECT_EQ(reinterpret_cast<void*>(row(2, 6)->pre_check), sym("pre_check_psu_presence"));
  EXPECT_EQ(reinterpret_cast<void*>(row(2, 17)->pre_check), sym("common_pre_presence_sdr_check"));
  EXPECT_EQ(row(2, 10)->pre_check, nullptr);
  // Group names of selected rows. Only the kind and number of each Key matter here, and row 2/10
  // must have no group at all.
  const std::pair<Key, const char*> groups[] = {
      {{2, 1, nullptr}, "Ext."}, {{2, 11, nullptr}, "RAID"}, {{2, 13, nullptr}, "Batt"},
      {{2, 92, nullptr}, "Volt"}, {{2, 93, nullptr}, "Temp"}, {{2, 10, nullptr}, nullptr}};
  for (const auto& g : groups) {
    const char* got = row(g.first.kind, g.first.number)->group;
    if (g.second)
      EXPECT_STREQ(got, g.second) << g.first.number;
    else
      EXPECT_EQ(got, nullptr);
  }
  const std::pair<Key, const char*> paths[] = {
      {{3, 3, nullptr}, "$MB_FRU_PATH"}, {{3, 8, nullptr}, "$PLATFORM_PATH/whea_fru.bin"},
      {{3, 9, nullptr}, "$PLATFORM_PATH/bspbr_fru.bin"}, {{4, 3, nullptr}, "$MAC_ADDR_PATH"},
      {{4, 192, nullptr}, "$WEB_KEY_PATH"}, {{4, 193, nullptr}, "$WEB_CERT_PATH"},
      {{4, 194, nullptr}, "$WEB_CA_PATH"}};
  // Path descriptors of storage rows must be kind 5 with role 0. Their size is the 8-byte header
  // plus one pointer, and that pointer leads to the path text.
  for (const auto& p : paths) {
    const Prop* d = row(p.first.kind, p.first.number)->desc_b;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, 5);
    EXPECT_EQ(d->role, 0);
    EXPECT_EQ(d->size, 8 + sizeof(void*)) << "the path pointer is whole";
    const char* text;
    // The pointer is copied out with memcpy, so reading it does not depend on the address after
    // the header being aligned for a pointer.
    memcpy(&text, reinterpret_cast<const uint8_t*>(d) + 8, sizeof text);
    EXPECT_STREQ(text, p.second);
  }
}

// Every record in the table is well formed: argument records have role 1, descriptors role
// 0, each with the size its kind has, and descriptors sit in the slot the host reads them from.
TEST_F(BoardTest, EveryRecordHasTheSizeOfItsKindAndRole) {
  // Allowed argument record sizes per kind: 12 is the 8-byte header plus one 4-byte word, 16 the
  // header plus eight bytes. Kind 1 may be either, and any kind not listed fails.
  auto arg_size_ok = [](const Prop* p) {
    switch (p->kind) {
      case 1: return p->size == 12 || p->size == 16;
      case 2: case 3: case 4: case 6: return p->size == 12;
      case 5: case 7: return p->size == 16;
      default: return false;
    }
  };
  // Allowed descriptor sizes per kind. Kind 2 carries two words (16), kind 3 the 16-byte region
  // (24), and kinds 4, 6, 7 and 8 one word (12). Kind 5 carries one pointer, so it is 12 or 16
  // bytes depending on pointer size.
  auto desc_size_ok = [](const Prop* p) {
    switch (p->kind) {
      case 2: return p->size == 16;
      case 3: return p->size == 24;
      case 4: case 6: case 7: case 8: return p->size == 12;
      case 5: return p->size == 8 + sizeof(void*);
      default: return false;
    }
  };
  // Uses the plain fixture, so it runs for whichever family's table is loaded, walking it until
  // the entry function returns nullptr.
  auto entry = LIBFN(qmv_sys_get_device_table_entry);
  for (int i = 0; const DeviceEntry* e = entry(i); ++i) {
    // The trace prints the low and then the high half of the row id.
    SCOPED_TRACE("row " + std::to_string(i) + " " + std::to_string(e->id & 0xFFFF) + "/" + std::to_string(e->id >> 16));
    // Each of the four argument records, where present, must have the argument role and a size
    // allowed for its kind.
    for (const Prop* a : {e->pre_check_args, e->read_args, e->write_args, e->init_args})
      if (a) {
        EXPECT_EQ(a->role, PROP_ARGUMENT);
        EXPECT_TRUE(arg_size_ok(a)) << "argument kind " << a->kind << " size " << a->size;
      }
    // Kinds each descriptor slot may hold: a takes 7 or 3, b takes 2, 4, 5 or 8, and c takes only
    // 6.
    const std::pair<const Prop*, std::vector<int>> slots[] = {
        {e->desc_a, {7, 3}}, {e->desc_b, {2, 4, 5, 8}}, {e->desc_c, {6}}};
    for (const auto& slot : slots)
      if (slot.first) {
        EXPECT_EQ(slot.first->role, PROP_DESCRIPTOR);
        EXPECT_TRUE(desc_size_ok(slot.first)) << "descriptor kind " << slot.first->kind;
        EXPECT_NE(std::find(slot.second.begin(), slot.second.end(), slot.first->kind), slot.second.end())
            << "descriptor kind " << slot.first->kind << " in the wrong slot";
      }
    // A record without its function would never be used.
    EXPECT_TRUE(!e->pre_check_args || e->pre_check);
    EXPECT_TRUE(!e->read_args || e->read);
    EXPECT_TRUE(!e->init_args || e->init);
  }
}

// Rows that watch other sensors name them by sensor number: each named sensor is a row of
// the same table with a read function.
TEST_F(DeviceTable3863, SensorsNamedInArgumentsAreRowsOfTheTable) {
  struct Refs {
    const char* fn;
    bool pre;                    // the pre-check's record, else the read's
    std::vector<int> bytes;      // byte positions in a kind-1 record; empty: the kind-3 number
  };
  // Functions whose records name other sensors. For the kind-1 entries the listed positions are
  // the payload bytes holding sensor numbers; psu_stat_read, for example, names sensors in bytes
  // 0, 1 and 2.
  const Refs refs[] = {
      {"common_pre_presence_sdr_check", true, {}}, {"common_threshold_limit_uc_unr_read", false, {}},
      {"common_availability_lightpath_read", false, {}}, {"cpu_lightpath_read", false, {}},
      {"fan_sys_lightpath_read", false, {}}, {"fan_psu_lightpath_read", false, {}},
      {"psu_redundancy_lightpath_read", false, {}}, {"psu_config_lightpath_read", false, {}},
      {"psu_std_lightpath_read", false, {}}, {"common_power_level_lightpath_read", false, {}},
      {"common_me_lightpath_read", false, {}}, {"psu_std_stat_read", false, {}},
      {"psu_redundancy_stat_read", false, {0, 1}}, {"psu_stat_read", false, {0, 1, 2}},
      {"psu_lightpath_read", false, {0, 1}}, {"fan_sys_stat_read", false, {1, 2}},
      {"fan_psu_std_stat_read", false, {0, 1}}, {"fan_psu_stat_read", false, {0, 2}},
  };
  auto entry = LIBFN(qmv_sys_get_device_table_entry);
  int checked = 0;
  for (const auto& r : refs) {
    void* fn = sym(r.fn);
    ASSERT_NE(fn, nullptr) << r.fn;
    for (int i = 0; const DeviceEntry* e = entry(i); ++i) {
      // Only rows whose pre-check or read function, as r.pre selects, is this function are
      // examined.
      if (reinterpret_cast<void*>(r.pre ? e->pre_check : e->read) != fn) continue;
      const Prop* a = r.pre ? e->pre_check_args : e->read_args;
      ASSERT_NE(a, nullptr) << r.fn << " row " << (e->id >> 16);
      // The payload starts right after the header, which is taken as sizeof(Prop) bytes.
      const auto* payload = reinterpret_cast<const uint8_t*>(a) + sizeof(Prop);
      std::vector<uint32_t> sensors;
      if (r.bytes.empty()) {
        ASSERT_EQ(a->kind, 3) << r.fn;
        uint32_t n;
        // Copied with memcpy, so the payload need not be aligned for a 32-bit read.
        memcpy(&n, payload, sizeof n);
        sensors.push_back(n);
      } else {
        ASSERT_EQ(a->kind, 1) << r.fn;
        for (int b : r.bytes) sensors.push_back(payload[b]);
      }
      for (uint32_t n : sensors) {
        // row() records a failure if the named sensor has no row. A row that exists must also have
        // a read function.
        const DeviceEntry* target = row(DEV_SENSOR, static_cast<uint16_t>(n));
        EXPECT_NE(target->read, nullptr) << r.fn << " of row " << (e->id >> 16) << " names sensor " << n;
        ++checked;
      }
    }
  }
  // Requiring more than 40 checked references keeps the test from passing when the loops match no
  // rows at all.
  EXPECT_GT(checked, 40);
}

TEST_F(BoardTest, ExportedDataHoldsItsValues) {
  // Looks exported data symbols up by name in the loaded library.
  auto sym = [](const char* name) { return board_library().symbol(name); };
  // The nine 32-bit words expected in socMemoryMap, compared as raw memory.
  const uint32_t map[9] = {0xFFFFFFFF, 0x80000000, 0x90000000, 0x10000000, 0,
                           0x40000000, 0x40E00000, 0x00E00000, 0};
  EXPECT_EQ(memcmp(sym("socMemoryMap"), map, sizeof map), 0);
  // Each of these symbols must begin with a zero 32-bit word.
  for (const char* name : {"NullProp", "NullPtr", "NullArgs"})
    EXPECT_EQ(*static_cast<uint32_t*>(sym(name)), 0u) << name;
}


// Same layout as family_3863_rows, for family 3862. It has fewer sensors, with gaps at 8, 18, 19,
// 33, 58, 60, 61 and 95, and kind-3 numbers 4 to 15, for 119 rows in all.
std::vector<Key> family_3862_rows() {
  std::vector<Key> k = {{1, 1, nullptr}};
  auto add = [&](int from, int to, const char* fn) {
    for (int n = from; n <= to; ++n) k.push_back({2, static_cast<uint16_t>(n), fn});
  };
  add(1, 1, "common_ambient_temp_read"); add(2, 2, "common_lm75_temp_read"); add(3, 3, "cpu_temp_read");
  add(4, 5, "dimm_channel_temperature_read"); add(6, 7, "common_hdd_raid_temp_read_raw");
  add(9, 9, "common_vbatt_read"); add(10, 12, "pilot_volt_read"); add(13, 17, "tach_read");
  add(20, 27, "common_i2c_error_ratio_read"); add(28, 28, "common_sel_level_read");
  add(29, 29, "common_ambient_stat_read"); add(30, 30, "common_threshold_limit_uc_unr_read");
  add(31, 31, "cpu_stat_read"); add(32, 32, "common_total_power_limit_exceed_read"); add(34, 34, nullptr);
  add(35, 35, "psu_std_stat_read"); add(36, 36, "common_power_level_status_read");
  add(37, 37, "common_pstate_throttle_read"); add(38, 38, nullptr); add(39, 42, "fan_sys_stat_read");
  add(43, 43, "fan_psu_std_stat_read"); add(44, 44, "watchdog_read"); add(45, 45, "common_housing_open_read");
  add(46, 46, "cpu_detection_lightpath_read"); add(47, 47, "common_me_status_read");
  add(48, 48, "common_torq_request_read"); add(49, 56, "common_i2c_status_read");
  add(57, 57, "common_config_backup_read"); add(59, 59, "psu_presence_std_read");
  add(62, 62, "common_power_level_presence_read"); add(63, 63, "fan_presence_read");
  add(64, 64, "common_availability_lightpath_read"); add(65, 65, "cpu_lightpath_read");
  add(66, 69, "common_dimm_lightpath_read"); add(70, 73, "fan_sys_lightpath_read");
  add(74, 74, "fan_psu_lightpath_read"); add(75, 75, "common_battery_lightpath_read");
  add(76, 77, "common_summary_lightpath_read"); add(78, 78, "common_bbu_lightpath_read");
  add(79, 79, "psu_std_lightpath_read"); add(80, 80, "common_power_level_lightpath_read");
  add(81, 84, "common_pci_lightpath_read"); add(85, 85, "common_hdd_raid_lightpath_read");
  add(86, 86, "common_hdd_lightpath_read"); add(87, 92, "hdd_array_lightpath_read");
  add(93, 94, "common_last_lightpath_read"); add(96, 96, "common_me_lightpath_read");
  add(97, 97, "torq_lightpath_read"); add(98, 98, "dev_empty_function"); add(99, 99, "common_local_monitor_read");
  add(100, 100, "common_power_button_override_read"); add(101, 101, "common_nmi_read");
  add(192, 192, "dev_empty_function"); add(254, 254, "torq_read");
  for (int n : {1, 2, 3, 240}) k.push_back({3, static_cast<uint16_t>(n), "common_storage_read_function"});
  for (int n = 4; n <= 15; ++n) k.push_back({3, static_cast<uint16_t>(n), "common_storage_read_function"});
  for (int n : {0, 1, 2, 3, 192, 193, 194}) k.push_back({4, static_cast<uint16_t>(n), "common_storage_read_function"});
  return k;
}

TEST_F(DeviceTable3862, RowsComeInOrderWithTheirFunctions) {
  const auto keys = family_3862_rows();
  // Both the library's count and the expected list must be 119.
  ASSERT_EQ(LIBFN(qmv_sys_get_device_count)(), 119);
  ASSERT_EQ(keys.size(), 119u);
  auto entry = LIBFN(qmv_sys_get_device_table_entry);
  for (size_t i = 0; i < keys.size(); ++i) {
    const DeviceEntry* e = entry(static_cast<int>(i));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->id, dev_id(keys[i].kind, keys[i].number)) << "row " << i;
    EXPECT_EQ(reinterpret_cast<void*>(e->read), keys[i].read ? sym(keys[i].read) : nullptr) << "row " << i;
    // Only the ambient row has a pre-check.
    EXPECT_EQ(e->pre_check != nullptr, i == 1) << "row " << i;
  }
  // The last row is 4/194 at index 118, and the entry function returns nullptr at 119. The entry
  // stored after the last row must still carry the terminator id.
  EXPECT_EQ(entry(118)->id, dev_id(4, 194));
  EXPECT_EQ(entry(119), nullptr);
  EXPECT_EQ((entry(118) + 1)->id, DEV_TERMINATOR_ID);
}

TEST_F(DeviceTable3862, RowRecordsMatchByteForByte) {
  // A vector, unlike the 3863 array, so the loops below can append generated cases.
  std::vector<RecordCase> cases = {
      {2, 6, "read", rec(6, 1, {0xFF, 0x02, 0, 0})},
      {2, 7, "read", rec(6, 1, {0xFF, 0x00, 0, 0})},
      {2, 6, "init", rec(7, 1, le32({2, 6}))},
      {2, 7, "init", rec(7, 1, le32({2, 7}))},
      {2, 6, "b", rec(2, 0, le32({1, 0xA0A}))},
      {2, 10, "read", rec(1, 1, {0x00, 0x00, 0x10, 0x27, 0x34, 0x08, 0x00, 0x00})},
      {2, 12, "read", rec(1, 1, {0x0A, 0x00, 0xE8, 0x03, 0xDC, 0x05, 0x00, 0x00})},
      {2, 10, "init", rec(7, 1, le32({3, 10}))},
      {2, 12, "init", rec(7, 1, le32({3, 12}))},
      {2, 11, "a", rec(7, 0, le32({0xF6}))},
      {2, 11, "b", rec(2, 0, le32({1, 1}))},
      {2, 13, "b", rec(2, 0, le32({1, 6}))},
      {2, 15, "b", rec(2, 0, le32({1, 6}))},
      {2, 16, "b", rec(2, 0, le32({1, 0x607}))},
      {2, 17, "b", rec(2, 0, le32({1, 0x607}))},
      {2, 17, "a", rec(7, 0, le32({0xF3}))},
      {2, 35, "read", rec(3, 1, le32({74}))},
      {2, 35, "b", rec(2, 0, le32({0x101, 0}))},
      {2, 35, "c", rec(6, 0, le32({3}))},
      {2, 39, "read", rec(1, 1, {13, 70, 0, 0})},
      {2, 42, "read", rec(1, 1, {16, 70, 0, 0})},
      {2, 39, "a", rec(7, 0, le32({0xF2}))},
      {2, 39, "b", rec(2, 0, le32({1, 7}))},
      {2, 39, "c", rec(6, 0, le32({1}))},
      {2, 42, "a", rec(7, 0, le32({0xF3}))},
      {2, 42, "b", rec(2, 0, le32({1, 8}))},
      {2, 42, "c", rec(6, 0, le32({0xB1}))},
      {2, 43, "read", rec(1, 1, {17, 70, 0, 0})},
      {2, 43, "b", rec(2, 0, le32({1, 8}))},
      {2, 43, "c", rec(6, 0, le32({1}))},
      {2, 63, "read", rec(3, 1, le32({3}))},
      {2, 63, "b", rec(2, 0, le32({1, 6}))},
      {2, 63, "c", rec(6, 0, le32({3}))},
      {2, 87, "read", {}},
      {2, 92, "b", rec(2, 0, le32({1, 0x404}))},
      {3, 10, "a", rec(3, 0, region(0, 0x1000, 1, 0xC0, 0))},
      {3, 15, "b", rec(8, 0, le32({0}))},
  };
  // Fans read tachs 0, 1, 2, 4, 3; the lightpath rows watch their sensors.
  const uint32_t tachs[5] = {0, 1, 2, 4, 3};
  // Fan rows 13 to 17 read the tach at tachs[n - 13], so row 16 reads tach 4 and row 17 reads tach
  // 3.
  for (uint16_t n = 13; n <= 17; ++n) cases.push_back({2, n, "read", rec(3, 1, le32({tachs[n - 13]}))});
  // Pairs of a lightpath row and the sensor its read record names; row 64, for instance, watches
  // sensor 29. Each row also gets a kind-2 descriptor {0x101, 0} in slot b.
  const std::pair<uint16_t, uint32_t> watched[] = {{64, 29}, {65, 31}, {79, 35}, {80, 36}, {96, 47},
                                                   {70, 39}, {71, 40}, {72, 41}, {73, 42}, {74, 43}};
  for (const auto& w : watched) {
    cases.push_back({2, w.first, "read", rec(3, 1, le32({w.second}))});
    cases.push_back({2, w.first, "b", rec(2, 0, le32({0x101, 0}))});
  }
  // Listed and generated cases alike get the same byte-for-byte check as the 3863 table.
  for (const auto& c : cases)
    EXPECT_EQ(bytes_of(field_of(row(c.kind, c.number), c.field)), c.bytes) << c.kind << "/" << c.number << " "
                                                                           << c.field;
  // Group names of three rows, each of which must match exactly.
  EXPECT_STREQ(row(2, 7)->group, "RAID");
  EXPECT_STREQ(row(2, 9)->group, "Batt");
  EXPECT_STREQ(row(2, 76)->group, "Volt");
}

}  // namespace
