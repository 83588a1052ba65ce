/* Test BMC plugin for ipmi_sim (loadlib "libtestbmc_plugin.so" "[PID:]STATEDIR" in lan.conf).
 * Answers what the simulator refuses on its own and the flash tool needs: Cold and Warm
 * Reset, chassis control and status, and the maker's OEM commands (netFn 2Eh, enterprise
 * number 10368; the stateful personality is in testbmc_oem.c). It also answers Get Device ID,
 * so that the BMC can stay "rebooting" for a while after a reset, and plays a blade chassis
 * behind the BMC (netFn 30h, see "Blade chassis" below).
 *
 * STATEDIR/control (read again before every request; key=value lines, values in C
 * notation; a rewrite of the file restarts the counters):
 *   reset_polls=K        after each accepted reset, the BMC refuses the next K
 *                        Get Device ID requests (default 0)
 *   reset_cc=0xD5        completion code of those refusals
 *   cold_reset_fail=N    the first N Cold Resets are refused (default 0) ...
 *   cold_reset_cc=0xFF   ... with this completion code
 *   chassis_cc=0         completion code of Chassis Control (non-zero: power unchanged)
 *   device_id=0x14       the BMC's device ID byte from now on
 *   aux=0x01,0x05,0x00,0x41  the BMC's auxiliary firmware revision bytes
 *   oem_F5_07=00 01      reply to OEM command F5h sub-function 07h: completion code, then
 *                        the data after the enterprise number (hex bytes); the defaults
 *                        accept the firmware selector (F5h/07h) and the update-log entry
 *                        (F5h/85h); any other OEM request gets C1h
 *
 * With PID given, the simulator ends itself once that process is gone, so a test runner
 * killed without a chance to clean up leaves no simulator behind.
 *
 * STATEDIR/plugin.log: one line per request answered here,
 *   MC=20 N=18 C=02 D= P=00 R=
 * with the controller, the netFn/LUN byte, the command, the request data (OEM requests
 * with their enterprise number bytes), the completion code and the response data.
 */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <OpenIPMI/mcserv.h>
#include <OpenIPMI/ipmi_msgbits.h>
#include <OpenIPMI/serv.h>

#include "testbmc_oem.h"

#define MAKER_IANA 0x002880
#define BMC_ADDR 0x20
#define MAX_MCS 8

struct mc_identity {
    unsigned char addr;
    unsigned char id[15];
};

struct control {
    int reset_polls;
    int reset_cc;
    int cold_reset_fail;
    int cold_reset_cc;
    int chassis_cc;
    int device_id; /* -1: as configured */
    int aux_set;
    unsigned char aux[4];
};

static sys_data_t *sys;
static char state_dir[PATH_MAX - 32];
static struct mc_identity mcs[MAX_MCS];
static int mc_count;
static struct control ctl;
static struct stat ctl_stat;   /* which control file the counters belong to */
static int cold_resets_seen;    /* since the control file was written */
static int polls_to_refuse;
static int power_on = 1;
static unsigned char last_power_event;

static void path_in_state(char *buf, size_t size, const char *name)
{
    snprintf(buf, size, "%s/%s", state_dir, name);
}

static void log_request(lmc_data_t *mc, msg_t *msg, const unsigned char *rdata,
                        unsigned int rdata_len)
{
    char path[PATH_MAX];
    path_in_state(path, sizeof path, "plugin.log");
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    fprintf(f, "MC=%02X N=%02X C=%02X D=", sys->mc_get_ipmb(mc),
            (unsigned)((msg->netfn << 2) | (msg->rs_lun & 3)), msg->cmd);
    const char *sep = "";
    if (msg->netfn == 0x2E) {
        fprintf(f, "%02X %02X %02X", MAKER_IANA & 0xFF, (MAKER_IANA >> 8) & 0xFF,
                (MAKER_IANA >> 16) & 0xFF);
        sep = " ";
    }
    for (unsigned int i = 0; i < msg->len; i++, sep = " ")
        fprintf(f, "%s%02X", sep, msg->data[i]);
    fprintf(f, " P=%02X R=", rdata_len ? rdata[0] : 0xFF);
    sep = "";
    if (msg->netfn == 0x2E) {
        fprintf(f, "%02X %02X %02X", MAKER_IANA & 0xFF, (MAKER_IANA >> 8) & 0xFF,
                (MAKER_IANA >> 16) & 0xFF);
        sep = " ";
    }
    for (unsigned int i = 1; i < rdata_len; i++, sep = " ")
        fprintf(f, "%s%02X", sep, rdata[i]);
    fputc('\n', f);
    fclose(f);
}

