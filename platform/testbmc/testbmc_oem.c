/* The maker's OEM personality of the test BMC: a small stateful stand-in for the BMC's own
 * commands (netFn 2Eh, enterprise number 10368, taken off by the simulator). Its defaults
 * come from STATEDIR/oem.data (a copy of platform/testbmc/oem.data, see the README):
 *
 *   config VALUE OBJECT BYTES...|"TEXT"   configuration value (E0h/01h, E0h/02h); restored
 *                                         by the E0h and DEh resets
 *   nvconfig VALUE OBJECT ...             the same, restored by the DFh and DEh resets
 *   seltext RECORD SEVERITY [code=X] [long="..."] [short="..."]
 *                                         texts of a SEL entry (72h, 43h, 45h); what is
 *                                         not given is refused with CBh
 *   datatext SENSORTYPE SEVERITY "TEXT"   text from a record's data (46h)
 *   sdcard VALUE                          SD card status (A4h function 18)
 *
 * Control keys (the plugin's control file): oem_busy=N answers the next N OEM requests
 * with C0h; oem_short=CMD_SUB (e.g. F5_72) answers that command with no data at all;
 * oem_refuse_value=ID refuses reads of that configuration value (CBh).
 */
#include "testbmc_oem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#define MAX_VALUES 512
#define VALUE_BYTES 64
#define MAX_SELTEXTS 64
#define TEXT_BYTES 300
#define DISPLAY_LINES 4
#define DISPLAY_BYTES 21

struct config_value {
    unsigned id, object;
    int nonvolatile;
    unsigned len;
    unsigned char data[VALUE_BYTES];
};

struct sel_text {
    unsigned record, severity;
    int has_code, has_long, has_short;
    unsigned long code;
    char long_text[TEXT_BYTES];
    char short_text[TEXT_BYTES];
};

struct data_text {
    unsigned sensor_type, severity;
    char text[TEXT_BYTES];
};

static char data_path[4096];
static char display_path[4096];
static struct config_value values[MAX_VALUES];
static int value_count;
static struct sel_text sel_texts[MAX_SELTEXTS];
static int sel_text_count;
static struct data_text data_texts[MAX_SELTEXTS];
static int data_text_count;
static unsigned sdcard = 0x03;
static char display[DISPLAY_LINES][DISPLAY_BYTES + 1];
static int busy_seen;
static const char *control;  /* the control text of the request being answered */

/* A quoted text or hex bytes from *p into out; returns the count. */
static unsigned parse_value(const char **p, unsigned char *out, unsigned max)
{
    const char *s = *p + strspn(*p, " \t");
    unsigned n = 0;
    if (*s == '"') {
        s++;
        while (*s && *s != '"' && n < max) {
            if (*s == '\\' && s[1] == 'x' && s[2] && s[3]) {
                char hex[3] = {s[2], s[3], 0};
                out[n++] = (unsigned char)strtoul(hex, NULL, 16);
                s += 4;
            } else if (*s == '\\' && s[1] == '0') {
                out[n++] = 0;
                s += 2;
            } else {
                out[n++] = (unsigned char)*s++;
            }
        }
        if (*s == '"')
            s++;
    } else {
        while (*s && *s != '\n' && *s != '#' && n < max) {
            char *end;
            unsigned long v = strtoul(s, &end, 16);
            if (end == s)
                break;
            out[n++] = (unsigned char)v;
            s = end + strspn(end, " \t");
        }
    }
    *p = s;
    return n;
}

/* key="text" in a seltext line. */
static int text_field(const char *line, const char *key, char *out)
{
    char pattern[32];
    snprintf(pattern, sizeof pattern, " %s=", key);
    const char *at = strstr(line, pattern);
    if (!at)
        return 0;
    const char *p = at + strlen(pattern);
    unsigned char buf[TEXT_BYTES];
    unsigned n = parse_value(&p, buf, TEXT_BYTES - 1);
    memcpy(out, buf, n);
    out[n] = 0;
    return 1;
}

