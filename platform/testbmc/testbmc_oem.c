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
 *   fan SENSOR CURRENT NOMINAL | fan SENSOR refuse
 *                                         maximum speeds of a fan (33h, raw) or CBh
 *   pwm INDEX VALUE                       PWM control value of a fan-control index (2Dh)
 *   signal INDEX NEXT ENTITY INSTANCE TYPE STATUS FLAGS GIVEN "NAME"
 *                                         one component status signal of the 40h chain
 *   module INDEX STATUS CONFIG APPROVED MHZ RAWSIZE SPD
 *                                         a memory module (48h, 49h, 07h/05h, F1h/18h; "-"
 *                                         refuses that request); SPD full, first (the second
 *                                         half refused) or none
 *   eeprom INDEX BYTES...                 EEPROM version record (12h, 16 bytes)
 *   tftp SELECT STATUS/PROGRESS...        the status sequence a TFTP flash with that select
 *                                         value runs through, one step per 0Dh poll
 *   cli "COMMAND" "OUTPUT"                output of a test command (2Eh)
 *
 * Control keys (the plugin's control file): oem_busy=N answers the next N OEM requests
 * with C0h; oem_short=CMD_SUB (e.g. F5_72) answers that command with no data at all;
 * oem_refuse_value=ID refuses reads of that configuration value (CBh); oem_refuse_write=ID
 * refuses writes of it (CCh) and keeps the value; oem_empty_value=ID answers reads of that
 * value with 13h and no data; oem_write_02=ID answers writes of that value with 02h and keeps
 * the value as it was.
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

#define MAX_FANS 8
#define MAX_SIGNALS 64
#define MAX_MODULES 16
#define MAX_STEPS 16
#define MAX_CLI 8
#define CLI_BYTES 20000

struct fan { unsigned sensor; int refused; unsigned char current, nominal; };
struct pwm { unsigned index, value; };
struct signal { unsigned index, next; unsigned char bytes[22]; };
struct module { unsigned index; int status, config, approved, mhz, size; int spd; /* 2 full, 1 first, 0 none */ };
struct tftp { unsigned select, steps; unsigned char status[MAX_STEPS], progress[MAX_STEPS]; };
struct cli { char command[64]; char *output; size_t length; };

static struct fan fans[MAX_FANS];
static int fan_count;
static struct pwm pwms[MAX_FANS];
static int pwm_count;
static struct signal signals[MAX_SIGNALS];
static int signal_count;
static struct module modules[MAX_MODULES];
static int module_count;
static unsigned char eeproms[2][16];
static struct tftp tftps[4];
static int tftp_count;
static struct cli clis[MAX_CLI];
static int cli_count;
static unsigned char led_identify, led_error, css_testmode;
static unsigned selector = 1, image = 1;
static int fan_test_reads;        /* reads of 2405h left that still see the test running */
static struct tftp *flash;        /* the running TFTP flash */
static unsigned flash_step;
static const char *cli_output;    /* output of the command being fetched */
static size_t cli_length, cli_offset;
static unsigned char cli_next;
static int web_polls;             /* "stat m" polls after a reset before the web server runs */

static int field(const char **p)   /* a number or "-" (-1) */
{
    const char *s = *p + strspn(*p, " \t");
    char *end;
    if (*s == '-') {
        *p = s + 1;
        return -1;
    }
    long v = strtol(s, &end, 0);
    *p = end;
    return (int)v;
}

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
            } else if (*s == '\\' && s[1] == 'n') {
                out[n++] = '\n';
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

static void load_device_line(const char *line)
{
    const char *p = line;
    char word[16];
    int used = 0;
    if (sscanf(line, "%15s %n", word, &used) != 1)
        return;
    p = line + used;
    if (!strcmp(word, "fan") && fan_count < MAX_FANS) {
        struct fan *f = &fans[fan_count++];
        f->sensor = (unsigned)field(&p);
        f->refused = strstr(p, "refuse") != NULL;
        if (!f->refused) {
            f->current = (unsigned char)field(&p);
            f->nominal = (unsigned char)field(&p);
        }
    } else if (!strcmp(word, "pwm") && pwm_count < MAX_FANS) {
        pwms[pwm_count].index = (unsigned)field(&p);
        pwms[pwm_count++].value = (unsigned)field(&p);
    } else if (!strcmp(word, "signal") && signal_count < MAX_SIGNALS) {
        struct signal *g = &signals[signal_count++];
        memset(g, 0, sizeof *g);
        g->index = (unsigned)field(&p);
        g->next = (unsigned)field(&p);
        for (int i = 0; i < 6; i++)
            g->bytes[i] = (unsigned char)field(&p);
        unsigned char name[32];
        unsigned n = parse_value(&p, name, 16);
        memcpy(g->bytes + 6, name, n);
    } else if (!strcmp(word, "module") && module_count < MAX_MODULES) {
        struct module *m = &modules[module_count++];
        m->index = (unsigned)field(&p);
        m->status = field(&p);
        m->config = field(&p);
        m->approved = field(&p);
        m->mhz = field(&p);
        m->size = field(&p);
        p += strspn(p, " \t");
        m->spd = !strncmp(p, "full", 4) ? 2 : !strncmp(p, "first", 5) ? 1 : 0;
    } else if (!strcmp(word, "eeprom")) {
        int i = field(&p);
        if (i == 0 || i == 1)
            parse_value(&p, eeproms[i], 16);
    } else if (!strcmp(word, "tftp") && tftp_count < 4) {
        struct tftp *t = &tftps[tftp_count++];
        t->select = (unsigned)field(&p);
        t->steps = 0;
        unsigned st, pr;
        int n;
        while (t->steps < MAX_STEPS && sscanf(p, " %i/%i%n", (int *)&st, (int *)&pr, &n) == 2) {
            t->status[t->steps] = (unsigned char)st;
            t->progress[t->steps++] = (unsigned char)pr;
            p += n;
        }
    } else if (!strcmp(word, "cli") && cli_count < MAX_CLI) {
        struct cli *c = &clis[cli_count++];
        unsigned char buf[64];
        unsigned n = parse_value(&p, buf, sizeof c->command - 1);
        memcpy(c->command, buf, n);
        c->command[n] = 0;
        c->output = malloc(CLI_BYTES);
        unsigned char *out = (unsigned char *)c->output;
        c->length = c->output ? parse_value(&p, out, CLI_BYTES - 1) : 0;
        /* "*N" behind the text repeats it up to N bytes */
        const char *rep = strchr(p, '*');
        if (c->output && rep && c->length) {
            size_t want = strtoul(rep + 1, NULL, 0), base = c->length;
            if (want > CLI_BYTES - 1)
                want = CLI_BYTES - 1;
            while (c->length < want) {
                c->output[c->length] = c->output[c->length % base];
                c->length++;
            }
        }
    }
}

static void load(int which)   /* 1 config, 2 nonvolatile, 3 both, 4 everything */
{
    FILE *f = fopen(data_path, "r");
    char line[1024];
    if (which == 4) {
        value_count = sel_text_count = data_text_count = 0;
        fan_count = pwm_count = signal_count = module_count = tftp_count = 0;
        for (int i = 0; i < cli_count; i++)
            free(clis[i].output);
        cli_count = 0;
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
        } else {
            load_device_line(line);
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
    if (d[0] == 0x01 && id == 0x2405 && object == 0) {
        put_byte(r, 1);
        put_byte(r, fan_test_reads > 0 ? 2 : 0);  /* a dynamic test, then idle again */
        if (fan_test_reads > 0)
            fan_test_reads--;
        return;
    }
    if (d[0] == 0x01 && control_value(control, "oem_empty_value", refused, sizeof refused) &&
        strtoul(refused, NULL, 0) == id) {
        r->cc = 0x13;
        return;
    }
    if (d[0] == 0x02 && control_value(control, "oem_write_02", refused, sizeof refused) &&
        strtoul(refused, NULL, 0) == id) {
        r->cc = 0x02;
        return;
    }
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
        if (control_value(control, "oem_refuse_write", refused, sizeof refused) && strtoul(refused, NULL, 0) == id) {
            r->cc = 0xCC;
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

static struct module *find_module(unsigned index)
{
    for (int i = 0; i < module_count; i++)
        if (modules[i].index == index)
            return &modules[i];
    return NULL;
}

static void cli_piece(const unsigned char *d, unsigned len, struct reply *r)
{
    /* 2Eh, 01h, 00h, 10h, 00h, piece index[, command text] */
    if (len < 6) {
        r->cc = 0xC7;
        return;
    }
    if (d[5] == 0) {
        static const char unknown[] = "unknown command\n";
        char command[64];
        unsigned n = len - 6 < sizeof command - 1 ? len - 6 : sizeof command - 1;
        memcpy(command, d + 6, n);
        command[n] = 0;
        cli_output = unknown;
        cli_length = strlen(unknown);
        for (int i = 0; i < cli_count; i++) {
            if (!strcmp(clis[i].command, command)) {
                cli_output = clis[i].output;
                cli_length = clis[i].length;
            }
        }
        if (!strcmp(command, "stat m") && web_polls > 0) {
            web_polls--;
            static const char starting[] = "PID  NAME\n  1  init\n 12  ipmi_core\n";
            cli_output = starting;
            cli_length = strlen(starting);
        }
        cli_offset = 0;
        cli_next = 0;
    }
    size_t n = cli_length - cli_offset < 16 ? cli_length - cli_offset : 16;
    cli_offset += n;
    if (cli_offset < cli_length)
        cli_next = (unsigned char)(cli_next == 255 ? 1 : cli_next + 1);  /* 0 ends the output */
    else
        cli_next = 0;
    put_byte(r, 0);
    put_byte(r, 0);
    put_byte(r, cli_next);
    put(r, cli_output + cli_offset - n, (unsigned)n);
    put_byte(r, 0);
}

/* F5h sub-functions of the hardware: fans, LEDs, signals, firmware, memory, service. */
static void oem_devices(const unsigned char *d, unsigned len, struct reply *r)
{
    switch (d[0]) {
    case 0x33: /* fan maximum speeds */
        for (int i = 0; len >= 2 && i < fan_count; i++) {
            if (fans[i].sensor == d[1]) {
                if (fans[i].refused) {
                    r->cc = 0xCB;
                } else {
                    put_byte(r, fans[i].current);
                    put_byte(r, fans[i].nominal);
                }
                return;
            }
        }
        r->cc = 0xCB;
        return;
    case 0x34: /* reset a fan's nominal speed */
        return;
    case 0x2D: /* PWM control value: 'F' 'R' 01 01 index 00 */
        for (int i = 0; len >= 7 && i < pwm_count; i++) {
            if (pwms[i].index == d[5]) {
                put_byte(r, 0);
                put_byte(r, 0);
                put_byte(r, (unsigned char)pwms[i].value);
                put_byte(r, (unsigned char)(pwms[i].value >> 8));
                return;
            }
        }
        r->cc = 0xCB;
        return;
    case 0xB0: case 0xB2: /* set identify / error LED */
        if (len < 2) {
            r->cc = 0xC7;
            return;
        }
        if (d[0] == 0xB0)
            led_identify = d[1];
        else
            led_error = d[1];
        return;
    case 0xB1: case 0xB3:
        put_byte(r, d[0] == 0xB1 ? led_identify : led_error);
        return;
    case 0xB6:
        css_testmode = len >= 2 ? d[1] : 0;
        return;
    case 0x40: { /* component status signal at an index of the chain */
        unsigned index = len >= 3 ? d[1] | d[2] << 8 : 0xFFFF;
        for (int i = 0; i < signal_count; i++) {
            if (signals[i].index == index) {
                put_byte(r, (unsigned char)signals[i].next);
                put_byte(r, (unsigned char)(signals[i].next >> 8));
                put(r, signals[i].bytes, sizeof signals[i].bytes);
                return;
            }
        }
        r->cc = 0xC9;
        return;
    }
    case 0x41: /* write a signal's status back: entity, instance, type, status */
        for (int i = 0; len >= 5 && i < signal_count; i++) {
            unsigned char *b = signals[i].bytes;
            if (b[0] == d[1] && b[1] == d[2] && b[2] == d[3]) {
                b[3] = d[4];
                return;
            }
        }
        r->cc = 0xCB;
        return;
    case 0x07: /* firmware selector: 01h set, 02h selector, 07h image in use */
        if (len >= 3 && d[1] == 0x01) {
            selector = d[2];
        } else if (len >= 2 && d[1] == 0x02) {
            put_byte(r, (unsigned char)selector);
        } else if (len >= 2 && d[1] == 0x07) {
            put_byte(r, (unsigned char)image);
        } else {
            r->cc = 0xCC;
        }
        return;
    case 0x12: /* EEPROM version record */
        if (len < 2 || d[1] > 1) {
            r->cc = 0xCC;
            return;
        }
        put(r, eeproms[d[1]], 16);
        return;
    case 0x0B: /* start a TFTP flash */
        flash = NULL;
        for (int i = 0; len >= 2 && i < tftp_count; i++)
            if (tftps[i].select == d[1])
                flash = &tftps[i];
        flash_step = 0;
        if (!flash)
            r->cc = 0xCC;
        return;
    case 0x0D: { /* TFTP flash status: one step per poll, the last one stays */
        if (!flash || flash->steps == 0) {
            put_byte(r, 0);
            put_byte(r, 0);
            put_byte(r, 0);
            return;
        }
        unsigned step = flash_step < flash->steps ? flash_step : flash->steps - 1;
        if (flash_step < flash->steps)
            flash_step++;
        put_byte(r, flash->status[step]);
        put_byte(r, 0);
        put_byte(r, flash->progress[step]);
        return;
    }
    case 0x48: case 0x49: { /* memory module status / configuration */
        struct module *m = len >= 2 ? find_module(d[1]) : NULL;
        int v = m ? (d[0] == 0x48 ? m->status : m->config) : -1;
        if (v < 0)
            r->cc = 0xCB;
        else
            put_byte(r, (unsigned char)v);
        return;
    }
    case 0x2E:
        cli_piece(d, len, r);
        return;
    case 0x00: { /* memory read: a fixed pattern, at most 8 bytes per answer */
        if (len < 6) {
            r->cc = 0xC7;
            return;
        }
        unsigned long address = d[1] | d[2] << 8 | (unsigned long)d[3] << 16 | (unsigned long)d[4] << 24;
        if (address >= 0xF0000000ul) {
            r->cc = 0xCC;
            return;
        }
        unsigned n = d[5] < 8 ? d[5] : 8;
        for (unsigned i = 0; i < n; i++)
            put_byte(r, (unsigned char)(((address + i) & 0xFF) ^ 0x5A));
        return;
    }
    default:
        r->cc = 0xC1;
    }
}

/* F1h: memory size and frequency (18h), SPD data (31h). */
static void oem_memory(const unsigned char *d, unsigned len, struct reply *r)
{
    if (d[0] == 0x18) {
        struct module *m = len >= 2 ? find_module(d[1]) : NULL;
        if (!m || m->mhz < 0) {
            r->cc = 0xCB;
            return;
        }
        unsigned char b[4] = {(unsigned char)m->mhz, (unsigned char)(m->mhz >> 8), (unsigned char)m->size,
                              (unsigned char)(m->size >> 8)};
        put(r, b, sizeof b);
    } else if (d[0] == 0x31) {
        int second = len >= 7 && d[1] == 0x81;
        unsigned index = second ? d[2] : d[1], offset = second ? d[3] : d[2];
        struct module *m = len >= 4 ? find_module(index) : NULL;
        if (!m || m->spd == 0 || (second && m->spd == 1)) {
            r->cc = 0xCB;
            return;
        }
        for (unsigned i = 0; i < 16; i++)
            put_byte(r, (unsigned char)(index * 16 + (second ? 0x80 : 0) + ((offset + i) & 0x7F)));
    } else {
        r->cc = 0xC1;
    }
}

void oem_warm_reset(void)
{
    web_polls = 3;
}

/* netFn 08h: the standard firmware selector of the older generations. */
int oem_firmware(unsigned char cmd, const unsigned char *d, unsigned len, unsigned char *rdata,
                 unsigned int *rdata_len)
{
    rdata[0] = 0;
    *rdata_len = 1;
    if (cmd == 0x05) {
        rdata[1] = (unsigned char)selector;
        rdata[2] = (unsigned char)image;
        *rdata_len = 3;
    } else if (cmd == 0x04 && len >= 1) {
        selector = d[0];
    } else {
        rdata[0] = len < 1 ? 0xC7 : 0xC1;
    }
    return 1;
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
        oem_devices(d, len, r);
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
    } else if (cmd == 0xF1) {
        oem_memory(d, len, &r);
    } else if (cmd == 0x07 && d[0] == 0x05) { /* approved state of a module at byte 4 */
        struct module *m = len >= 2 ? find_module(d[1]) : NULL;
        if (!m || m->approved < 0) {
            r.cc = 0xCB;
        } else {
            put_byte(&r, 0);
            put_byte(&r, (unsigned char)m->approved);
        }
    } else if (cmd == 0x03 && d[0] == 0x10) { /* fan test: 2405h runs for a few reads */
        fan_test_reads = 3;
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