static int parse_int(const char *s, int dflt)
{
    char *end;
    errno = 0;
    long v = strtol(s, &end, 0);
    if (errno || end == s)
        return dflt;
    return (int)v;
}

/* Finds "key=" in the control text and returns its value (up to the line end) in buf. */
int control_value(const char *text, const char *key, char *buf, size_t size)
{
    size_t klen = strlen(key);
    for (const char *line = text; line && *line; line = strchr(line, '\n'), line = line ? line + 1 : NULL) {
        while (*line == ' ' || *line == '\t')
            line++;
        if (!strncmp(line, key, klen) && line[klen] == '=') {
            const char *v = line + klen + 1;
            size_t n = strcspn(v, "\r\n");
            if (n >= size)
                n = size - 1;
            memcpy(buf, v, n);
            buf[n] = 0;
            return 1;
        }
    }
    return 0;
}

static char control_text[65536];

static void read_control(void)
{
    char path[PATH_MAX], v[256];
    struct stat st;
    path_in_state(path, sizeof path, "control");
    memset(&ctl, 0, sizeof ctl);
    ctl.reset_cc = 0xD5;
    ctl.cold_reset_cc = 0xFF;
    ctl.device_id = -1;
    control_text[0] = 0;
    if (stat(path, &st) == 0) {
        if (st.st_ino != ctl_stat.st_ino || st.st_mtim.tv_sec != ctl_stat.st_mtim.tv_sec ||
            st.st_mtim.tv_nsec != ctl_stat.st_mtim.tv_nsec || st.st_size != ctl_stat.st_size) {
            ctl_stat = st;
            cold_resets_seen = 0;
            polls_to_refuse = 0;
            oem_control_changed();
        }
        FILE *f = fopen(path, "r");
        if (f) {
            size_t n = fread(control_text, 1, sizeof control_text - 1, f);
            control_text[n] = 0;
            fclose(f);
        }
    }
    if (control_value(control_text, "reset_polls", v, sizeof v))
        ctl.reset_polls = parse_int(v, 0);
    if (control_value(control_text, "reset_cc", v, sizeof v))
        ctl.reset_cc = parse_int(v, 0xD5) & 0xFF;
    if (control_value(control_text, "cold_reset_fail", v, sizeof v))
        ctl.cold_reset_fail = parse_int(v, 0);
    if (control_value(control_text, "cold_reset_cc", v, sizeof v))
        ctl.cold_reset_cc = parse_int(v, 0xFF) & 0xFF;
    if (control_value(control_text, "chassis_cc", v, sizeof v))
        ctl.chassis_cc = parse_int(v, 0) & 0xFF;
    if (control_value(control_text, "device_id", v, sizeof v))
        ctl.device_id = parse_int(v, -1) & 0xFF;
    if (control_value(control_text, "aux", v, sizeof v)) {
        char *p = v;
        for (int i = 0; i < 4; i++) {
            ctl.aux[i] = (unsigned char)strtoul(p, &p, 0);
            p += strspn(p, ", ");
        }
        ctl.aux_set = 1;
    }
}

/* Hex bytes "00 80 28" into out; returns the count. */
static unsigned int parse_bytes(const char *s, unsigned char *out, unsigned int max)
{
    unsigned int n = 0;
    while (*s && n < max) {
        s += strspn(s, " ,\t");
        if (!*s)
            break;
        char *end;
        unsigned long v = strtoul(s, &end, 16);
        if (end == s)
            break;
        out[n++] = (unsigned char)v;
        s = end;
    }
    return n;
}

static struct mc_identity *identity_of(unsigned char addr)
{
    for (int i = 0; i < mc_count; i++)
        if (mcs[i].addr == addr)
            return &mcs[i];
    return NULL;
}

/* The simulator's own Get Device ID answer is built from the mc_add lines of bmc.emu;
 * since this plugin takes the command over, it builds the same bytes from the same lines. */
