"""What the OEM end-to-end scripts share: the check list, and runs of the tool and of
oem_probe against a test BMC."""
import subprocess

FAILURES = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        FAILURES.append(text)


def vestrimo(program, bmc, *args):
    r = subprocess.run([program, "-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password] + list(args),
                       capture_output=True, timeout=120, cwd=bmc.state_dir)
    return r.returncode, r.stdout.decode("latin1")


def probe(program, bmc, *args):
    """oem_probe's lines after its start-up line (or the failed start-up)."""
    r = subprocess.run([program, bmc.addr, bmc.user, bmc.password] + [str(a) for a in args], capture_output=True,
                       timeout=120)
    lines = r.stdout.decode("latin1").splitlines()
    return lines[1:] if lines and lines[0].startswith("STARTUP 0000") else ["no start-up: %r" % lines]


def result():
    """Prints the count of failed checks; the script's exit status."""
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0