static void load(int which)   /* 1 config, 2 nonvolatile, 3 both, 4 everything */
{
    FILE *f = fopen(data_path, "r");
    char line[1024];
    if (which == 4) {
        value_count = sel_text_count = data_text_count = 0;
    } else {
        /* drop the kinds restored, keep the others as they are */
        int kept = 0;
        for (int i = 0; i < value_count; i++) {
            int nv = values[i].nonvolatile;
            if ((nv && (which & 2)) || (!nv && (which & 1)))
                continue;
            values[kept++] = values[i];
        }
        value_count = kept;
    }
    if (!f)
        return;
    while (fgets(line, sizeof line, f)) {
        char word[16];
        unsigned a, b;
        int used = 0;
        if (sscanf(line, "%15s %i %i %n", word, (int *)&a, (int *)&b, &used) == 3 &&
            (!strcmp(word, "config") || !strcmp(word, "nvconfig"))) {
            int nv = !strcmp(word, "nvconfig");
            if (which != 4 && !((nv && (which & 2)) || (!nv && (which & 1))))
                continue;
            if (value_count >= MAX_VALUES)
                continue;
            struct config_value *v = &values[value_count++];
            const char *p = line + used;
            v->id = a;
            v->object = b;
            v->nonvolatile = nv;
            v->len = parse_value(&p, v->data, VALUE_BYTES);
            continue;
        }
        if (which != 4)
            continue;
        if (sscanf(line, "seltext %i %i", (int *)&a, (int *)&b) == 2 && sel_text_count < MAX_SELTEXTS) {
            struct sel_text *t = &sel_texts[sel_text_count++];
            memset(t, 0, sizeof *t);
            t->record = a;
            t->severity = b;
            const char *code = strstr(line, " code=");
            if (code) {
                t->has_code = 1;
                t->code = strtoul(code + 6, NULL, 0);
            }
            t->has_long = text_field(line, "long", t->long_text);
            t->has_short = text_field(line, "short", t->short_text);
        } else if (sscanf(line, "datatext %i %i %n", (int *)&a, (int *)&b, &used) == 2 &&
                   data_text_count < MAX_SELTEXTS) {
            struct data_text *t = &data_texts[data_text_count++];
            const char *p = line + used;
            unsigned char buf[TEXT_BYTES];
            unsigned n = parse_value(&p, buf, TEXT_BYTES - 1);
            t->sensor_type = a;
            t->severity = b;
            memcpy(t->text, buf, n);
            t->text[n] = 0;
        } else if (sscanf(line, "sdcard %i", (int *)&a) == 1) {
            sdcard = a;
        }
    }
    fclose(f);
}

void oem_init(const char *state_dir)
{
    snprintf(data_path, sizeof data_path, "%s/oem.data", state_dir);
    snprintf(display_path, sizeof display_path, "%s/display.log", state_dir);
    load(4);
}

void oem_control_changed(void)
{
    busy_seen = 0;
}

static struct config_value *find_value(unsigned id, unsigned object)
{
    for (int i = 0; i < value_count; i++)
        if (values[i].id == id && values[i].object == object)
            return &values[i];
    return NULL;
}

static struct sel_text *find_sel_text(unsigned record)
{
    for (int i = 0; i < sel_text_count; i++)
        if (sel_texts[i].record == record)
            return &sel_texts[i];
    return NULL;
}

/* The reply under construction: completion code, then the data after the enterprise number. */
struct reply {
    unsigned char cc;
    unsigned char data[256];
    unsigned len;
};

static void put(struct reply *r, const void *data, unsigned len)
{
    if (len > sizeof r->data - r->len)
        len = sizeof r->data - r->len;
    memcpy(r->data + r->len, data, len);
    r->len += len;
}

static void put_byte(struct reply *r, unsigned char b)
{
    put(r, &b, 1);
}

static int cleared(const unsigned char *d, unsigned len)
{
    static const unsigned char clr[] = {0x43, 0x4C, 0x52, 0xAA};
    return len >= 5 && !memcmp(d + 1, clr, sizeof clr);
}

static void config_space(const unsigned char *d, unsigned len, struct reply *r)
{
    if (len < 4) {
        r->cc = 0xC7;
        return;
    }
    unsigned object = d[1], id = d[2] | d[3] << 8;
    struct config_value *v = find_value(id, object);
    char refused[32];
    if (d[0] == 0x01) {
        if (!v || (control_value(control, "oem_refuse_value", refused, sizeof refused) &&
                   strtoul(refused, NULL, 0) == id)) {
            r->cc = 0xCB;
            return;
        }
        put_byte(r, (unsigned char)v->len);
        put(r, v->data, v->len);
    } else if (d[0] == 0x02) {
        unsigned n = len >= 5 ? d[4] : 0;
        if (len < 5 || n > VALUE_BYTES || n > len - 5) {
            r->cc = 0xC7;
            return;
        }
        if (!v && value_count < MAX_VALUES) {
            v = &values[value_count++];
            v->id = id;
            v->object = object;
            v->nonvolatile = 0;
        }
        if (!v) {
            r->cc = 0xC4;
            return;
        }
        v->len = n;
        memcpy(v->data, d + 5, n);
    } else {
        r->cc = 0xCC;
    }
}

/* Texts of a SEL entry: 9 bytes of no interest, severity, total length, then the text. */
static void text_reply(struct reply *r, unsigned severity, const char *text, unsigned offset, unsigned most)
{
    static const unsigned char filler[9] = {0};
    unsigned total = (unsigned)strlen(text);
    put(r, filler, sizeof filler);
    put_byte(r, (unsigned char)severity);
    put_byte(r, (unsigned char)(total > 255 ? 255 : total));
    unsigned n = offset < total ? total - offset : 0;
    if (n > most)
        n = most;
    put(r, text + (offset < total ? offset : total), n);
}