static void read_identities(void)
{
    char path[PATH_MAX], line[1024];
    path_in_state(path, sizeof path, "bmc.emu");
    FILE *f = fopen(path, "r");
    if (!f)
        return;
    while (fgets(line, sizeof line, f) && mc_count < MAX_MCS) {
        char sdrs[32];
        unsigned int addr, devid, rev, fwmaj, fwmin, support, manuf, product;
        if (sscanf(line, "mc_add %x %x %31s %x %x %x %x %x %x", &addr, &devid, sdrs, &rev,
                   &fwmaj, &fwmin, &support, &manuf, &product) != 9)
            continue;
        struct mc_identity *m = &mcs[mc_count++];
        int has_sdrs = !strcmp(sdrs, "has-device-sdrs") || strtoul(sdrs, NULL, 16) != 0;
        unsigned char id[15] = {
            (unsigned char)devid, (unsigned char)((has_sdrs ? 0x80 : 0) | (rev & 0x0F)),
            (unsigned char)(fwmaj & 0x7F), (unsigned char)fwmin, 0x02, (unsigned char)support,
            (unsigned char)manuf, (unsigned char)(manuf >> 8), (unsigned char)(manuf >> 16),
            (unsigned char)product, (unsigned char)(product >> 8), 0, 0, 0, 0};
        m->addr = (unsigned char)addr;
        memcpy(m->id, id, sizeof id);
    }
    fclose(f);
}

static void answer(unsigned char *rdata, unsigned int *rdata_len, unsigned char cc,
                   const unsigned char *data, unsigned int len)
{
    rdata[0] = cc;
    if (len)
        memcpy(rdata + 1, data, len);
    *rdata_len = len + 1;
}

static void handle_get_device_id(lmc_data_t *mc, msg_t *msg, unsigned char *rdata,
                                 unsigned int *rdata_len, void *cb_data)
{
    (void)cb_data;
    read_control();
    unsigned char addr = sys->mc_get_ipmb(mc);
    struct mc_identity *m = identity_of(addr);
    if (addr == BMC_ADDR && polls_to_refuse > 0) {
        polls_to_refuse--;
        answer(rdata, rdata_len, (unsigned char)ctl.reset_cc, NULL, 0);
    } else if (!m) {
        answer(rdata, rdata_len, 0xC1, NULL, 0);
    } else {
        unsigned char id[15];
        memcpy(id, m->id, sizeof id);
        if (addr == BMC_ADDR && ctl.device_id >= 0)
            id[0] = (unsigned char)ctl.device_id;
        if (addr == BMC_ADDR && ctl.aux_set)
            memcpy(id + 11, ctl.aux, 4);
        answer(rdata, rdata_len, 0, id, sizeof id);
    }
    log_request(mc, msg, rdata, *rdata_len);
}

static void handle_reset(lmc_data_t *mc, msg_t *msg, unsigned char *rdata,
                         unsigned int *rdata_len, void *cb_data)
{
    (void)cb_data;
    read_control();
    unsigned char cc = 0;
    if (msg->cmd == 0x02 && sys->mc_get_ipmb(mc) == BMC_ADDR &&
        cold_resets_seen++ < ctl.cold_reset_fail)
        cc = (unsigned char)ctl.cold_reset_cc;
    if (cc == 0 && sys->mc_get_ipmb(mc) == BMC_ADDR)
        polls_to_refuse = ctl.reset_polls;
    answer(rdata, rdata_len, cc, NULL, 0);
    log_request(mc, msg, rdata, *rdata_len);
}

static void handle_chassis_control(lmc_data_t *mc, msg_t *msg, unsigned char *rdata,
                                   unsigned int *rdata_len, void *cb_data)
{
    (void)cb_data;
    read_control();
    unsigned char cc = (unsigned char)ctl.chassis_cc;
    if (msg->len < 1) {
        cc = 0xC7;
    } else if (cc == 0) {
        switch (msg->data[0] & 0x0F) {
        case 0: /* power down */
        case 5: /* soft shutdown */
            power_on = 0;
            break;
        case 1: /* power up */
            power_on = 1;
            last_power_event = 0x10; /* power on by command */
            break;
        case 2: /* power cycle */
        case 3: /* hard reset */
            power_on = 1;
            last_power_event = 0x10;
            break;
        case 4: /* diagnostic interrupt */
            break;
        default:
            cc = 0xCC;
        }
    }
    answer(rdata, rdata_len, cc, NULL, 0);
    log_request(mc, msg, rdata, *rdata_len);
}

static void handle_chassis_status(lmc_data_t *mc, msg_t *msg, unsigned char *rdata,
                                  unsigned int *rdata_len, void *cb_data)
{
    (void)cb_data;
    (void)msg;
    (void)mc;
    /* power restore policy "always off" (00b in bits 6-5), no faults */
    unsigned char status[3] = {(unsigned char)(power_on ? 0x01 : 0x00), last_power_event, 0x00};
    answer(rdata, rdata_len, 0, status, sizeof status);
}

/* ---- Blade chassis -------------------------------------------------------------------
 * netFn 30h: LUN 0 the server blade, LUN 1 the chassis management firmware. The chassis is
 * what the control file says (hex bytes, completion code first, then the response data):
 *   blade_L_CC=00 41 42         reply of LUN L, command CC to any request
 *   blade_L_CC_UU=CB            ... to a request whose first data byte (the unit) is UU
 *   blade_L_CC_UUVV=00 41       ... to a request of exactly these data bytes (up to 8)
 *   blade_busy_L_CC[_UU...]=N   the first N such requests get C0h (node busy)
 *   blade_lan_P=00 06 91 ...    reply of the OEM LAN-port request F1h/34h for port P
 * Without a key a command gets C1h. Writes are kept and answer the reads after them: agent
 * address, netmask, gateway (LUN 1 A0h-A2h, read by 80h-82h), chassis local and GMT time
 * (C0h/C2h, read by C1h/C3h). The fan test (F3h) and the SEL deletion (D3h) are accepted.
 * Every request is logged like the others. */

#define BLADE_NETFN 0x30
#define BLADE_BUSY_KEYS 64

struct blade_stored {
    unsigned char read_cmd;
    int set;
    unsigned char bytes[4];
};

static struct blade_stored blade_writes[] = {
    {0x80, 0, {0}}, {0x81, 0, {0}}, {0x82, 0, {0}}, /* written by A0h-A2h */
    {0xC1, 0, {0}}, {0xC3, 0, {0}},                 /* written by C0h, C2h */
};

static struct {
    char key[48];
    int used;
} blade_busy[BLADE_BUSY_KEYS];
static int blade_busy_count;
static struct stat blade_ctl_stat; /* the control file the busy counters belong to */

static struct blade_stored *blade_stored_for(unsigned char read_cmd)
{
    for (size_t i = 0; i < sizeof blade_writes / sizeof blade_writes[0]; i++)
        if (blade_writes[i].read_cmd == read_cmd)
            return &blade_writes[i];
    return NULL;
}

/* Reads the control file; a rewritten file restarts the busy counters. */
static void blade_read_control(void)
{
    read_control();
    if (ctl_stat.st_ino != blade_ctl_stat.st_ino || ctl_stat.st_size != blade_ctl_stat.st_size ||
        ctl_stat.st_mtim.tv_sec != blade_ctl_stat.st_mtim.tv_sec ||
        ctl_stat.st_mtim.tv_nsec != blade_ctl_stat.st_mtim.tv_nsec) {
        blade_ctl_stat = ctl_stat;
        blade_busy_count = 0;
    }
}

/* True while the busy key still refuses requests (each call counts one). */
static int blade_still_busy(const char *busy_key)
{
    char v[32];
    if (!control_value(control_text, busy_key, v, sizeof v))
        return 0;
    int i;
    for (i = 0; i < blade_busy_count; i++)
        if (!strcmp(blade_busy[i].key, busy_key))
            break;
    if (i == blade_busy_count) {
        if (blade_busy_count == BLADE_BUSY_KEYS)
            return 0;
        snprintf(blade_busy[i].key, sizeof blade_busy[i].key, "%s", busy_key);
        blade_busy[i].used = 0;
        blade_busy_count++;
    }
    return blade_busy[i].used++ < parse_int(v, 0);
}