static void oem_f5(const unsigned char *d, unsigned len, struct reply *r)
{
    unsigned char sub = d[0];
    switch (sub) {
    case 0x72: { /* error code of a SEL entry */
        struct sel_text *t = len >= 4 ? find_sel_text(d[2] | d[3] << 8) : NULL;
        if (!t || !t->has_code) {
            r->cc = 0xCB;
            return;
        }
        unsigned char b[5] = {(unsigned char)t->code, (unsigned char)(t->code >> 8),
                              (unsigned char)(t->code >> 16), (unsigned char)(t->code >> 24),
                              (unsigned char)t->severity};
        put(r, b, sizeof b);
        return;
    }
    case 0x43: { /* long text, 8 bytes at an offset, and a trailing zero */
        struct sel_text *t = len >= 5 ? find_sel_text(d[1] | d[2] << 8) : NULL;
        if (!t || !t->has_long) {
            r->cc = 0xCB;
            return;
        }
        text_reply(r, t->severity, t->long_text, d[3], d[4] < 8 ? d[4] : 8);
        put_byte(r, 0);
        return;
    }
    case 0x45: { /* short text */
        struct sel_text *t = len >= 3 ? find_sel_text(d[1] | d[2] << 8) : NULL;
        if (!t || !t->has_short) {
            r->cc = 0xCB;
            return;
        }
        text_reply(r, t->severity, t->short_text, 0, 20);
        return;
    }
    case 0x46: { /* text from a record's data, by its sensor type */
        if (len < 8) {
            r->cc = 0xC7;
            return;
        }
        for (int i = 0; i < data_text_count; i++) {
            if (data_texts[i].sensor_type == d[2]) {
                unsigned n = (unsigned)strlen(data_texts[i].text);
                if (n > 20)
                    n = 20;
                put_byte(r, (unsigned char)data_texts[i].severity);
                put_byte(r, (unsigned char)n);
                put(r, data_texts[i].text, n);
                return;
            }
        }
        r->cc = 0xCB;
        return;
    }
    case 0xDE: /* factory settings: everything */
    case 0xDF: /* non-volatile variables */
    case 0xE0: /* configuration space */
        if (!cleared(d, len)) {
            r->cc = 0xCC;
            return;
        }
        load(sub == 0xDE ? 3 : sub == 0xDF ? 2 : 1);
        return;
    case 0xA4: /* miscellaneous control: function 18 is the SD card status */
        if (len < 2 || d[1] != 18) {
            r->cc = 0xCC;
            return;
        }
        put_byte(r, (unsigned char)sdcard);
        return;
    case 0xF8: /* delete a user */
        if (len < 2)
            r->cc = 0xC7;
        return;
    default:
        r->cc = 0xC1;
    }
}

static void system_display(const unsigned char *d, unsigned len, struct reply *r)
{
    /* 02h, line, 00h, 00h, length + 1, 00h, text */
    if (len < 6 || d[0] != 0x02 || d[1] >= DISPLAY_LINES || d[4] == 0 || d[4] - 1u != len - 6 ||
        len - 6 > DISPLAY_BYTES - 1) {
        r->cc = len < 6 ? 0xC7 : 0xCC;
        return;
    }
    memcpy(display[d[1]], d + 6, len - 6);
    display[d[1]][len - 6] = 0;
    FILE *f = fopen(display_path, "a");
    if (f) {
        fprintf(f, "LINE %u LENGTH %u \"%s\"\n", d[1], d[4], display[d[1]]);
        fclose(f);
    }
}

int oem_answer(const char *control_text, unsigned char cmd, const unsigned char *d, unsigned len,
               unsigned char *rdata, unsigned int *rdata_len)
{
    struct reply r;
    char key[32], v[64];
    memset(&r, 0, sizeof r);
    if (len < 1)
        return 0;
    control = control_text;
    if (control_value(control_text, "oem_busy", v, sizeof v) && busy_seen < atoi(v)) {
        busy_seen++;
        r.cc = 0xC0;
    } else if (cmd == 0xE0) {
        config_space(d, len, &r);
    } else if (cmd == 0xF5) {
        oem_f5(d, len, &r);
    } else if (cmd == 0x10) {
        system_display(d, len, &r);
    } else {
        return 0;
    }
    snprintf(key, sizeof key, "%02X_%02X", cmd, d[0]);
    if (r.cc == 0 && control_value(control_text, "oem_short", v, sizeof v) && !strcasecmp(v, key))
        r.len = 0;
    if (r.cc == 0xC1)
        return 0;
    rdata[0] = r.cc;
    memcpy(rdata + 1, r.data, r.len);
    *rdata_len = r.len + 1;
    return 1;
}