/* The reply of a key: completion code and data from its hex bytes; 0 when the key is absent. */
static int blade_keyed_reply(const char *key, unsigned char *rdata, unsigned int *rdata_len)
{
    char v[1024];
    unsigned char reply[256];
    unsigned int n;
    if (!control_value(control_text, key, v, sizeof v) || (n = parse_bytes(v, reply, sizeof reply)) == 0)
        return 0;
    answer(rdata, rdata_len, reply[0], reply + 1, n - 1);
    return 1;
}

/* Key of a blade request: "blade_L_CC", then "_" and the first `bytes` request data bytes. */
static void blade_key(char *key, size_t size, unsigned char lun, const msg_t *msg, unsigned int bytes)
{
    int at = snprintf(key, size, "blade_%u_%02X", lun, msg->cmd);
    if (bytes)
        at += snprintf(key + at, size - at, "_");
    for (unsigned int i = 0; i < bytes && at < (int)size; i++)
        at += snprintf(key + at, size - at, "%02X", msg->data[i]);
}

static void blade_answer(unsigned char lun, msg_t *msg, unsigned char *rdata, unsigned int *rdata_len)
{
    char key[40], busy_key[48];
    struct blade_stored *stored;
    /* Keys with the whole request data first, then its first byte (the unit), then none. */
    unsigned int prefixes[3], count = 0;
    if (msg->len > 1 && msg->len <= 8)
        prefixes[count++] = msg->len;
    if (msg->len > 0)
        prefixes[count++] = 1;
    prefixes[count++] = 0;
    for (unsigned int i = 0; i < count; i++) {
        blade_key(key, sizeof key, lun, msg, prefixes[i]);
        snprintf(busy_key, sizeof busy_key, "blade_busy_%s", key + 6);
        if (blade_still_busy(busy_key)) {
            answer(rdata, rdata_len, 0xC0, NULL, 0);
            return;
        }
    }
    if (lun == 1 && msg->cmd >= 0xA0 && msg->cmd <= 0xA2 && msg->len == 4 &&
        (stored = blade_stored_for((unsigned char)(0x80 + msg->cmd - 0xA0)))) {
        stored->set = 1;
        memcpy(stored->bytes, msg->data, 4);
        answer(rdata, rdata_len, 0, NULL, 0);
        return;
    }
    if (lun == 1 && (msg->cmd == 0xC0 || msg->cmd == 0xC2) && msg->len == 4 &&
        (stored = blade_stored_for((unsigned char)(msg->cmd + 1)))) {
        stored->set = 1;
        memcpy(stored->bytes, msg->data, 4);
        answer(rdata, rdata_len, 0, NULL, 0);
        return;
    }
    if (lun == 1 && (stored = blade_stored_for(msg->cmd)) && stored->set) {
        answer(rdata, rdata_len, 0, stored->bytes, 4);
        return;
    }
    for (unsigned int i = 0; i < count; i++) {
        blade_key(key, sizeof key, lun, msg, prefixes[i]);
        if (blade_keyed_reply(key, rdata, rdata_len))
            return;
    }
    if (lun == 1 && (msg->cmd == 0xF3 || msg->cmd == 0xD3)) {
        answer(rdata, rdata_len, 0, NULL, 0); /* fan test, SEL deletion */
        return;
    }
    answer(rdata, rdata_len, 0xC1, NULL, 0);
}

static void handle_blade(lmc_data_t *mc, msg_t *msg, unsigned char *rdata,
                         unsigned int *rdata_len, void *cb_data)
{
    (void)cb_data;
    blade_read_control();
    blade_answer((unsigned char)(msg->rs_lun & 3), msg, rdata, rdata_len);
    log_request(mc, msg, rdata, *rdata_len);
}

/* The OEM LAN-port request (F1h, sub-function 34h, port byte): 1 when answered here. */
static int blade_lan_port(msg_t *msg, unsigned char *rdata, unsigned int *rdata_len)
{
    char key[32];
    if (msg->cmd != 0xF1 || msg->len < 2 || msg->data[0] != 0x34)
        return 0;
    blade_read_control();
    snprintf(key, sizeof key, "blade_lan_%u", msg->data[1]);
    if (!blade_keyed_reply(key, rdata, rdata_len))
        answer(rdata, rdata_len, 0xC1, NULL, 0);
    return 1;
}

static int blade_register(void)
{
    int rv = 0;
    for (unsigned int cmd = 0; cmd < 256; cmd++)
        rv |= ipmi_emu_register_cmd_handler(BLADE_NETFN, (unsigned char)cmd, handle_blade, NULL);
    return rv;
}

static void handle_oem(lmc_data_t *mc, msg_t *msg, unsigned char *rdata,
                       unsigned int *rdata_len, void *cb_data)
{
    (void)cb_data;
    read_control();
    /* the simulator has taken the enterprise number off the request and puts it in front
     * of the response itself */
    char key[32], v[1024];
    unsigned char sub = msg->len ? msg->data[0] : 0xFF;
    unsigned char reply[256];
    unsigned int n;
    if (blade_lan_port(msg, rdata, rdata_len)) {
        log_request(mc, msg, rdata, *rdata_len);
        return;
    }
    snprintf(key, sizeof key, "oem_%02X_%02X", msg->cmd, sub);
    if (!control_value(control_text, key, v, sizeof v)) {
        snprintf(key, sizeof key, "oem_%02x_%02x", msg->cmd, sub);
        if (!control_value(control_text, key, v, sizeof v))
            v[0] = 0;
    }
    if (v[0] && (n = parse_bytes(v, reply, sizeof reply)) > 0) {
        answer(rdata, rdata_len, reply[0], reply + 1, n - 1);
    } else if (oem_answer(control_text, msg->cmd, msg->data, msg->len, rdata, rdata_len)) {
        /* the maker's OEM personality */
    } else if (msg->cmd == 0xF5 && (sub == 0x07 || sub == 0x85) && msg->len >= 2) {
        answer(rdata, rdata_len, 0, NULL, 0); /* firmware selector, update-log entry */
    } else {
        answer(rdata, rdata_len, 0xC1, NULL, 0);
    }
    log_request(mc, msg, rdata, *rdata_len);
}

int ipmi_sim_module_print_version(sys_data_t *s, char *options)
{
    (void)s;
    (void)options;
    printf("testbmc plugin 1\n");
    return 0;
}

static pid_t owner;
static ipmi_timer_t *owner_timer;

static void check_owner(void *cb_data)
{
    (void)cb_data;
    if (kill(owner, 0) < 0 && errno == ESRCH)
        _exit(0);
    struct timeval tv = {1, 0};
    sys->start_timer(owner_timer, &tv);
}

int ipmi_sim_module_init(sys_data_t *s, const char *options)
{
    sys = s;
    if (options && isdigit((unsigned char)*options)) {
        char *end;
        long pid = strtol(options, &end, 10);
        if (*end == ':') {
            owner = (pid_t)pid;
            options = end + 1;
        }
    }
    if (owner > 0 && sys->alloc_timer(sys, check_owner, NULL, &owner_timer) == 0) {
        struct timeval tv = {1, 0};
        sys->start_timer(owner_timer, &tv);
    }
    if (!options || !*options || strlen(options) >= sizeof state_dir) {
        fprintf(stderr, "testbmc plugin: the state directory is missing\n");
        return EINVAL;
    }
    strcpy(state_dir, options);
    read_identities();
    oem_init(state_dir);
    int rv = 0;
    rv |= ipmi_emu_register_cmd_handler(IPMI_APP_NETFN, IPMI_GET_DEVICE_ID_CMD,
                                        handle_get_device_id, NULL);
    rv |= ipmi_emu_register_cmd_handler(IPMI_APP_NETFN, IPMI_COLD_RESET_CMD, handle_reset, NULL);
    rv |= ipmi_emu_register_cmd_handler(IPMI_APP_NETFN, IPMI_WARM_RESET_CMD, handle_reset, NULL);
    rv |= ipmi_emu_register_cmd_handler(IPMI_CHASSIS_NETFN, IPMI_CHASSIS_CONTROL_CMD,
                                        handle_chassis_control, NULL);
    rv |= ipmi_emu_register_cmd_handler(IPMI_CHASSIS_NETFN, IPMI_GET_CHASSIS_STATUS_CMD,
                                        handle_chassis_status, NULL);
    rv |= ipmi_emu_register_iana_handler(MAKER_IANA, handle_oem, NULL);
    rv |= blade_register();
    return rv;
}
